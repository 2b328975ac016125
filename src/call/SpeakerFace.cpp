/*
 * Picks a picture for a call speaker from the files in the wiki's avatars folder and builds the
 * Subject the transcript draws. It tries a file whose stem ends in "_<user id>" first, then one
 * named after the speaker's name slug. The folder path and its listing live in one function-local
 * static shared by every call. The folder path is fixed on first use. The listing is read again
 * only when the `now` passed in is more than 30 seconds past the last read. The four-argument
 * subject overload touches no shared state and works only on the listing it is given.
 */
#include "call/SpeakerFace.h"

#include "core/IsoTime.h"
#include "core/WikiHome.h"

#include <QDir>

// ---- SpeakerFace ----

namespace {

struct FaceListing
{
    std::optional<QString> dir;
    QStringList files;
    // Starts at IsoTime::distantPast so the first timed lookup finds the listing stale and reads
    // the folder.
    double listedAt = IsoTime::distantPast;
};

FaceListing &faces()
{
    // Not locked; callers must keep to one thread.
    static FaceListing listing;
    return listing;
}

constexpr double relistAfter = 30.0;

QStringList blankPieces(const QString &text)
{
    // Splits on the space character only, dropping empties: "Ann  Lee" gives ["Ann", "Lee"]. A tab
    // stays inside a piece.
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// The first user-perceived character: one code point and the combining marks after it.
QString firstCharacter(const QString &text)
{
    const QList<uint> scalars = text.toUcs4();
    QString out;
    // The first scalar is always kept; later ones only while they are combining marks, so a
    // decomposed "é" (e plus U+0301) comes out whole.
    for (qsizetype i = 0; i < scalars.size(); ++i) {
        const char32_t c = scalars[i];
        if (i > 0 && !isMark(c))
            break;
        out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

QString stem(const QString &file)
{
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 is not taken as an extension, so ".hidden" stays whole. "a.b.png" gives
    // "a.b".
    return dot > 0 ? file.left(dot) : file;
}

} // namespace

QString SpeakerFace::dir()
{
    FaceListing &listing = faces();
    if (!listing.dir)
        listing.dir = WikiHome::root() + QStringLiteral("/people/avatars");
    return *listing.dir;
}

void SpeakerFace::resetForTesting()
{
    faces() = FaceListing {};
}

QString SpeakerFace::slug(const QString &name)
{
    // NFC after lowercasing makes precomposed letters single scalars. For example, "Anne-Marie
    // O'Neil" becomes "anne-marie-o-neil". A mark with no letter before it in the piece is treated
    // as a separator.
    const QString lower = name.toLower().normalized(QString::NormalizationForm_C);
    QStringList pieces;
    QString piece;
    for (const uint scalar : lower.toUcs4()) {
        const char32_t c = scalar;
        // A combining mark belongs to the letter before it.
        if (QChar::isLetterOrNumber(c) || (isMark(c) && !piece.isEmpty())) {
            piece.append(QString::fromUcs4(&c, 1));
        } else if (!piece.isEmpty()) {
            pieces.append(piece);
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces.join(QLatin1Char('-'));
}

QString SpeakerFace::initials(const QString &name)
{
    QString out;
    // Only the first two pieces count: "Ada" gives "A", "ann van lee" gives "AV", and an empty
    // name gives "".
    for (const QString &piece : blankPieces(name).mid(0, 2))
        out += firstCharacter(piece);
    return out.toUpper();
}

Subject SpeakerFace::subject(
    std::optional<qint64> id, const QString &name, const QString &dir, const QStringList &files)
{
    const QString nameSlug = slug(name);
    std::optional<QString> picture;
    if (id) {
        // The underscore keeps id 42 from matching "ann_142.png"; "ann_42.png" matches.
        const QString suffix = QLatin1Char('_') + QString::number(*id);
        for (const QString &file : files) {
            if (stem(file).endsWith(suffix)) {
                picture = file;
                break;
            }
        }
    }
    // Only used when the id found nothing. "ann-lee" matches "ann-lee.png" and "ann-lee_7.png" but
    // not "ann-leek.png".
    if (!picture && !nameSlug.isEmpty()) {
        const QString prefix = nameSlug + QLatin1Char('_');
        for (const QString &file : files) {
            const QString s = stem(file);
            if (s == nameSlug || s.startsWith(prefix)) {
                picture = file;
                break;
            }
        }
    }
    Subject subject;
    // With no id and an empty slug the id is just "speaker/".
    subject.pageId = QStringLiteral("speaker/") + (id ? QString::number(*id) : nameSlug);
    subject.name = name;
    subject.initials = initials(name);
    if (picture)
        subject.avatarPath = dir + QLatin1Char('/') + *picture;
    return subject;
}

Subject SpeakerFace::subject(std::optional<qint64> id, const QString &name, double now)
{
    const QString folder = dir();
    FaceListing &listing = faces();
    // Within 30 seconds of the last read, pictures added to the folder are not seen.
    if (now - listing.listedAt > relistAfter) {
        // The directory's own order: the first match wins, as the folder lists it.
        listing.files = QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        listing.listedAt = now;
    }
    return subject(id, name, folder, listing.files);
}

Subject SpeakerFace::subject(std::optional<qint64> id, const QString &name)
{
    return subject(id, name, IsoTime::now());
}
