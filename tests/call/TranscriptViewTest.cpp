/*
 * Checks the parts of the call transcript page: grouping lines into turns, the speaker roster and
 * headline, the kicker with start time and length, speaker labels and recap items, matching
 * speakers to pictures in an avatar folder, and the TranscriptView widget itself. A TranscriptView
 * is built on a CallTranscript plus options holding an optional Recap and an optional listening
 * callback; the tests feed whole transcript documents through finish and finishTitle, then read
 * back texts, counts and the scroll position. AvatarFolder points the wiki environment variable at
 * a temporary folder and resets SpeakerFace before and after use. RecapFixture holds a Recap whose
 * latest pending run a test can complete with a chosen body.
 */
#include "call/TranscriptView.h"

#include "call/SpeakerFace.h"
#include "call/TranscriptText.h"

#include "call/Recap.h"
#include "core/IsoTime.h"
#include "platform/Desktop.h"

#include "FakeOpener.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Fixed base time in seconds for every timestamp in these tests.
constexpr double t0 = 1765000000.0;

// The aggregate is filled in the order id, time, user id, speaker, text.
CallTranscriptLine line(int id, const QString &speaker, const QString &text, std::optional<double> time = {},
    std::optional<qint64> userId = {})
{
    return CallTranscriptLine { id, time, userId, speaker, text };
}

// count copies of a one-letter word joined by single spaces, used to set exact word counts.
QString words(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(QStringLiteral("w"));
    return out.join(QLatin1Char(' '));
}

// A transcript document for `finish`.
QByteArray document(const QList<CallTranscriptLine> &lines, const QString &call = QStringLiteral("c1"))
{
    // The line id is not written; lines without a time or a user id leave those keys out.
    QJsonArray array;
    for (const CallTranscriptLine &l : lines) {
        QJsonObject object { { "speaker", l.speaker }, { "text", l.text } };
        if (l.time)
            object.insert("time", IsoTime::formatMillis(*l.time));
        if (l.userId)
            object.insert("user_id", *l.userId);
        array.append(object);
    }
    return QJsonDocument(QJsonObject { { "call", call }, { "lines", array } }).toJson();
}

// A wiki whose people/avatars folder holds the given files, seen by SpeakerFace from a clean start.
class AvatarFolder
{
public:
    // m_dir is declared before m_wiki, so the temporary folder exists when its path goes into the
    // environment; members are built in declaration order, not in the order of this list.
    explicit AvatarFolder(const QStringList &files)
        : m_wiki("MELLOWIN_WIKI", m_dir.path().toUtf8())
    {
        QDir().mkpath(path());
        for (const QString &file : files)
            add(file);
        // Reset after the files are written, so SpeakerFace's next listing sees them and nothing
        // cached by an earlier test.
        SpeakerFace::resetForTesting();
    }
    // Reset again on the way out so later tests do not see this folder's listing.
    ~AvatarFolder() { SpeakerFace::resetForTesting(); }

    QString path() const { return m_dir.path() + QStringLiteral("/people/avatars"); }
    // save picks the format from the file's extension, so a .jpg name gives a JPEG file.
    void add(const QString &file, const QColor &colour = QColor(81, 147, 222)) const
    {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(colour);
        image.save(path() + QLatin1Char('/') + file);
    }

private:
    QTemporaryDir m_dir;
    ScopedEnv m_wiki;
};

// A recap whose runs the test finishes at will.
struct RecapFixture
{
    Recap recap { 60 };
    // The completion callback of the latest launch, or empty before any launch and once used.
    std::function<void(const QByteArray &, double)> done;

    RecapFixture()
    {
        // The launcher captures this, so the fixture must stay where it was built and not be
        // copied or moved.
        recap.setLauncher([this](const Recap::Source &, int, std::function<void(const QByteArray &, double)> d) {
            done = std::move(d);
            return std::optional<QString>();
        });
    }
    void summarise(const QString &body, double at)
    {
        recap.spoke("prod", "c1", at);
        // If the line only scheduled a trailing run, no callback is stored and no summary arrives.
        if (done) {
            // The callback is moved out and cleared before it is called, so a launch made during
            // the call can store a fresh one without it being wiped afterwards.
            auto d = std::move(done);
            done = nullptr;
            d(QJsonDocument(QJsonObject { { "body", body } }).toJson(), at);
        }
    }
};

} // namespace

