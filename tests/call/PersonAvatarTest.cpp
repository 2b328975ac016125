/*
 * Checks the round avatar widget and its picture cache: the tint chosen from a page id, how
 * AvatarCache decodes, remembers and refuses files, and what a PersonAvatar paints before and
 * after a decode. Decodes run in the background, so each cache check goes through settled, which
 * asks once to start the work, waits until the cache stops reporting a decode for that path, then
 * asks again. The cache is reached through static calls keyed by path, so each test writes into
 * its own temporary folder. Modification dates are set by hand so that a rewrite can either keep
 * or change the date the cache sees.
 */
#include "call/PersonAvatar.h"

#include "core/Theme.h"

#include "TestTools.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

namespace {

// Fills and saves a solid-colour PNG and returns the path, so the call can sit where a path is
// expected; a failed save is recorded as a failure, but the path is still returned.
QString writeImage(const QString &path, const QColor &colour, QSize size = { 8, 8 })
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// The file is opened read-write because setting a file time needs an open handle; ASSERT only
// returns from this helper, so a failure here does not stop the calling test.
void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// The cache's answer once any decode it started has finished.
std::optional<QImage> settled(const QString &path)
{
    // The first call may only start a background decode and have nothing yet; its answer is
    // dropped.
    AvatarCache::image(path);
    // If the wait times out, the failure is recorded and the second answer is returned anyway.
    EXPECT_TRUE(TestTools::waitFor([&] { return !AvatarCache::decoding(path); }));
    return AvatarCache::image(path);
}

QColor centre(PersonAvatar &avatar)
{
    // Renders the widget through grab and samples the middle pixel, which lies inside the disc
    // whatever the corners hold.
    const QImage shot = avatar.grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

} // namespace

// Each case pins both the palette index and its colour; indices 2 and 5 both give blue here, so
// the colour alone would not tell them apart.
TEST(PersonAvatar, TintFollowsTheDjb2HashOfTheUnicodeScalars)
{
    struct Case
    {
        QString text;
        int index;
        QColor colour;
    };
    const std::vector<Case> cases = {
        { "", 5, Quarn::blue },
        { "a", 4, Quarn::green },
        { "b", 5, Quarn::blue },
        { "c", 0, Quarn::red },
        { "d", 1, Quarn::orange },
        { "e", 2, Quarn::blue },
        { "f", 3, Quarn::purpleLight },
        { "speaker/42", 5, Quarn::blue },
        { "speaker/alpha-one", 4, Quarn::green },
        { "speaker/7", 0, Quarn::red },
        { QStringLiteral("Über"), 2, Quarn::blue },
        // Outside the basic plane: one scalar, not two UTF-16 units (those would give 0 and 2).
        { QStringLiteral("😀"), 1, Quarn::orange },
        { QStringLiteral("🎉 party"), 4, Quarn::green },
    };
    for (const Case &c : cases) {
        // Names the text in the failure output, since all cases share one loop.
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(PersonAvatar::tintIndex(c.text), c.index);
        EXPECT_EQ(PersonAvatar::tint(c.text), c.colour);
    }
}

TEST(AvatarCache, ReloadsOnlyWhenTheModificationDateChanges)
{
    QTemporaryDir dir;
    const QString path = writeImage(dir.filePath("face.png"), Qt::red);
    // The date is set 100 s back so the file's real write time, which is now, never equals it;
    // only setModified decides the date the cache compares.
    const QDateTime first = QDateTime::currentDateTimeUtc().addSecs(-100);
    setModified(path, first);

    auto image = settled(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelColor(0, 0), QColor(Qt::red));

    // Rewritten with the same date: the cached picture stays.
    writeImage(path, Qt::green);
    setModified(path, first);
    // The content is now green but the date was restored, and the answer stays red, so the cache
    // compares dates, not bytes.
    image = settled(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelColor(0, 0), QColor(Qt::red));

    // A newer file: decoded again.
    writeImage(path, Qt::blue);
    setModified(path, first.addSecs(10));
    image = settled(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelColor(0, 0), QColor(Qt::blue));

    // Deleted: nothing, although the entry stays in memory.
    QFile::remove(path);
    EXPECT_FALSE(settled(path));
}

// A text file with an image name, a missing path, a directory and a named pipe must each give
// nothing rather than an error or a hang.
TEST(AvatarCache, GivesNothingForWhatIsNotAPicture)
{
    QTemporaryDir dir;
    QFile text(dir.filePath("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image at all");
    text.close();
    EXPECT_FALSE(settled(text.fileName()));
    EXPECT_FALSE(settled(dir.filePath("missing.png")));
    EXPECT_FALSE(settled(dir.path()));
    // A FIFO in the folder must not block the reader.
    const QString fifo = dir.filePath("pipe.png");
    // The pipe has owner-only access; a blocking open for reading would wait for a writer, and
    // settled's bounded wait would turn such a hang into a failure.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(settled(fifo));
}

// A failed decode is itself cached against the file date, just as a good picture is.
TEST(AvatarCache, RemembersAPictureThatDoesNotDecodeUntilItChanges)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("face.png");
    QFile junk(path);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("junk");
    junk.close();
    const QDateTime first = QDateTime::currentDateTimeUtc().addSecs(-100);
    setModified(path, first);
    EXPECT_FALSE(settled(path));

    // The same date: not read again.
    writeImage(path, Qt::red);
    setModified(path, first);
    // A valid PNG now, but with the same date the stored failure stands.
    EXPECT_FALSE(settled(path));

    // Only the date changes this time, and that alone is enough to decode again.
    setModified(path, first.addSecs(10));
    const auto image = settled(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelColor(0, 0), QColor(Qt::red));
}

TEST(AvatarCache, DecodesLargePicturesDownToAFewHundredPixels)
{
    QTemporaryDir dir;
    const QString path = writeImage(dir.filePath("big.png"), Qt::yellow, { 2000, 1000 });
    const auto image = settled(path);
    ASSERT_TRUE(image);
    // 2000 by 1000 comes back as decodedSide by half of it, keeping the 2:1 aspect ratio.
    EXPECT_EQ(image->size(), QSize(AvatarCache::decodedSide, AvatarCache::decodedSide / 2));
}

TEST(AvatarCache, RefusesPicturesOfTooManyPixelsBeforeDecoding)
{
    // A small file of a huge picture: compressed, this takes a few kilobytes; decoded, seconds.
    QTemporaryDir dir;
    // 4100 by 4100 is 16,810,000 pixels; a single grey colour compresses far below the 1 MiB
    // checked next, so a refusal must come from the pixel count, not from the file size.
    QImage huge(4100, 4100, QImage::Format_Grayscale8);
    huge.fill(0);
    const QString path = dir.filePath("huge.png");
    ASSERT_TRUE(huge.save(path, "PNG"));
    ASSERT_LT(QFileInfo(path).size(), 1024 * 1024);
    // decode is called directly as well as through the cache, so both ways refuse the picture.
    EXPECT_FALSE(AvatarCache::decode(path));
    EXPECT_FALSE(settled(path));
    // 400 by 300, 120,000 pixels, is accepted, so the limit lies between the two sizes.
    EXPECT_TRUE(AvatarCache::decode(writeImage(dir.filePath("fine.png"), Qt::red, { 400, 300 })));
}

TEST(PersonAvatar, PaintsInitialsUntilThePictureIsDecodedOffTheMainThread)
{
    QTemporaryDir dir;
    const QString picture = writeImage(dir.filePath("late.png"), Qt::red);
    // Page id c maps to tint index 0, red, in the first test, and the initials are empty.
    PersonAvatar avatar(Subject { "c", "Charlie", "", picture }, 40);
    // The first paint starts the decode and draws the tinted disc meanwhile.
    EXPECT_NE(centre(avatar), QColor(Qt::red));
    EXPECT_TRUE(AvatarCache::decoding(picture));
    bool repainted = false;
    // The avatar is the connection context, so the lambda goes away with the widget; only a signal
    // for this picture's path sets the flag.
    QObject::connect(AvatarCache::updates(), &AvatarUpdates::decoded, &avatar,
        [&](const QString &path) { repainted = path == picture; });
    ASSERT_TRUE(TestTools::waitFor([&] { return repainted; }));
    // The cache now holds the image, so a new grab paints the picture itself in the centre.
    EXPECT_EQ(centre(avatar), QColor(Qt::red));
}

TEST(PersonAvatar, DrawsThePictureOrTheInitialsOnATintedDisc)
{
    QTemporaryDir dir;
    const QString picture = writeImage(dir.filePath("x_42.png"), Qt::red);
    QFile junk(dir.filePath("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("junk");
    junk.close();

    // Both files are settled first so the widgets below paint from a filled cache; the junk file
    // settles as nothing.
    settled(picture);
    settled(junk.fileName());
    PersonAvatar withPicture(Subject { "speaker/42", "Alpha One", "AO", picture }, 40);
    EXPECT_EQ(withPicture.toolTip(), "Alpha One");
    // The size hint is a square whose side is the number passed to the constructor.
    EXPECT_EQ(withPicture.sizeHint(), QSize(40, 40));
    EXPECT_EQ(centre(withPicture), QColor(Qt::red));

    // A missing picture or one that is not an image: a plain disc (no initials) in the page id's tint.
    for (const QString &path : { dir.filePath("gone.png"), junk.fileName() }) {
        PersonAvatar disc(Subject { "c", "Charlie", "", path }, 40);
        const QColor shown = centre(disc);
        EXPECT_GT(shown.red(), shown.blue()) << path.toStdString(); // "c" is red
        // Not pure red, so what shows is the tint and not a picture.
        EXPECT_NE(shown, QColor(Qt::red));
    }

    // The corners outside the circle stay transparent.
    const QImage shot = withPicture.grab().toImage();
    // The top-left pixel lies outside the inscribed circle.
    EXPECT_EQ(shot.pixelColor(0, 0).alpha(), 0);
}

TEST(PersonAvatar, ANameThatLooksLikeMarkupIsShownAsWritten)
{
    const QString name = QStringLiteral("<img src=\"/etc/x.png\"><b>Bravo</b>");
    // The name holds an image tag and bold tags; with no picture path the avatar shows the disc.
    PersonAvatar avatar(Subject { "speaker/1", name, "B", std::nullopt }, 40);
    QTextDocument shown;
    // Parsing the tooltip as rich text and getting the same characters back shows the name was
    // escaped, not interpreted.
    shown.setHtml(avatar.toolTip());
    EXPECT_EQ(shown.toPlainText(), name);
}
