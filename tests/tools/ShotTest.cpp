/*
 * Checks how ShotOptions reads the size and wait texts, then runs the built program in screenshot
 * mode against a temporary home. ShotRun::SetUp seeds a notebook and marks it current, and shoot()
 * starts the program on the offscreen platform with that home and returns its exit code and merged
 * output. Each test then loads the written image and checks its size and its distinct-colour
 * count, and in places compares images. Together the tests pin down which option wins when several
 * views are asked for, and that an option given last without a value is ignored.
 */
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

// The cases show the rules: the text splits only on lowercase x, empty pieces are dropped, and
// exactly two numeric pieces must remain. Decimals are rounded (640.4→640, 480.6→481), and each
// side must fall in 1..8192. Blanks, suffixes, inf, nan, hex floats, overflow and 0.2, which
// rounds to 0, all give the default.
TEST(ShotOptions, SizeIsTwoNumbersOrTheDefault)
{
    const QSize fallback = ShotOptions::defaultSize;
    const struct
    {
        std::optional<QString> text;
        QSize size;
    } cases[] = {
        { QStringLiteral("800x600"), { 800, 600 } },
        { QStringLiteral("800xx600"), { 800, 600 } }, // the empty piece is dropped
        { QStringLiteral("x800x600x"), { 800, 600 } },
        { QStringLiteral("640.4x480.6"), { 640, 481 } },
        { QStringLiteral("8192x1"), { 8192, 1 } },
        { std::nullopt, fallback },
        { QStringLiteral(""), fallback },
        { QStringLiteral("800x"), fallback },
        { QStringLiteral("800X600"), fallback }, // only a small x splits
        { QStringLiteral(" 800x600"), fallback }, // a blank makes the piece no number
        { QStringLiteral("800 x600"), fallback },
        { QStringLiteral("800x600px"), fallback },
        { QStringLiteral("infx600"), fallback },
        { QStringLiteral("nanx600"), fallback },
        { QStringLiteral("0x1p3x600"), fallback },
        { QStringLiteral("800x600x700"), fallback },
        { QStringLiteral("99999x99999"), fallback }, // no giant image
        { QStringLiteral("8193x600"), fallback },
        { QStringLiteral("-800x600"), fallback },
        { QStringLiteral("0x600"), fallback },
        { QStringLiteral("0.2x600"), fallback },
        { QStringLiteral("1e400x600"), fallback },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShotOptions::size(c.text), c.size) << c.text.value_or(QStringLiteral("(none)")).toStdString();
}

// Seconds become milliseconds (0.25→250). Anything below zero, even −1e300, clamps to 0, while
// values over 60, non-numbers, blanks and an empty or missing text all give 1500.
TEST(ShotOptions, WaitIsANumberOfSecondsAndNothingBelowZero)
{
    const struct
    {
        std::optional<QString> text;
        int ms;
    } cases[] = {
        { std::nullopt, 1500 },
        { QStringLiteral("2"), 2000 },
        { QStringLiteral("0.25"), 250 },
        { QStringLiteral("0"), 0 },
        { QStringLiteral("-3"), 0 },
        { QStringLiteral("-1e300"), 0 },
        { QStringLiteral("60"), 60000 },
        { QStringLiteral("61"), 1500 },
        { QStringLiteral("1e300"), 1500 },
        { QStringLiteral("soon"), 1500 },
        { QStringLiteral("2s"), 1500 },
        { QStringLiteral(" 2"), 1500 },
        { QStringLiteral("inf"), 1500 },
        { QStringLiteral("nan"), 1500 },
        { QStringLiteral(""), 1500 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShotOptions::waitMs(c.text), c.ms) << c.text.value_or(QStringLiteral("(none)")).toStdString();
}

namespace {

// The built program in screenshot mode, over a temporary home whose followed notebook holds three notes, one
// of them voted down.
class ShotRun : public ::testing::Test
{
protected:
    // Every row is stamped with the current time through %1, and QString::arg fills every %1 in a
    // line with the same value. The three notes are followed by a down vote on n3.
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
        home.write(QStringLiteral("calls/shot/notebook.jsonl"), lines);
        // The current file names the "shot" folder that holds the notebook just written.
        home.write(QStringLiteral("calls/current"), "shot\n");
    }

    struct Result
    {
        int code = -1;
        QByteArray out;
    };
    // HOME and MELLOWIN_HOME point the program at the temporary home, and the offscreen platform
    // lets it run without a display. Merged channels put stderr into out as well, so an empty out
    // means nothing at all was printed.
    Result shoot(const QStringList &args)
    {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.home());
        env.insert(QStringLiteral("MELLOWIN_HOME"), home.mellowinHome());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(home.root());
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(TestPaths::buildDir() + QStringLiteral("/bin/mellowin"), args);
        // After 60 s the program is killed, and the default Result (code −1, empty output) is
        // returned. A crash also yields −1 instead of an exit code.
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
    // Compares the first eight bytes with the standard PNG signature, so the test checks the
    // format rather than trusting the file's suffix.
    return file.open(QIODevice::ReadOnly) && file.read(8) == "\x89PNG\r\n\x1a\n";
}

// Counts distinct colours over every third pixel in each direction; more than 20 is taken as a
// sign that something was drawn over a plain fill.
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

// The name has no suffix and −1 clamps to a wait of 0, yet the file must still be a PNG at the
// default 480×900.
TEST_F(ShotRun, CardsAtTheDefaultSizeInPngWhateverTheName)
{
    // No suffix, no wait: the picture is taken on the next turn and is a PNG all the same.
    const Result run = shoot(
        { QStringLiteral("--shot"), QStringLiteral("out"), QStringLiteral("--shot-wait"), QStringLiteral("-1") });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, QByteArray()); // nothing printed
    ASSERT_TRUE(isPng(file(QStringLiteral("out"))));
    const QImage image(file(QStringLiteral("out")), "png");
    EXPECT_EQ(image.size(), QSize(480, 900));
    EXPECT_GT(colours(image), 20);
}

