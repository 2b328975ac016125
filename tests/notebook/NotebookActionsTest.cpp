/*
 * Exercises NotebookActions against a real NotebookLog in a temporary home, with a clipboard and a
 * link opener that record what they get. Each test posts a note by appending raw lines to the
 * current call's notebook and polling the log, then performs one action. It reads back the action
 * and vote records written to that notebook as short strings. Run actions start a shell script in
 * the fixture's bin folder; those tests wait for the script's side effects and its exit, then
 * check that a started run is neither failed nor started twice.
 */
#include "notebook/NotebookActions.h"

#include "FakeOpener.h"
#include "TempHome.h"
#include "TestTools.h"
#include "notebook/NotebookLog.h"
#include "platform/Desktop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const QString kCall = QStringLiteral("call-1");

// Keeps every text it is given, in order, so tests can check repeated copies.
class FakeClipboard : public Clipboard
{
public:
    void setText(const QString &text) override { texts.append(text); }
    QStringList texts;
};

struct Fixture
{
    explicit Fixture(bool withCall = true)
    {
        // The pointer names kCall as the current call; without it the log has no notebook to write
        // to.
        if (withCall)
            home.write(QStringLiteral("calls/current"), kCall.toUtf8());
        scripts = home.root() + QStringLiteral("/bin");
        QDir().mkpath(scripts);
        log = std::make_unique<NotebookLog>(home.mellowinHome());
        // Delayed tasks from the log are dropped, so only records written at once matter in these
        // tests.
        log->setScheduler([](int, std::function<void()>) {});
        actions = std::make_unique<NotebookActions>(*log, clipboard, opener, scripts);
    }

    // Posts a note through the notebook, as the agent would.
    PadNote post(const QByteArray &actionsJson, const QByteArray &extra = {})
    {
        // A note "n" with the given actions array, followed by any extra raw lines such as earlier
        // action or vote records. The returned note is as the log parsed it, so it already
        // reflects those records.
        const QByteArray line
            = R"({"type":"note","id":"n","title":"Budget review moved to Thursday","at":1000,"actions":)" + actionsJson
            + "}\n" + extra;
        const QString path
            = home.mellowinHome() + QStringLiteral("/calls/") + kCall + QStringLiteral("/notebook.jsonl");
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::Append));
        file.write(line);
        file.close();
        log->poll();
        return *log->note(QStringLiteral("n"));
    }

    // The records the program wrote, as "type state text" or "type vote source".
    QStringList written() const
    {
        QStringList out;
        const QByteArray all = home.read(QStringLiteral("calls/") + kCall + QStringLiteral("/notebook.jsonl"));
        for (const QByteArray &line : all.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const QString type = o.value(QStringLiteral("type")).toString();
            // Note lines and any other types are left out. trimmed() drops the trailing space of a
            // record with no text, giving "action 0 running".
            if (type == QStringLiteral("action"))
                out.append(
                    QStringLiteral("action %1 %2 %3")
                        .arg(o.value(QStringLiteral("index")).toInt())
                        .arg(o.value(QStringLiteral("state")).toString(), o.value(QStringLiteral("text")).toString())
                        .trimmed());
            else if (type == QStringLiteral("vote"))
                out.append(
                    QStringLiteral("vote %1 %2")
                        .arg(o.value(QStringLiteral("vote")).toString(), o.value(QStringLiteral("source")).toString()));
        }
        return out;
    }

    // The script's process id, once it has written it to "pid" beside itself; 0 until then.
    qint64 scriptPid() const
    {
        QFile file(scripts + QStringLiteral("/pid"));
        // The script writes its pid with echo, so the newline is trimmed before parsing; a missing
        // file gives 0.
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }

    void writeScript(const QByteArray &content)
    {
        // Run actions start the script of this name from the scripts folder handed to
        // NotebookActions.
        ASSERT_TRUE(TestTools::writeFile(scripts + QStringLiteral("/mellowin-ask"), content));
    }

    TempHome home;
    QString scripts;
    FakeClipboard clipboard;
    FakeOpener opener;
    std::unique_ptr<NotebookLog> log;
    std::unique_ptr<NotebookActions> actions;
};

bool waitFor(const std::function<bool()> &done)
{
    return TestTools::waitFor(done);
}

} // namespace