// Consecutive lines merge while the speaker name matches exactly, case included; a user id change
// or a long gap does not split a turn. A turn keeps its first line's id, user id and time, and an
// empty text still joins.
TEST(Turn, RunsMergeConsecutiveLinesOfOneSpeaker)
{
    struct Case
    {
        const char *name;
        QList<CallTranscriptLine> lines;
        QList<Turn> turns;
    };
    const std::vector<Case> cases = {
        { "none", {}, {} },
        { "A, B, A", { line(0, "A", "one", t0, 1), line(1, "B", "two"), line(2, "A", "three", t0 + 9) },
            { { 0, "A", 1, t0, { "one" } }, { 1, "B", std::nullopt, std::nullopt, { "two" } },
                { 2, "A", std::nullopt, t0 + 9, { "three" } } } },
        { "same name, other user ids, long gap",
            { line(0, "A", "one", t0, 1), line(1, "A", "two", t0 + 3600, 2), line(2, "A", "", {}, 3) },
            { { 0, "A", 1, t0, { "one", "two", "" } } } },
        { "names differ only in case", { line(0, "a", "x"), line(1, "A", "y") },
            { { 0, "a", std::nullopt, std::nullopt, { "x" } }, { 1, "A", std::nullopt, std::nullopt, { "y" } } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Turn::runs(c.lines), c.turns);
    }
}

// The speaker with the most words leads by full name; the rest follow after with by first word,
// joined by commas and a final and, and ties keep the order of first appearance. A name of blanks
// is kept whole, and runs of blanks count as one word break.
TEST(TranscriptText, RosterAndHeadline)
{
    struct Case
    {
        const char *name;
        QList<CallTranscriptLine> lines;
        QString headline;
    };
    const std::vector<Case> cases = {
        { "no speakers", {}, "" },
        { "one speaker", { line(0, "Alpha One", "hi there"), line(1, "Alpha One", "again") }, "Alpha One" },
        { "two", { line(0, "Alpha One", words(3)), line(1, "Bravo Two", words(5)) }, "Bravo Two, with Alpha" },
        { "three by words",
            { line(0, "Bravo Two", words(40)), line(1, "Alpha One", words(120)), line(2, "Charlie Three", words(40)) },
            "Alpha One, with Bravo and Charlie" },
        { "four; ties keep their order",
            { line(0, "Dee", words(1)), line(1, "Cee Cee", words(1)), line(2, "Bee", words(1)),
                line(3, "Ay Ay", words(2)) },
            "Ay Ay, with Dee, Cee and Bee" },
        { "a name of blanks stays whole", { line(0, "Alpha One", words(2)), line(1, "  ", words(1)), line(2, "?", "") },
            "Alpha One, with    and ?" },
        { "double blanks count once", { line(0, "A", "x  y   z"), line(1, "B", " one two ") }, "A, with B" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranscriptText::headline(TranscriptText::roster(c.lines)), c.headline);
    }
    // Each speaker keeps the user id of their first line and their word count.
    const auto roster = TranscriptText::roster({ line(0, "A", "one two", {}, 5), line(1, "B", "x", {}, 6),
        line(2, "A", "three", {}, 7), line(3, "B", "", {}, std::nullopt) });
    ASSERT_EQ(roster.size(), 2);
    // A has 2 + 1 = 3 words and B has 1 + 0 = 1; B's later line adds no words and its missing user
    // id does not replace 6.
    EXPECT_EQ(roster[0], (TranscriptText::Speaker { "A", 5, 3 }));
    EXPECT_EQ(roster[1], (TranscriptText::Speaker { "B", 6, 1 }));
}

TEST(TranscriptText, KickerMinutesAndParts)
{
    // Minutes round down with a floor of 1, so negative values and anything under 120 s give 1,
    // 179.9 gives 2 and 3600 gives 60.
    const std::vector<std::pair<double, int>> minutes
        = { { -50, 1 }, { 0, 1 }, { 30, 1 }, { 119, 1 }, { 120, 2 }, { 125, 2 }, { 179.9, 2 }, { 3600, 60 } };
    for (const auto &[seconds, shown] : minutes)
        EXPECT_EQ(TranscriptText::kickerMinutes(seconds), shown) << seconds;

    const QString started = QStringLiteral("started ") + TranscriptText::shortTime(t0);
    struct Case
    {
        const char *name;
        QList<CallTranscriptLine> lines;
        bool live;
        QStringList parts;
    };
    // Without a first time there are no parts and without a last time only the start; otherwise
    // start and length, with so far while live. A single timed line counts as 0 s and still shows
    // 1 min.
    const std::vector<Case> cases = {
        { "no lines", {}, true, {} },
        { "no first time", { line(0, "A", "x"), line(1, "B", "y", t0 + 200) }, true, {} },
        { "no last time", { line(0, "A", "x", t0), line(1, "B", "y") }, true, { started } },
        { "30 s", { line(0, "A", "x", t0), line(1, "B", "y", t0 + 30) }, false, { started, "1 min" } },
        { "125 s", { line(0, "A", "x", t0), line(1, "B", "y", t0 + 125) }, false, { started, "2 min" } },
        { "125 s, live", { line(0, "A", "x", t0), line(1, "B", "y", t0 + 125) }, true, { started, "2 min so far" } },
        { "one line, live", { line(0, "A", "x", t0) }, true, { started, "1 min so far" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranscriptText::kickerParts(c.lines, c.live), c.parts);
    }
}

TEST(TranscriptText, LabelsAndRecapItems)
{
    // The label is the first word in upper case; a name of blanks gives an empty label.
    EXPECT_EQ(TranscriptText::speakerLabel("Alpha One"), "ALPHA");
    EXPECT_EQ(TranscriptText::speakerLabel("?"), "?");
    EXPECT_EQ(TranscriptText::speakerLabel("  "), "");
    EXPECT_EQ(TranscriptText::speakerLabel(QStringLiteral("élan vital")), QStringLiteral("ÉLAN"));

    // Headings and tables give no items; a paragraph, each bullet and each numbered item become
    // one item with inline markup kept, and code blocks are dropped.
    EXPECT_EQ(TranscriptText::summaryItems("## Heading\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"), QStringList());
    EXPECT_EQ(TranscriptText::summaryItems("Intro **bold**.\n\n- one\n- two\n\n1. three\n\n```\ncode\n```\n"),
        QStringList({ "Intro **bold**.", "one", "two", "three" }));
}

// A file ending in _ and the user id wins; otherwise a file named by the name's slug, alone or
// followed by _ and an id, matches. Lacking an id, the page id is speaker/ plus the slug, and the
// initials are the first characters of the first two words, upper-cased.
TEST(SpeakerFace, MatchesPicturesByUserIdThenByNameSlug)
{
    AvatarFolder folder({ "alpha-one.png", "x_42.jpg", "bravo_7.png", "charlie-three_99.png" });
    const QString dir = folder.path();
    struct Case
    {
        std::optional<qint64> id;
        QString name;
        QString pageId;
        std::optional<QString> file;
        QString initials;
    };
    const std::vector<Case> cases = {
        { 42, "Alpha One", "speaker/42", "x_42.jpg", "AO" },
        { std::nullopt, "Alpha One", "speaker/alpha-one", "alpha-one.png", "AO" },
        { 7, "Alpha One", "speaker/7", "bravo_7.png", "AO" }, // an id match wins over the name
        { 8, "Alpha One", "speaker/8", "alpha-one.png", "AO" },
        { std::nullopt, "Charlie Three", "speaker/charlie-three", "charlie-three_99.png", "CT" },
        { std::nullopt, "Charlie", "speaker/charlie", std::nullopt, "C" }, // "charlie-three" is not "charlie_"
        { std::nullopt, "!!! ...", "speaker/", std::nullopt, "!." },
        { std::nullopt, "?", "speaker/", std::nullopt, "?" },
        { std::nullopt, "", "speaker/", std::nullopt, "" },
        { std::nullopt, QStringLiteral("Über Team (B2)"), QStringLiteral("speaker/über-team-b2"), std::nullopt,
            QStringLiteral("ÜT") },
        { 2, "zoë  de  la  cruz", "speaker/2", std::nullopt, QStringLiteral("ZD") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const Subject subject = SpeakerFace::subject(c.id, c.name, t0);
        EXPECT_EQ(subject.pageId, c.pageId);
        EXPECT_EQ(subject.name, c.name);
        EXPECT_EQ(subject.initials, c.initials);
        // avatarPath is the folder joined with the matched file name, or empty when nothing
        // matched.
        EXPECT_EQ(subject.avatarPath, c.file ? std::optional(dir + "/" + *c.file) : std::nullopt);
    }
    // The dash becomes a hyphen, the case drops to lower and the trailing blank is trimmed.
    EXPECT_EQ(SpeakerFace::slug(QStringLiteral("Ångström—Lab 3 ")), QStringLiteral("ångström-lab-3"));
    // A combining accent stays with its letter.
    EXPECT_EQ(SpeakerFace::slug(QStringLiteral("Zoe\u0308 Ng")), QStringLiteral("zoë-ng"));
}

// The listing is kept against the time passed in: at t0+30 the new file is still unseen and at
// t0+30.5 it is found, so the folder is listed again only once more than 30 s have passed.
TEST(SpeakerFace, ListsTheFolderAgainAfterThirtySeconds)
{
    AvatarFolder folder({});
    EXPECT_FALSE(SpeakerFace::subject(std::nullopt, "Alpha One", t0).avatarPath);
    folder.add("alpha-one.png");
    EXPECT_FALSE(SpeakerFace::subject(std::nullopt, "Alpha One", t0 + 30).avatarPath);
    EXPECT_TRUE(SpeakerFace::subject(std::nullopt, "Alpha One", t0 + 30.5).avatarPath);
}

TEST(TranscriptViewPage, StatusCountAndTurns)
{
    AvatarFolder folder({});
    CallTranscript transcript;
    // Empty options: no recap and no listening callback, so the kicker reads just CALL.
    TranscriptView view(&transcript, {});
    EXPECT_EQ(view.statusText(), "Reading the transcript…");
    EXPECT_EQ(view.titleText(), "The conversation so far");
    EXPECT_EQ(view.kickerText(), "CALL");
    EXPECT_EQ(view.sectionCount(), "From the top · 0 lines");
    EXPECT_EQ(view.avatarCount(), 0);
    EXPECT_EQ(view.headlineText(), "");

    // A valid document with no lines and a document with an error each set their own status text.
    transcript.finish(R"({"call":"c1","lines":[]})");
    EXPECT_EQ(view.statusText(), "Nothing has been said yet.");

    transcript.finish(R"({"error":"mellowin-transcript not found"})");
    EXPECT_EQ(view.statusText(), "mellowin-transcript not found");

    // Three lines of one speaker: one turn, three lines counted. A later failure leaves them without a message.
    transcript.finish(document({ line(0, "Alpha One", "a"), line(1, "Alpha One", "b"), line(2, "Alpha One", "c") }));
    EXPECT_EQ(view.statusText(), std::nullopt);
    EXPECT_EQ(view.sectionCount(), "From the top · 3 lines");
    ASSERT_EQ(view.shownTurns().size(), 1);
    EXPECT_EQ(view.shownTurns()[0].texts, QStringList({ "a", "b", "c" }));
    transcript.finish("");
    EXPECT_EQ(view.statusText(), std::nullopt);
    EXPECT_EQ(view.shownTurns().size(), 1);

    transcript.finish(document({ line(0, "Alpha One", "a"), line(1, "Bravo", "b"), line(2, "Alpha One", "c") }));
    EXPECT_EQ(view.shownTurns().size(), 3);
    // Two distinct speakers give two avatars although there are three turns.
    EXPECT_EQ(view.avatarCount(), 2);
    EXPECT_EQ(view.headlineText(), "Alpha One, with Bravo");
    // A shorter transcript replaces the turns rather than adding to them.
    transcript.finish(document({ line(0, "Alpha One", "a") }));
    EXPECT_EQ(view.shownTurns().size(), 1);
    EXPECT_EQ(view.avatarCount(), 1);

    // The title comes from the title field of its own JSON document.
    transcript.finishTitle(R"({"title":"Weekly <b>sync</b>"})");
    EXPECT_EQ(view.titleText(), "Weekly <b>sync</b>"); // plain text, never markup
}

TEST(TranscriptViewPage, KickerReadsTheAgentState)
{
    AvatarFolder folder({});
    bool listening = true;
    CallTranscript transcript;
    // With the callback answering true, the kicker starts with LIVE CALL and the length gets so
    // far.
    TranscriptView view(&transcript, { nullptr, [&](double) { return listening; } });
    EXPECT_EQ(view.kickerText(), "LIVE CALL");
    transcript.finish(document({ line(0, "A", "x", t0), line(1, "B", "y", t0 + 125) }));
    const QString started = QStringLiteral("started ") + TranscriptText::shortTime(t0);
    EXPECT_EQ(view.kickerText(), "LIVE CALL · " + started + " · 2 min so far");
    listening = false;
    // The new answer shows after refresh; finish was not called again.
    view.refresh();
    EXPECT_EQ(view.kickerText(), "CALL · " + started + " · 2 min");
}

// Without a recap shown the page follows the end on each new result, even after the reader
// scrolled up; once the recap is shown it jumps to the top and stays there through new lines, and
// returns to the top when a newer recap arrives.
TEST(TranscriptViewPage, RecapShowsOnlyWhenAskedAndHoldsThePage)
{
    AvatarFolder folder({});
    RecapFixture recap;
    CallTranscript transcript;
    TranscriptView view(&transcript, { &recap.recap, {} });
    // Short enough that 30 lines of 30 words overflow and the scroll bar gets a range.
    view.resize(640, 400);
    view.show();

    QList<CallTranscriptLine> lines;
    for (int i = 0; i < 40; ++i)
        lines.append(line(i, i % 2 ? "Bravo" : "Alpha One", words(30), t0 + i));
    transcript.finish(document(lines.mid(0, 30)));
    QScrollBar *bar = view.scrollArea()->verticalScrollBar();
    // Pending events are processed so layout and scroll position settle before the bar is read.
    QCoreApplication::processEvents();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()); // follows to the end

    // Scrolled up by the reader, a new line still brings the end into view.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    transcript.finish(document(lines.mid(0, 31)));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());

    // A recap is there but not asked for: no block.
    recap.summarise("First point.\n\n- Second [link](https://example.com/a)", t0 + 40);
    EXPECT_FALSE(view.showsRecap());

    // The recap block is switched on the transcript, not on the view.
    transcript.setShowsSummary(true);
    EXPECT_TRUE(view.showsRecap());
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0); // jumps to the top

    // New lines do not move a page that shows a recap.
    transcript.finish(document(lines.mid(0, 35)));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);

    // A newer recap: back to the top again.
    bar->setValue(bar->maximum() / 2);
    // The previous run started at t0+40, 40 s earlier and past the 15 s spacing, so this line
    // starts a run at once and the fixture can deliver it.
    recap.summarise("Later.", t0 + 80);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);

    transcript.setShowsSummary(false);
    EXPECT_FALSE(view.showsRecap());
    // All 40 lines, with the recap hidden, bring the page back to following the end.
    transcript.finish(document(lines));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(TranscriptViewPage, RecapLinksOpenOnlyOnTheWeb)
{
    RecapFixture recap;
    recap.summarise("- [site](https://example.com/a) and [run](file:///bin/sh)", t0);
    // The item keeps the markdown links as written in the bullet.
    SummaryList list(recap.recap.span(), recap.recap.summary()->body, t0);
    EXPECT_EQ(list.items(), QStringList({ "[site](https://example.com/a) and [run](file:///bin/sh)" }));

    CallTranscript transcript;
    transcript.setShowsSummary(true);
    TranscriptView view(&transcript, { &recap.recap, {} });
    auto opener = std::make_unique<FakeOpener>();
    FakeOpener *fake = opener.get();
    // The fake opener replaces the view's own and records each URL it is asked to open.
    view.setUrlOpener(std::move(opener));
    auto texts = view.findChildren<PageText *>();
    ASSERT_FALSE(texts.isEmpty());
    for (PageText *text : texts) {
        // The plain form shows only link labels, which picks out the widget holding the recap
        // item.
        if (text->plainText() == "site and run") {
            // Emitting the signal directly stands in for a click on each link.
            emit text->linkActivated(QUrl("https://example.com/a"));
            emit text->linkActivated(QUrl("file:///bin/sh"));
        }
    }
    // Only the https link reaches the opener; the file link is dropped.
    EXPECT_EQ(fake->opened, QList<QUrl>({ QUrl("https://example.com/a") }));
}