// The program follows the parser: "800xx600" is accepted, while oversized and negative sizes fall
// back to 480×900.
TEST_F(ShotRun, SizesFromTheCommandLine)
{
    const struct
    {
        QString size;
        QSize expected;
    } cases[] = {
        { QStringLiteral("800xx600"), { 800, 600 } },
        { QStringLiteral("99999x99999"), { 480, 900 } },
        { QStringLiteral("-5x-5"), { 480, 900 } },
    };
    for (const auto &c : cases) {
        const QString path = file(QStringLiteral("size.png"));
        // The old image is removed first, so a picture left by an earlier case cannot pass for
        // this one.
        QFile::remove(path);
        EXPECT_EQ(shoot({ QStringLiteral("--shot"), path, QStringLiteral("--shot-size"), c.size,
                            QStringLiteral("--shot-wait"), QStringLiteral("0") })
                      .code,
            0);
        EXPECT_EQ(QImage(path).size(), c.expected) << c.size.toStdString();
    }
}

// A missing parent folder ends the run with code 1 and no output. The folder is not created
// either.
TEST_F(ShotRun, AFolderThatIsNotThereEndsWithOneAndWritesNothing)
{
    const QString path = file(QStringLiteral("missing/shot.png"));
    const Result run = shoot({ QStringLiteral("--shot"), path, QStringLiteral("--shot-wait"), QStringLiteral("0") });
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QDir(file(QStringLiteral("missing"))).exists());
}

// Asking for an on-screen grab where the platform has no screen fails with code 1 and leaves no
// file.
TEST_F(ShotRun, OnScreenNeedsARealScreen)
{
    // The offscreen platform has no screen to read back.
    const QString path = file(QStringLiteral("screen.png"));
    EXPECT_EQ(shoot({ QStringLiteral("--shot"), path, QStringLiteral("--shot-wait"), QStringLiteral("0"),
                        QStringLiteral("--shot-on-screen") })
                  .code,
        1);
    EXPECT_FALSE(QFile::exists(path));
}

namespace {
// Every view the screenshot mode draws, rendered through the built program and kept as a test artefact.
struct ViewShot
{
    // The name serves as the artefact file name and as the key for later comparisons.
    QString name;
    QStringList options;
    // Expected image size, which for some views ignores --shot-size.
    QSize size;
};
}