TEST(NotebookActions, CopyCanBeRepeatedAndVotesOnce)
{
    Fixture f;
    PadNote note = f.post(R"([{"type":"copy","label":"Copy","text":"the text"}])");
    // The second perform uses the note as re-read from the log, which now carries the done record
    // and the vote.
    f.actions->perform(note, 0, 10);
    note = *f.log->note(QStringLiteral("n"));
    f.actions->perform(note, 0, 11);
    EXPECT_EQ(f.clipboard.texts, (QStringList { QStringLiteral("the text"), QStringLiteral("the text") }));
    // Each copy writes its own done record. The up-vote follows only the first, because by the
    // second perform the note is already voted.
    EXPECT_EQ(f.written(),
        (QStringList { QStringLiteral("action 0 done Copied"), QStringLiteral("vote up action"),
            QStringLiteral("action 0 done Copied") }));
}

TEST(NotebookActions, WhatMayNotStartWritesNothing)
{
    Fixture f;
    // Per the extra records, index 0 is already running and index 1 already done; 2 is past the
    // end and -1 before the start.
    const PadNote note = f.post(R"([{"type":"copy","label":"C","text":"t"},{"type":"do","label":"D","prompt":"p"}])",
        R"({"type":"action","note":"n","index":0,"state":"running"})"
        "\n"
        R"({"type":"action","note":"n","index":1,"state":"done"})"
        "\n");
    const QStringList before = f.written();
    f.actions->perform(note, 0, 10);
    f.actions->perform(note, 1, 10);
    f.actions->perform(note, 2, 10);
    f.actions->perform(note, -1, 10);
    EXPECT_EQ(f.written(), before);
    EXPECT_TRUE(f.clipboard.texts.isEmpty());
}

TEST(NotebookActions, EmailOpensADraftOrRecordsTheFailure)
{
    Fixture f;
    const PadNote note = f.post(R"([{"type":"email","label":"Mail","to":"a@b.c","subject":"Hi there"}])");
    // The mailto builder is replaced by one that always fails, so no draft URL can be made.
    f.actions->setMailto([](const QString &, const QString &, const QString &) { return std::optional<QUrl>(); });
    f.actions->perform(note, 0, 10);
    // The failure is recorded with no vote, and nothing is handed to the opener.
    EXPECT_EQ(f.written(), QStringList { QStringLiteral("action 0 failed Couldn't open a draft") });
    EXPECT_TRUE(f.opener.opened.isEmpty());

    Fixture g;
    const PadNote other = g.post(R"([{"type":"email","label":"Mail","to":"a@b.c","subject":"Hi there"}])");
    g.actions->perform(other, 0, 10);
    ASSERT_EQ(g.opener.opened.size(), 1);
    // The default builder percent-encodes the space in the subject.
    EXPECT_EQ(g.opener.opened[0].toString(QUrl::FullyEncoded), QStringLiteral("mailto:a@b.c?subject=Hi%20there"));
    EXPECT_EQ(
        g.written(), (QStringList { QStringLiteral("action 0 done Draft opened"), QStringLiteral("vote up action") }));
}

