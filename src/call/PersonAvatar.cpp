/*
 * Draws round person badges from a picture file, or from a tinted disc with initials when there is
 * no picture. While painting, AvatarCache::image looks the path up in a cache keyed by path and
 * file modification date. A miss or an outdated entry starts one pool-thread decode for that path,
 * and the older picture is returned meanwhile. When the decode ends, its result is stored on the
 * main thread and the shared AvatarUpdates object emits decoded. Each PersonAvatar showing that
 * path turns that signal into a repaint.
 */
#include "call/PersonAvatar.h"

#include "platform/ToolTip.h"

#include "core/SmallFile.h"
#include "core/Theme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSet>
#include <QTextDocument>
#include <QThreadPool>

#include <array>
#include <cmath>

namespace {

// One decoded version of a file: `modified` is the date it was decoded for, and a null image marks
// a file that did not decode.
struct Cached
{
    QDateTime modified;
    QImage image;
};

QHash<QString, Cached> &cache()
{
    static QHash<QString, Cached> entries;
    return entries;
}

// Paths with a decode in flight; one at a time per path.
QSet<QString> &pending()
{
    static QSet<QString> paths;
    return paths;
}

// QImageReader's allocation limit, in megabytes: a decode that would need more fails, a guard
// beside largestPixels.
constexpr int allocationLimitMb = 64;

// The path is marked pending before the task is handed off, so repaints until the result arrives
// start no second decode of the same path.
void startDecode(const QString &path, const QDateTime &modified)
{
    pending().insert(path);
    QPointer<AvatarUpdates> updates = AvatarCache::updates();
    QThreadPool::globalInstance()->start([path, modified, updates] {
        const std::optional<QImage> image = AvatarCache::decode(path);
        // The updates object is gone (application teardown), so the result is dropped.
        if (!updates)
            return;
        // The result is posted to the updates object's thread, so the cache and the pending set
        // only change there. `modified` is the date seen when the decode was asked for: if the
        // file changed again meanwhile, the stored entry no longer matches and the next image()
        // decodes anew.
        QMetaObject::invokeMethod(
            updates,
            [path, modified, image, updates] {
                pending().remove(path);
                // A picture that does not decode is remembered as well, so it is not read again at every repaint.
                cache().insert(path, Cached { modified, image.value_or(QImage()) });
                emit updates->decoded(path);
            },
            Qt::QueuedConnection);
    });
}

} // namespace

