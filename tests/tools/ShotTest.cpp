#include "tools/ShotOptions.h"

#include "TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ShotOptions, SizeIsTwoNumbersOrTheDefault)
{
    const QSize fallback = ShotOptions::defaultSize;
    const struct
    {
        std::optional<QString> text;
        QSize size;
    } cases[] = {
        { u"800x600"_s, { 800, 600 } },
        { u"800xx600"_s, { 800, 600 } }, // the empty piece is dropped
        { u"x800x600x"_s, { 800, 600 } },
        { u"640.4x480.6"_s, { 640, 481 } },
        { u"8192x1"_s, { 8192, 1 } },
        { std::nullopt, fallback },
        { u""_s, fallback },
        { u"800x"_s, fallback },
        { u"800X600"_s, fallback }, // only a small x splits
        { u" 800x600"_s, fallback }, // a blank makes the piece no number
        { u"800 x600"_s, fallback },
        { u"800x600px"_s, fallback },
        { u"infx600"_s, fallback },
        { u"nanx600"_s, fallback },
        { u"0x1p3x600"_s, fallback },
        { u"800x600x700"_s, fallback },
        { u"99999x99999"_s, fallback }, // no giant image
        { u"8193x600"_s, fallback },
        { u"-800x600"_s, fallback },
        { u"0x600"_s, fallback },
        { u"0.2x600"_s, fallback },
        { u"1e400x600"_s, fallback },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShotOptions::size(c.text), c.size) << c.text.value_or(u"(none)"_s).toStdString();
}

TEST(ShotOptions, WaitIsANumberOfSecondsAndNothingBelowZero)
{
    const struct
    {
        std::optional<QString> text;
        int ms;
    } cases[] = {
        { std::nullopt, 1500 },
        { u"2"_s, 2000 },
        { u"0.25"_s, 250 },
        { u"0"_s, 0 },
        { u"-3"_s, 0 },
        { u"-1e300"_s, 0 },
        { u"60"_s, 60000 },
        { u"61"_s, 1500 },
        { u"1e300"_s, 1500 },
        { u"soon"_s, 1500 },
        { u"2s"_s, 1500 },
        { u" 2"_s, 1500 },
        { u"inf"_s, 1500 },
        { u"nan"_s, 1500 },
        { u""_s, 1500 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShotOptions::waitMs(c.text), c.ms) << c.text.value_or(u"(none)"_s).toStdString();
}

namespace {

// The built program in screenshot mode, over a temporary home whose followed notebook holds three notes, one
// of them voted down.
class ShotRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const qint64 at = QDateTime::currentMSecsSinceEpoch();
        QByteArray lines;
        for (const char *line : {
                 R"({"type":"note","id":"n1","title":"Postgres 17 is already on staging","at":%1})",
                 R"({"type":"note","id":"n2","title":"Refresh token is written to the logs","alert":true,)"
                 R"("body":"auth/refresh.ts:52 logs the whole response.","at":%1})",
                 R"({"type":"note","id":"n3","title":"Stripe retries for 72 h","body":"Not 24 h.","at":%1})",
                 R"({"type":"vote","note":"n3","vote":"down","source":"thumb","at":%1})",
             })
            lines += QString::fromLatin1(line).arg(at).toUtf8() + '\n';
        home.write(u"calls/shot/notebook.jsonl"_s, lines);
        home.write(u"calls/current"_s, "shot\n");
    }

    struct Result
    {
        int code = -1;
        QByteArray out;
    };
    Result shoot(const QStringList &args)
    {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.home());
        env.insert(u"MELLOWIN_HOME"_s, home.mellowinHome());
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(home.root());
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(TestPaths::buildDir() + u"/bin/mellowin"_s, args);
        if (!program.waitForFinished(60000)) {
            program.kill();
            program.waitForFinished();
            return {};
        }
        return { program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1, program.readAll() };
    }
    QString file(const QString &name) const { return home.root() + u'/' + name; }

    TempHome home;
};

bool isPng(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(8) == "\x89PNG\r\n\x1a\n";
}

int colours(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(image.pixel(x, y));
    }
    return int(seen.size());
}

}

TEST_F(ShotRun, CardsAtTheDefaultSizeInPngWhateverTheName)
{
    // No suffix, no wait: the picture is taken on the next turn and is a PNG all the same.
    const Result run = shoot({ u"--shot"_s, u"out"_s, u"--shot-wait"_s, u"-1"_s });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, QByteArray()); // nothing printed
    ASSERT_TRUE(isPng(file(u"out"_s)));
    const QImage image(file(u"out"_s), "png");
    EXPECT_EQ(image.size(), QSize(480, 900));
    EXPECT_GT(colours(image), 20);
}