TEST(NotebookActions, OpenTakesOnlyWebLinks)
{
    const char *refused[]
        = { "", "not a link", "file:///etc/passwd", "javascript:alert(1)", "ssh://host", "mailto:a@b.c", "https://" };
    for (const char *url : refused) {
        // A fresh fixture each time keeps one URL's records out of the next check.
        Fixture f;
        const PadNote note = f.post(QByteArray(R"([{"type":"open","label":"Open","url":")") + url + R"("}])");
        f.actions->perform(note, 0, 10);
        EXPECT_TRUE(f.opener.opened.isEmpty()) << url;
        EXPECT_EQ(f.written(), QStringList { QStringLiteral("action 0 failed Couldn't open the link") }) << url;
    }

    Fixture f;
    // The scheme is upper-case, and an extra line gives the note a thumbs-down before the action.
    const PadNote note = f.post(R"([{"type":"open","label":"Open","url":"HTTPS://example.com/a?b=c"}])",
        R"({"type":"vote","note":"n","vote":"down","source":"thumb"})"
        "\n");
    f.actions->perform(note, 0, 10);
    ASSERT_EQ(f.opener.opened.size(), 1);
    EXPECT_EQ(f.opener.opened[0].host(), QStringLiteral("example.com"));
    EXPECT_EQ(f.written(), (QStringList { QStringLiteral("vote down thumb"), QStringLiteral("action 0 done Opened") }))
        << "a thumbs-down stays";
    EXPECT_EQ(f.log->note(QStringLiteral("n"))->vote, false);
}

TEST(NotebookActions, OpenerRefusesOtherSchemesWhoeverCallsIt)
{
    FakeOpener opener;
    EXPECT_FALSE(opener.openWebLink(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_FALSE(opener.openWebLink(QUrl(QStringLiteral("mailto:a@b.c"))));
    EXPECT_FALSE(opener.openMailDraft(QUrl(QStringLiteral("https://example.com"))));
    EXPECT_TRUE(opener.openWebLink(QUrl(QStringLiteral("http://example.com"))));
    EXPECT_TRUE(opener.openMailDraft(QUrl(QStringLiteral("mailto:a@b.c"))));
    // Only the two allowed calls are recorded.
    EXPECT_EQ(opener.opened.size(), 2);
}

TEST(NotebookActions, RunWithoutACallDoesNothing)
{
    Fixture f(false);
    // The note is built in memory rather than posted, since with no call there is no notebook to
    // post into.
    PadNote note;
    note.id = QStringLiteral("n");
    note.actions = { PadAction::run(QStringLiteral("D"), QStringLiteral("p")) };
    f.actions->perform(note, 0, 10);
    // No calls folder means nothing was written, not even a running record.
    EXPECT_FALSE(QFileInfo::exists(f.home.mellowinHome() + QStringLiteral("/calls")));
}

TEST(NotebookActions, RunWithoutTheScriptFailsWithoutAVote)
{
    Fixture f;
    const PadNote note = f.post(R"([{"type":"do","label":"Dig","prompt":"find more"}])");
    f.actions->perform(note, 0, 10);
    // The running record comes first. The missing script then fails the action, and no up-vote
    // follows.
    EXPECT_EQ(f.written(),
        (QStringList { QStringLiteral("action 0 running"),
            QStringLiteral("action 0 failed Mellowin's scripts aren't installed") }));
}

TEST(NotebookActions, RunThatCannotStartFailsAndStillVotes)
{
    Fixture f;
    // A file the system cannot execute, so the process fails to start.
    f.writeScript("\x7f"
                  "ELF garbage that no kernel runs");
    const PadNote note = f.post(R"([{"type":"do","label":"Dig","prompt":"find more"}])");
    f.actions->perform(note, 0, 10);
    const QStringList written = f.written();
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[0], QStringLiteral("action 0 running"));
    EXPECT_TRUE(written[1].startsWith(QStringLiteral("action 0 failed Couldn't start: "))) << written[1].toStdString();
    // The failure text carries the start error after the fixed prefix.
    EXPECT_GT(written[1].size(), QString(QStringLiteral("action 0 failed Couldn't start: ")).size());
    EXPECT_EQ(written[2], QStringLiteral("vote up action"));
}

TEST(NotebookActions, RunHandsTheRequestToTheScript)
{
    Fixture f;
    // The script writes its argument count and first argument, so the output shows how many
    // arguments came and what the request was.
    f.writeScript("#!/bin/sh\nprintf '%s' \"$#:$1\" > \"$(dirname \"$0\")/request.txt\"\n");
    const PadNote note = f.post(R"([{"type":"do","label":"Dig","prompt":"find \"more\" $HOME"}])");
    // The fractional .9 s does not appear in the request, whose time is given in whole seconds
    // with a Z suffix.
    f.actions->perform(note, 0, 1767323045.9);
    const QString out = f.scripts + QStringLiteral("/request.txt");
    // The script runs on its own, so the test waits until it has written the file.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(out).size() > 0; }));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray got = file.readAll();
    ASSERT_TRUE(got.startsWith("1:")) << "the request is the only argument";
    const QJsonObject request = QJsonDocument::fromJson(got.mid(2)).object();
    // The prompt's quotes and $HOME reach the script as written, not expanded by a shell.
    const QJsonObject expected { { QStringLiteral("at"), QStringLiteral("2026-01-02T03:04:05Z") },
        { QStringLiteral("call"), kCall }, { QStringLiteral("source"), QStringLiteral("action") },
        { QStringLiteral("text"), QStringLiteral("find \"more\" $HOME") },
        { QStringLiteral("label"), QStringLiteral("Dig") }, { QStringLiteral("note"), QStringLiteral("n") },
        { QStringLiteral("index"), 0 },
        { QStringLiteral("note_title"), QStringLiteral("Budget review moved to Thursday") } };
    EXPECT_EQ(request, expected);
    EXPECT_EQ(f.written(), (QStringList { QStringLiteral("action 0 running"), QStringLiteral("vote up action") }));
    // Once the run has started, the action cannot be performed again.
    EXPECT_FALSE(f.log->note(QStringLiteral("n"))->canPerform(0));
}