TEST_F(ShotRun, ALongNotebookIsReadWholeBeforeTheCapture)
{
    const QString notebook = QStringLiteral("calls/shot/notebook.jsonl");
    const QByteArray fixture = home.read(notebook);
    // Several slices of older notes; the picture has room for the last two of them.
    QByteArray filler;
    QByteArray lastTwo;
    // Filler notes of about 360 bytes each are added until they pass 3 MiB, all stamped with the
    // same old time.
    for (int i = 0; filler.size() < 3 * 1024 * 1024; ++i) {
        const QByteArray line = R"({"type":"note","id":"f)" + QByteArray::number(i) + R"(","title":"Filler )"
            + QByteArray::number(i) + R"(","body":")" + QByteArray(300, 'x') + R"(","at":1000})" + "\n";
        filler += line;
        lastTwo = lastTwo.mid(lastTwo.indexOf('\n') + 1) + line;
    }
    // Replaces the notebook, removes the previous picture and runs with the given wait, so each
    // image reflects only these lines.
    auto picture = [&](const QByteArray &lines, const QString &wait) {
        home.write(notebook, lines);
        const QString path = file(QStringLiteral("long.png"));
        QFile::remove(path);
        EXPECT_EQ(shoot({ QStringLiteral("--shot"), path, QStringLiteral("--shot-wait"), wait }).code, 0);
        return QImage(path, "png");
    };
    // Counts pixels that differ between two images, read over the first image's size.
    const auto differing = [](const QImage &a, const QImage &b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x)
                n += a.pixel(x, y) != b.pixel(x, y);
        }
        return n;
    };
    // A short notebook given time to settle, and the long one taken at once.
    const QImage tail = picture(lastTwo + fixture, QStringLiteral("0.3"));
    const QImage whole = picture(filler + fixture, QStringLiteral("0"));
    const QImage empty = picture(QByteArray(), QStringLiteral("0"));
    ASSERT_EQ(whole.size(), tail.size());
    // The same newest cards, laid out alike; only their countdown bars may stand a few pixels apart.
    EXPECT_LT(differing(whole, tail), 300);
    EXPECT_GT(differing(tail, empty), 30000);
}

TEST_F(ShotRun, EveryViewRendersAtItsSize)
{
    const ViewShot views[] = {
        { QStringLiteral("cards"), {}, { 480, 900 } },
        { QStringLiteral("cards-hover"), { QStringLiteral("--shot-hover") }, { 480, 900 } },
        { QStringLiteral("cards-reasons"),
            { QStringLiteral("--shot-reasons"), QStringLiteral("--shot-size"), QStringLiteral("480x700") },
            { 480, 700 } },
        { QStringLiteral("cards-light"), { QStringLiteral("--shot-backdrop"), QStringLiteral("light") }, { 480, 900 } },
        { QStringLiteral("cards-dark"), { QStringLiteral("--shot-backdrop"), QStringLiteral("dark") }, { 480, 900 } },
        // The form has its own size, whatever --shot-size says.
        { QStringLiteral("feedback"),
            { QStringLiteral("--shot-feedback"), QStringLiteral("The recap was spot on."),
                QStringLiteral("--shot-size"), QStringLiteral("800x600") },
            { 460, 320 } },
    };
    // Artefacts are kept under the build directory; mkpath also creates any missing parent
    // folders.
    const QString folder = TestPaths::buildDir() + QStringLiteral("/test-artifacts/shots");
    QDir().mkpath(folder);
    QMap<QString, QImage> images;
    for (const ViewShot &view : views) {
        const QString path = folder + u'/' + view.name + QStringLiteral(".png");
        QFile::remove(path);
        const Result run
            = shoot(QStringList { QStringLiteral("--shot"), path, QStringLiteral("--shot-wait"), QStringLiteral("0") }
                + view.options);
        EXPECT_EQ(run.code, 0) << view.name.toStdString();
        EXPECT_TRUE(isPng(path)) << view.name.toStdString();
        const QImage image(path, "png");
        EXPECT_EQ(image.size(), view.size) << view.name.toStdString();
        EXPECT_GT(colours(image), 20) << view.name.toStdString();
        images.insert(view.name, image);
    }
    // Hovered cards show their close buttons; the reasons panel makes the card voted down taller.
    EXPECT_NE(images.value(QStringLiteral("cards-hover")), images.value(QStringLiteral("cards")));
    // Only the top 480×700 of the default picture is compared, since the reasons view is shot at
    // that smaller size.
    EXPECT_NE(images.value(QStringLiteral("cards-reasons")).copy(0, 0, 480, 700),
        images.value(QStringLiteral("cards")).copy(0, 0, 480, 700));
    // The backdrop's corners: light above the middle greys above dark.
    const auto corner = [&](const QString &name) { return qGray(images.value(name).pixel(2, 2)); };
    EXPECT_GT(corner(QStringLiteral("cards-light")), corner(QStringLiteral("cards")));
    EXPECT_GT(corner(QStringLiteral("cards")), corner(QStringLiteral("cards-dark")));
}

