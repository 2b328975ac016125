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

using namespace Qt::StringLiterals;

namespace {

const QString kCall = u"call-1"_s;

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
        if (withCall)
            home.write(u"calls/current"_s, kCall.toUtf8());
        scripts = home.root() + u"/bin"_s;
        QDir().mkpath(scripts);
        log = std::make_unique<NotebookLog>(home.mellowinHome());
        log->setScheduler([](int, std::function<void()>) {});
        actions = std::make_unique<NotebookActions>(*log, clipboard, opener, scripts);
    }

    // Posts a note through the notebook, as the agent would.
    PadNote post(const QByteArray &actionsJson, const QByteArray &extra = {})
    {
        const QByteArray line
            = R"({"type":"note","id":"n","title":"Budget review moved to Thursday","at":1000,"actions":)" + actionsJson
            + "}\n" + extra;
        const QString path = home.mellowinHome() + u"/calls/"_s + kCall + u"/notebook.jsonl"_s;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::Append));
        file.write(line);
        file.close();
        log->poll();
        return *log->note(u"n"_s);
    }

    // The records the program wrote, as "type state text" or "type vote source".
    QStringList written() const
    {
        QStringList out;
        const QByteArray all = home.read(u"calls/"_s + kCall + u"/notebook.jsonl"_s);
        for (const QByteArray &line : all.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const QString type = o.value(u"type"_s).toString();
            if (type == u"action"_s)
                out.append(u"action %1 %2 %3"_s.arg(o.value(u"index"_s).toInt())
                               .arg(o.value(u"state"_s).toString(), o.value(u"text"_s).toString())
                               .trimmed());
            else if (type == u"vote"_s)
                out.append(u"vote %1 %2"_s.arg(o.value(u"vote"_s).toString(), o.value(u"source"_s).toString()));
        }
        return out;
    }

    void writeScript(const QByteArray &content)
    {
        ASSERT_TRUE(TestTools::writeFile(scripts + u"/mellowin-ask"_s, content));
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
    return TestTools::waitFor(done, 3000);
}

} // namespace

TEST(NotebookActions, CopyCanBeRepeatedAndVotesOnce)
{
    Fixture f;
    PadNote note = f.post(R"([{"type":"copy","label":"Copy","text":"the text"}])");
    f.actions->perform(note, 0, 10);
    note = *f.log->note(u"n"_s);
    f.actions->perform(note, 0, 11);
    EXPECT_EQ(f.clipboard.texts, (QStringList { u"the text"_s, u"the text"_s }));
    EXPECT_EQ(f.written(), (QStringList { u"action 0 done Copied"_s, u"vote up action"_s, u"action 0 done Copied"_s }));
}

TEST(NotebookActions, WhatMayNotStartWritesNothing)
{
    Fixture f;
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
    f.actions->setMailto([](const QString &, const QString &, const QString &) { return std::optional<QUrl>(); });
    f.actions->perform(note, 0, 10);
    EXPECT_EQ(f.written(), QStringList { u"action 0 failed Couldn't open a draft"_s });
    EXPECT_TRUE(f.opener.opened.isEmpty());

    Fixture g;
    const PadNote other = g.post(R"([{"type":"email","label":"Mail","to":"a@b.c","subject":"Hi there"}])");
    g.actions->perform(other, 0, 10);
    ASSERT_EQ(g.opener.opened.size(), 1);
    EXPECT_EQ(g.opener.opened[0].toString(QUrl::FullyEncoded), u"mailto:a@b.c?subject=Hi%20there"_s);
    EXPECT_EQ(g.written(), (QStringList { u"action 0 done Draft opened"_s, u"vote up action"_s }));
}

TEST(NotebookActions, OpenTakesOnlyWebLinks)
{
    const char *refused[]
        = { "", "not a link", "file:///etc/passwd", "javascript:alert(1)", "ssh://host", "mailto:a@b.c", "https://" };
    for (const char *url : refused) {
        Fixture f;
        const PadNote note = f.post(QByteArray(R"([{"type":"open","label":"Open","url":")") + url + R"("}])");
        f.actions->perform(note, 0, 10);
        EXPECT_TRUE(f.opener.opened.isEmpty()) << url;
        EXPECT_EQ(f.written(), QStringList { u"action 0 failed Couldn't open the link"_s }) << url;
    }

    Fixture f;
    const PadNote note = f.post(R"([{"type":"open","label":"Open","url":"HTTPS://example.com/a?b=c"}])",
        R"({"type":"vote","note":"n","vote":"down","source":"thumb"})"
        "\n");
    f.actions->perform(note, 0, 10);
    ASSERT_EQ(f.opener.opened.size(), 1);
    EXPECT_EQ(f.opener.opened[0].host(), u"example.com"_s);
    EXPECT_EQ(f.written(), (QStringList { u"vote down thumb"_s, u"action 0 done Opened"_s })) << "a thumbs-down stays";
    EXPECT_EQ(f.log->note(u"n"_s)->vote, false);
}

TEST(NotebookActions, OpenerRefusesOtherSchemesWhoeverCallsIt)
{
    FakeOpener opener;
    EXPECT_FALSE(opener.openWebLink(QUrl(u"file:///etc/passwd"_s)));
    EXPECT_FALSE(opener.openWebLink(QUrl(u"mailto:a@b.c"_s)));
    EXPECT_FALSE(opener.openMailDraft(QUrl(u"https://example.com"_s)));
    EXPECT_TRUE(opener.openWebLink(QUrl(u"http://example.com"_s)));
    EXPECT_TRUE(opener.openMailDraft(QUrl(u"mailto:a@b.c"_s)));
    EXPECT_EQ(opener.opened.size(), 2);
}

TEST(NotebookActions, RunWithoutACallDoesNothing)
{
    Fixture f(false);
    PadNote note;
    note.id = u"n"_s;
    note.actions = { PadAction::run(u"D"_s, u"p"_s) };
    f.actions->perform(note, 0, 10);
    EXPECT_FALSE(QFileInfo::exists(f.home.mellowinHome() + u"/calls"_s));
}

TEST(NotebookActions, RunWithoutTheScriptFailsWithoutAVote)
{
    Fixture f;
    const PadNote note = f.post(R"([{"type":"do","label":"Dig","prompt":"find more"}])");
    f.actions->perform(note, 0, 10);
    EXPECT_EQ(
        f.written(), (QStringList { u"action 0 running"_s, u"action 0 failed Mellowin's scripts aren't installed"_s }));
}

TEST(NotebookActions, RunThatCannotStartFailsAndStillVotes)
{
    Fixture f;
    f.writeScript("\x7f"
                  "ELF garbage that no kernel runs");
    const PadNote note = f.post(R"([{"type":"do","label":"Dig","prompt":"find more"}])");
    f.actions->perform(note, 0, 10);
    const QStringList written = f.written();
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[0], u"action 0 running"_s);
    EXPECT_TRUE(written[1].startsWith(u"action 0 failed Couldn't start: "_s)) << written[1].toStdString();
    EXPECT_GT(written[1].size(), QString(u"action 0 failed Couldn't start: "_s).size());
    EXPECT_EQ(written[2], u"vote up action"_s);
}