TEST(NotebookActions, RunWhoseScriptFailsStaysRunning)
{
    Fixture f;
    // The script records its pid, then exits with status 3.
    f.writeScript("#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid\"\nexit 3\n");
    const PadNote note = f.post(R"([{"type":"do","label":"Dig","prompt":"p"}])");
    f.actions->perform(note, 0, 10);
    ASSERT_TRUE(waitFor([&] { return f.scriptPid() > 0; }));
    // The child has ended; any hop to this thread is delivered.
    ASSERT_TRUE(waitFor([&] { return !TestTools::processAlive(f.scriptPid()); }));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A poll picks up anything the exit might have written; no failed record may appear.
    f.log->poll();
    EXPECT_EQ(f.written(), (QStringList { QStringLiteral("action 0 running"), QStringLiteral("vote up action") }));
    const PadNote now = *f.log->note(QStringLiteral("n"));
    EXPECT_FALSE(now.canPerform(0)) << "the prompt is not handed to the agent a second time";
    // Performing the still-running action again writes nothing more.
    f.actions->perform(now, 0, 20);
    EXPECT_EQ(f.written().size(), 2);
}

TEST(NotebookActions, RunWhoseAgentAlreadyAnsweredKeepsTheAnswer)
{
    Fixture f;
    // The agent side records its end, then the script exits non-zero.
    f.writeScript("#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid\"\n"
                  "printf '%s\\n' '{\"type\":\"action\",\"note\":\"n\",\"index\":0,\"state\":\"done\","
                  "\"text\":\"Found it\"}' >> \"$MELLOWIN_HOME/calls/call-1/notebook.jsonl\"\nexit 1\n");
    const PadNote note = f.post(R"([{"type":"do","label":"Dig","prompt":"p"}])");
    f.actions->perform(note, 0, 10);
    // The script reaches the notebook through a home variable in its environment, so its done line
    // can only appear if the child gets that variable. Three records means the log has read that
    // line.
    ASSERT_TRUE(waitFor([&] { return f.written().size() == 3; }));
    ASSERT_TRUE(waitFor([&] { return f.scriptPid() > 0 && !TestTools::processAlive(f.scriptPid()); }));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // After the non-zero exit the agent's done record stays the last word, and no failed record is
    // added.
    EXPECT_EQ(f.written(),
        (QStringList { QStringLiteral("action 0 running"), QStringLiteral("vote up action"),
            QStringLiteral("action 0 done Found it") }));
}

TEST(NotebookActions, HeardJoinsRecentLines)
{
    Fixture f;
    const PadNote note = f.post("[]");
    // The note starts unvoted, so a match can set a vote.
    ASSERT_FALSE(note.vote);
    // No single line holds enough of "Budget review moved to Thursday". Only the three lines
    // together match it, with "thursday" in lower case.
    f.actions->heard(QStringLiteral("so the budget"), 100);
    f.actions->heard(QStringLiteral("review moved"), 105);
    EXPECT_FALSE(f.log->note(QStringLiteral("n"))->vote) << "not yet enough of the title";
    f.actions->heard(QStringLiteral("to thursday"), 110);
    EXPECT_EQ(f.log->note(QStringLiteral("n"))->voteSource, QStringLiteral("read_aloud"))
        << "three lines 5 s apart are joined";

    // Once 115 arrives the line from 100 is gone and the three latest remain. By 140 only the new
    // line is left, every earlier one being 25 s old or more.
    f.actions->heard(QStringLiteral("and then"), 115);
    using S = NotebookActions::SpokenText;
    EXPECT_EQ(f.actions->recentSpeech(),
        (QList<S> { { QStringLiteral("review moved"), 105 }, { QStringLiteral("to thursday"), 110 },
            { QStringLiteral("and then"), 115 } }));
    f.actions->heard(QStringLiteral("alone"), 140);
    EXPECT_EQ(f.actions->recentSpeech(), (QList<S> { { QStringLiteral("alone"), 140 } }));
}