// Example: a 4000×3000 file has 12,000,000 pixels, under 4096×4096 = 16,777,216, so it is
// accepted; a scaled size of 256×192 is set before reading. The product is taken in 64 bits so
// huge header sizes cannot overflow int.
std::optional<QImage> AvatarCache::decode(const QString &path)
{
    // Read whole through the safe reader: a FIFO never blocks and a huge file is never read.
    std::optional<QByteArray> bytes = SmallFile::read(path, largestFile);
    if (!bytes)
        return std::nullopt;
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(allocationLimitMb);
    reader.setAutoTransform(true);
    // The header gives the size; a picture whose size cannot be told this way is not decoded either.
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty() || qint64(full.width()) * qint64(full.height()) > largestPixels)
        return std::nullopt;
    if (full.width() > decodedSide || full.height() > decodedSide)
        reader.setScaledSize(full.scaled(decodedSide, decodedSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Keeps the side bound whatever size the reader actually returned.
    if (image.width() > decodedSide || image.height() > decodedSide)
        image = image.scaled(decodedSide, decodedSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// Created on first use and parented to the application object; the QPointer turns null if it is
// deleted, and a later call then makes a new one.
AvatarUpdates *AvatarCache::updates()
{
    static QPointer<AvatarUpdates> updates;
    if (!updates)
        updates = new AvatarUpdates(QCoreApplication::instance());
    return updates;
}

bool AvatarCache::decoding(const QString &path)
{
    return pending().contains(path);
}

// Missing files and invalid dates give none without decoding. A matching entry gives its picture,
// or none for a remembered failed decode. Any other date, earlier or later, starts a decode.
std::optional<QImage> AvatarCache::image(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    const auto found = cache().constFind(path);
    const bool known = found != cache().constEnd();
    if (known && found->modified == modified)
        return found->image.isNull() ? std::nullopt : std::optional(found->image);
    if (!pending().contains(path))
        startDecode(path, modified);
    // Until the new version is decoded, the older picture stays.
    return known && !found->image.isNull() ? std::optional(found->image) : std::nullopt;
}

PersonAvatar::PersonAvatar(const Subject &subject, double size, QWidget *parent)
    : QWidget(parent)
    , m_subject(subject)
    , m_size(size)
{
    setToolTip(plainToolTip(subject.name));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Every avatar hears every decode and filters by its own path, so only the badges showing that
    // file repaint; `this` as context ends the connection with the widget.
    connect(AvatarCache::updates(), &AvatarUpdates::decoded, this, [this](const QString &path) {
        if (m_subject.avatarPath == path)
            update();
    });
}

void PersonAvatar::setSubject(const Subject &subject)
{
    if (m_subject == subject)
        return;
    m_subject = subject;
    setToolTip(plainToolTip(subject.name));
    update();
}

void PersonAvatar::setRing(const QColor &colour, double width)
{
    m_ringColour = colour;
    m_ringWidth = width;
    updateGeometry();
    update();
}

// The whole ring width is added, half for each side, rounded up: size 28 with a ring of 2 gives
// 30×30.
QSize PersonAvatar::sizeHint() const
{
    const int side = int(std::ceil(m_size + (m_ringColour ? m_ringWidth : 0)));
    return { side, side };
}

// djb2: h starts at 5381 and becomes h·33 + scalar, wrapping at 32 bits. For "A" (65): 5381·33 +
// 65 = 177638, and 177638 mod 6 = 2. UCS-4 counts a character outside the basic plane once, not as
// two UTF-16 halves.
int PersonAvatar::tintIndex(const QString &text)
{
    quint32 h = 5381;
    for (const char32_t scalar : text.toUcs4())
        h = h * 33u + quint32(scalar);
    return int(h % 6u);
}

QColor PersonAvatar::tint(const QString &text)
{
    // Blue fills slots 2 and 5, so those two indices give the same colour.
    static const std::array<QColor, 6> palette
        = { Quarn::red, Quarn::orange, Quarn::blue, Quarn::purpleLight, Quarn::green, Quarn::blue };
    return palette[size_t(tintIndex(text))];
}

// The outer save/restore leaves the caller's painter as it was.
void PersonAvatar::paintBadge(QPainter &painter, const QRectF &box, const Subject &subject)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(box);

    std::optional<QImage> picture;
    if (subject.avatarPath)
        picture = AvatarCache::image(*subject.avatarPath);
    if (picture) {
        painter.save();
        painter.setClipPath(circle);
        // Fill the circle, cropping the longer side.
        const QSizeF fitted = QSizeF(picture->size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2,
            fitted.width(), fitted.height());
        painter.drawImage(target, *picture);
        painter.restore();
    } else {
        // The disc is tinted from the page id, not the name, so renaming a person keeps their
        // colour.
        QColor disc = tint(subject.pageId);
        disc.setAlphaF(0.35f);
        painter.fillPath(circle, disc);
        if (!subject.initials.isEmpty()) {
            QFont font = painter.font();
            // A 40 px box gives 40 · 0.38 · 0.75 = 11.4 pt.
            font.setPointSizeF(box.height() * 0.38 * 0.75);
            font.setWeight(QFont::DemiBold);
            painter.setFont(font);
            painter.setPen(Theme::text);
            painter.drawText(box, Qt::AlignCenter, subject.initials);
        }
    }
    // The edge sits inside the circle.
    QPen edge(Theme::glassEdge, 1.0);
    painter.setPen(edge);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

void PersonAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The badge is centred in the widget, so the room a ring adds is split evenly around it.
    const QRectF box((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    paintBadge(painter, box, m_subject);
    // The ring's stroke is centred on the badge's edge: half covers the badge and half fills the
    // margin sizeHint added.
    if (m_ringColour) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(*m_ringColour, m_ringWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box);
    }
}