TEST(NotebookActions, RunHandsTheRequestToTheScript)
{
    Fixture f;
    f.writeScript("#!/bin/sh\nprintf '%s' \"$#:$1\" > \"$(dirname \"$0\")/request.txt\"\n");
    const PadNote note = f.post(R"([{"type":"do","label":"Dig","prompt":"find \"more\" $HOME"}])");
    f.actions->perform(note, 0, 1767323045.9);
    const QString out = f.scripts + u"/request.txt"_s;
    ASSERT_TRUE(waitFor([&] { return QFileInfo(out).size() > 0; }));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray got = file.readAll();
    ASSERT_TRUE(got.startsWith("1:")) << "the request is the only argument";
    const QJsonObject request = QJsonDocument::fromJson(got.mid(2)).object();
    const QJsonObject expected { { u"at"_s, u"2026-01-02T03:04:05Z"_s }, { u"call"_s, kCall },
        { u"source"_s, u"action"_s }, { u"text"_s, u"find \"more\" $HOME"_s }, { u"label"_s, u"Dig"_s },
        { u"note"_s, u"n"_s }, { u"index"_s, 0 }, { u"note_title"_s, u"Budget review moved to Thursday"_s } };
    EXPECT_EQ(request, expected);
    EXPECT_EQ(f.written(), (QStringList { u"action 0 running"_s, u"vote up action"_s }));
    EXPECT_FALSE(f.log->note(u"n"_s)->canPerform(0));
}

TEST(NotebookActions, RunWhoseScriptFailsStaysRunning)
{
    Fixture f;
    f.writeScript("#!/bin/sh\n: > \"$(dirname \"$0\")/ran\"\nexit 3\n");
    const PadNote note = f.post(R"([{"type":"do","label":"Dig","prompt":"p"}])");
    f.actions->perform(note, 0, 10);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(f.scripts + u"/ran"_s); }));
    for (int i = 0; i < 10; ++i) // the child's end has been reaped and any hop to this thread delivered
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    f.log->poll();
    EXPECT_EQ(f.written(), (QStringList { u"action 0 running"_s, u"vote up action"_s }));
    const PadNote now = *f.log->note(u"n"_s);
    EXPECT_FALSE(now.canPerform(0)) << "the prompt is not handed to the agent a second time";
    f.actions->perform(now, 0, 20);
    EXPECT_EQ(f.written().size(), 2);
}

TEST(NotebookActions, RunWhoseAgentAlreadyAnsweredKeepsTheAnswer)
{
    Fixture f;
    // The agent side records its end, then the script exits non-zero.
    f.writeScript("#!/bin/sh\nprintf '%s\\n' '{\"type\":\"action\",\"note\":\"n\",\"index\":0,\"state\":\"done\","
                  "\"text\":\"Found it\"}' >> \"$MELLOWIN_HOME/calls/call-1/notebook.jsonl\"\nexit 1\n");
    const PadNote note = f.post(R"([{"type":"do","label":"Dig","prompt":"p"}])");
    f.actions->perform(note, 0, 10);
    ASSERT_TRUE(waitFor([&] { return f.written().size() == 3; }));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(f.written(), (QStringList { u"action 0 running"_s, u"vote up action"_s, u"action 0 done Found it"_s }));
}

TEST(NotebookActions, HeardJoinsRecentLines)
{
    Fixture f;
    const PadNote note = f.post("[]");
    ASSERT_FALSE(note.vote);
    f.actions->heard(u"so the budget"_s, 100);
    f.actions->heard(u"review moved"_s, 105);
    EXPECT_FALSE(f.log->note(u"n"_s)->vote) << "not yet enough of the title";
    f.actions->heard(u"to thursday"_s, 110);
    EXPECT_EQ(f.log->note(u"n"_s)->voteSource, u"read_aloud"_s) << "three lines 5 s apart are joined";

    f.actions->heard(u"and then"_s, 115);
    using S = NotebookActions::SpokenText;
    EXPECT_EQ(f.actions->recentSpeech(),
        (QList<S> { { u"review moved"_s, 105 }, { u"to thursday"_s, 110 }, { u"and then"_s, 115 } }));
    f.actions->heard(u"alone"_s, 140);
    EXPECT_EQ(f.actions->recentSpeech(), (QList<S> { { u"alone"_s, 140 } }));
}