// Seven lines give six turns because Bravo Two's two lines follow each other, and four distinct
// speakers give four avatars; the screenshot is saved under the build folder for inspection.
TEST(TranscriptViewPage, RendersARecapAndSixTurns)
{
    AvatarFolder folder({ "alpha-one.png" });
    // Bravo Two's lines carry user id 42, so this file gives Bravo a face, while Alpha One matches
    // alpha-one.png by slug.
    folder.add("x_42.png", QColor(215, 101, 97));
    RecapFixture recap;
    recap.summarise("Alpha proposed moving the launch to **Thursday**.\n\n"
                    "- Bravo will check the staging numbers\n"
                    "- Charlie asked for the [rollout plan](https://example.com/plan)",
        t0 + 300);
    bool listening = true;
    CallTranscript transcript;
    transcript.finish(document({
        line(0, "Alpha One", "Morning, everyone. Shall we start with the launch date?", t0),
        line(1, "Bravo Two", "Yes. The staging numbers looked fine yesterday, but I want to look again.", t0 + 20, 42),
        line(2, "Bravo Two", "Give me until lunch.", t0 + 31, 42),
        line(3, "Charlie Three", "Before we commit, can someone share the rollout plan?", t0 + 60),
        line(4, "Alpha One", "I'll send it after the call. Thursday then, unless Bravo finds something.", t0 + 95),
        line(5, "?", "Sorry, I joined late. Did I miss anything about the budget?", t0 + 150),
        line(6, "Charlie Three", "Not yet: that's next.", t0 + 170),
    }));
    transcript.finishTitle(R"({"title":"Launch date and the staging numbers"})");
    transcript.setShowsSummary(true);
    TranscriptView view(&transcript, { &recap.recap, [&](double) { return listening; } });
    // Tall enough that the recap and all six turns can be laid out in the window.
    view.resize(640, 1400);
    view.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(view.shownTurns().size(), 6);
    EXPECT_TRUE(view.showsRecap());
    EXPECT_EQ(view.avatarCount(), 4);

    const QImage shot = view.grab().toImage();
    const QString dir = TestPaths::buildDir() + QStringLiteral("/test-artifacts");
    QDir().mkpath(dir);
    // The folder is created first because save does not create missing folders.
    ASSERT_TRUE(shot.save(dir + QStringLiteral("/transcript-page.png")));
    // The page colour fills the window, also beside the centred column.
    EXPECT_EQ(shot.pixelColor(2, 2), TranscriptView::background);
    // A second sample near the bottom right checks the far side of the column as well.
    EXPECT_EQ(shot.pixelColor(shot.width() - 20, shot.height() - 2), TranscriptView::background);
}