TEST_F(ShotRun, EveryDockDemoRendersTheStripAtTheRightEdge)
{
    const QString folder = TestPaths::buildDir() + QStringLiteral("/test-artifacts/shots");
    QDir().mkpath(folder);
    QMap<QString, QImage> images;
    for (const QString &demo :
        { QStringLiteral("transcript"), QStringLiteral("cards"), QStringLiteral("recap-error"), QStringLiteral("ask"),
            QStringLiteral("ask-empty"), QStringLiteral("problem"), QStringLiteral("working") }) {
        const QString path = folder + QStringLiteral("/dock-") + demo + QStringLiteral(".png");
        QFile::remove(path);
        // The dock wins over the cards' size, which it ignores.
        const Result run = shoot({ QStringLiteral("--shot"), path, QStringLiteral("--shot-wait"), QStringLiteral("0"),
            QStringLiteral("--shot-dock"), demo, QStringLiteral("--shot-size"), QStringLiteral("800x600") });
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
    EXPECT_GT(leftHalf(QStringLiteral("transcript")), leftHalf(QStringLiteral("working")));
}

// The dock wins over both the feedback form and setup, and setup wins over feedback (600×390). A
// trailing --shot-feedback with no value leaves the cards at the requested 300×300.
TEST_F(ShotRun, TheDockWinsOverTheFeedbackFormAndAnOptionWithoutValueDoesNotCount)
{
    const struct
    {
        QStringList options;
        QSize size;
    } cases[] = {
        { { QStringLiteral("--shot-feedback"), QStringLiteral("Hello"), QStringLiteral("--shot-dock"),
              QStringLiteral("working") },
            { 480, 520 } },
        { { QStringLiteral("--shot-setup"), QStringLiteral("done"), QStringLiteral("--shot-dock"),
              QStringLiteral("working") },
            { 480, 520 } },
        { { QStringLiteral("--shot-feedback"), QStringLiteral("Hello"), QStringLiteral("--shot-setup"),
              QStringLiteral("done") },
            { 600, 390 } },
        { { QStringLiteral("--shot-size"), QStringLiteral("300x300"), QStringLiteral("--shot-feedback") },
            { 300, 300 } }, // the cards
    };
    for (const auto &c : cases) {
        const QString path = file(QStringLiteral("first.png"));
        QFile::remove(path);
        EXPECT_EQ(
            shoot(QStringList { QStringLiteral("--shot"), path, QStringLiteral("--shot-wait"), QStringLiteral("0") }
                + c.options)
                .code,
            0);
        EXPECT_EQ(QImage(path).size(), c.size) << c.options.join(u' ').toStdString();
    }
}

TEST_F(ShotRun, SetupInEachSampleState)
{
    const QString folder = TestPaths::buildDir() + QStringLiteral("/test-artifacts/shots");
    QDir().mkpath(folder);
    QMap<QString, QImage> images;
    // The three named states and one any other name stands for; the cards' size is no concern of this view.
    for (const QString &state :
        { QStringLiteral("done"), QStringLiteral("waiting"), QStringLiteral("todo"), QStringLiteral("missing") }) {
        const QString path = folder + QStringLiteral("/setup-") + state + QStringLiteral(".png");
        QFile::remove(path);
        const Result run = shoot(
            { QStringLiteral("--shot"), path, QStringLiteral("--shot-setup"), state, QStringLiteral("--shot-size"),
                QStringLiteral("800x600"), QStringLiteral("--shot-wait"), QStringLiteral("0") });
        EXPECT_EQ(run.code, 0) << state.toStdString();
        EXPECT_EQ(run.out, QByteArray()) << state.toStdString();
        EXPECT_TRUE(isPng(path)) << state.toStdString();
        const QImage image(path, "png");
        // As tall as its rows need: the sample with three steps is taller.
        EXPECT_EQ(image.width(), 600) << state.toStdString();
        EXPECT_EQ(image.height() > 390, state == QStringLiteral("todo")) << state.toStdString();
        EXPECT_GT(colours(image), 20) << state.toStdString();
        images.insert(state, image);
    }
    EXPECT_NE(images.value(QStringLiteral("done")), images.value(QStringLiteral("todo")));
    EXPECT_NE(images.value(QStringLiteral("done")), images.value(QStringLiteral("waiting")));
    EXPECT_NE(images.value(QStringLiteral("todo")), images.value(QStringLiteral("missing")));

    // Given last, the option has no value: the cards are drawn.
    const QString path = file(QStringLiteral("novalue.png"));
    // --shot-setup given last has no value, so it is ignored and the cards come out at the default
    // size.
    EXPECT_EQ(shoot({ QStringLiteral("--shot"), path, QStringLiteral("--shot-wait"), QStringLiteral("0"),
                        QStringLiteral("--shot-setup") })
                  .code,
        0);
    EXPECT_EQ(QImage(path).size(), QSize(480, 900));
}