TEST_F(ShotRun, SizesFromTheCommandLine)
{
    const struct
    {
        QString size;
        QSize expected;
    } cases[] = {
        { u"800xx600"_s, { 800, 600 } },
        { u"99999x99999"_s, { 480, 900 } },
        { u"-5x-5"_s, { 480, 900 } },
    };
    for (const auto &c : cases) {
        const QString path = file(u"size.png"_s);
        QFile::remove(path);
        EXPECT_EQ(shoot({ u"--shot"_s, path, u"--shot-size"_s, c.size, u"--shot-wait"_s, u"0"_s }).code, 0);
        EXPECT_EQ(QImage(path).size(), c.expected) << c.size.toStdString();
    }
}

TEST_F(ShotRun, AFolderThatIsNotThereEndsWithOneAndWritesNothing)
{
    const QString path = file(u"missing/shot.png"_s);
    const Result run = shoot({ u"--shot"_s, path, u"--shot-wait"_s, u"0"_s });
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QDir(file(u"missing"_s)).exists());
}

TEST_F(ShotRun, OnScreenNeedsARealScreen)
{
    // The offscreen platform has no screen to read back.
    const QString path = file(u"screen.png"_s);
    EXPECT_EQ(shoot({ u"--shot"_s, path, u"--shot-wait"_s, u"0"_s, u"--shot-on-screen"_s }).code, 1);
    EXPECT_FALSE(QFile::exists(path));
}

namespace {
// Every view the screenshot mode draws, rendered through the built program and kept as a test artefact.
struct ViewShot
{
    QString name;
    QStringList options;
    QSize size;
};
}

TEST_F(ShotRun, EveryViewRendersAtItsSize)
{
    const ViewShot views[] = {
        { u"cards"_s, {}, { 480, 900 } },
        { u"cards-hover"_s, { u"--shot-hover"_s }, { 480, 900 } },
        { u"cards-reasons"_s, { u"--shot-reasons"_s, u"--shot-size"_s, u"480x700"_s }, { 480, 700 } },
        { u"cards-light"_s, { u"--shot-backdrop"_s, u"light"_s }, { 480, 900 } },
        { u"cards-dark"_s, { u"--shot-backdrop"_s, u"dark"_s }, { 480, 900 } },
        // The form has its own size, whatever --shot-size says.
        { u"feedback"_s, { u"--shot-feedback"_s, u"The recap was spot on."_s, u"--shot-size"_s, u"800x600"_s },
            { 460, 320 } },
    };
    const QString folder = TestPaths::buildDir() + u"/test-artifacts/shots"_s;
    QDir().mkpath(folder);
    QMap<QString, QImage> images;
    for (const ViewShot &view : views) {
        const QString path = folder + u'/' + view.name + u".png"_s;
        QFile::remove(path);
        const Result run = shoot(QStringList { u"--shot"_s, path, u"--shot-wait"_s, u"0"_s } + view.options);
        EXPECT_EQ(run.code, 0) << view.name.toStdString();
        EXPECT_TRUE(isPng(path)) << view.name.toStdString();
        const QImage image(path, "png");
        EXPECT_EQ(image.size(), view.size) << view.name.toStdString();
        EXPECT_GT(colours(image), 20) << view.name.toStdString();
        images.insert(view.name, image);
    }
    // Hovered cards show their close buttons; the reasons panel makes the card voted down taller.
    EXPECT_NE(images.value(u"cards-hover"_s), images.value(u"cards"_s));
    EXPECT_NE(images.value(u"cards-reasons"_s).copy(0, 0, 480, 700), images.value(u"cards"_s).copy(0, 0, 480, 700));
    // The backdrop's corners: light above the middle greys above dark.
    const auto corner = [&](const QString &name) { return qGray(images.value(name).pixel(2, 2)); };
    EXPECT_GT(corner(u"cards-light"_s), corner(u"cards"_s));
    EXPECT_GT(corner(u"cards"_s), corner(u"cards-dark"_s));
}

TEST_F(ShotRun, EveryDockDemoRendersTheStripAtTheRightEdge)
{
    const QString folder = TestPaths::buildDir() + u"/test-artifacts/shots"_s;
    QDir().mkpath(folder);
    QMap<QString, QImage> images;
    for (const QString &demo :
        { u"transcript"_s, u"cards"_s, u"recap-error"_s, u"ask"_s, u"ask-empty"_s, u"problem"_s, u"working"_s }) {
        const QString path = folder + u"/dock-"_s + demo + u".png"_s;
        QFile::remove(path);
        // The dock wins over the cards' size, which it ignores.
        const Result run = shoot(
            { u"--shot"_s, path, u"--shot-wait"_s, u"0"_s, u"--shot-dock"_s, demo, u"--shot-size"_s, u"800x600"_s });
        EXPECT_EQ(run.code, 0) << demo.toStdString();
        EXPECT_EQ(run.out, QByteArray()) << demo.toStdString();
        const QImage image(path, "png");
        EXPECT_EQ(image.size(), QSize(480, 520)) << demo.toStdString();
        EXPECT_GT(colours(image), 20) << demo.toStdString();
        // The strip stands at the right edge, centred in height; the left edge is bare backdrop.
        EXPECT_NE(image.pixel(439, 260), image.pixel(20, 260)) << demo.toStdString();
        images.insert(demo, image);
    }
    // A drawer is drawn beside the strip in the transcript demo, and none in the working one.
    const auto leftHalf = [&](const QString &demo) { return colours(images.value(demo).copy(0, 0, 400, 520)); };
    EXPECT_GT(leftHalf(u"transcript"_s), leftHalf(u"working"_s));
}

TEST_F(ShotRun, TheDockWinsOverTheFeedbackFormAndAnOptionWithoutValueDoesNotCount)
{
    const struct
    {
        QStringList options;
        QSize size;
    } cases[] = {
        { { u"--shot-feedback"_s, u"Hello"_s, u"--shot-dock"_s, u"working"_s }, { 480, 520 } },
        { { u"--shot-setup"_s, u"done"_s, u"--shot-dock"_s, u"working"_s }, { 480, 520 } },
        { { u"--shot-feedback"_s, u"Hello"_s, u"--shot-setup"_s, u"done"_s }, { 600, 390 } },
        { { u"--shot-size"_s, u"300x300"_s, u"--shot-feedback"_s }, { 300, 300 } }, // the cards
    };
    for (const auto &c : cases) {
        const QString path = file(u"first.png"_s);
        QFile::remove(path);
        EXPECT_EQ(shoot(QStringList { u"--shot"_s, path, u"--shot-wait"_s, u"0"_s } + c.options).code, 0);
        EXPECT_EQ(QImage(path).size(), c.size) << c.options.join(u' ').toStdString();
    }
}

TEST_F(ShotRun, SetupInEachSampleState)
{
    const QString folder = TestPaths::buildDir() + u"/test-artifacts/shots"_s;
    QDir().mkpath(folder);
    QMap<QString, QImage> images;
    // The three named states and one any other name stands for; the cards' size is no concern of this view.
    for (const QString &state : { u"done"_s, u"waiting"_s, u"todo"_s, u"missing"_s }) {
        const QString path = folder + u"/setup-"_s + state + u".png"_s;
        QFile::remove(path);
        const Result run = shoot(
            { u"--shot"_s, path, u"--shot-setup"_s, state, u"--shot-size"_s, u"800x600"_s, u"--shot-wait"_s, u"0"_s });
        EXPECT_EQ(run.code, 0) << state.toStdString();
        EXPECT_EQ(run.out, QByteArray()) << state.toStdString();
        EXPECT_TRUE(isPng(path)) << state.toStdString();
        const QImage image(path, "png");
        EXPECT_EQ(image.size(), QSize(600, 390)) << state.toStdString();
        EXPECT_GT(colours(image), 20) << state.toStdString();
        images.insert(state, image);
    }
    EXPECT_NE(images.value(u"done"_s), images.value(u"todo"_s));
    EXPECT_NE(images.value(u"done"_s), images.value(u"waiting"_s));
    EXPECT_NE(images.value(u"todo"_s), images.value(u"missing"_s));

    // Given last, the option has no value: the cards are drawn.
    const QString path = file(u"novalue.png"_s);
    EXPECT_EQ(shoot({ u"--shot"_s, path, u"--shot-wait"_s, u"0"_s, u"--shot-setup"_s }).code, 0);
    EXPECT_EQ(QImage(path).size(), QSize(480, 900));
}
