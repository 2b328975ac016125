#include "notebook/CardSharing.h"

#include "TempHome.h"
#include "TestTools.h"
#include "notebook/NotebookLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString kCall = u"6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"_s;

using TestTools::jsonLines;
using TestTools::waitFor;

// A notebook following a call the simulated host is in, with its tool installed in the home folder.
struct Fixture
{
    Fixture()
        : simDir("QUARN_SIM_DIR", home.root().toUtf8() + "/sim")
    {
        EXPECT_EQ(sim({ u"init"_s, u"--home"_s, home.mellowinHome(), u"--no-claude"_s }), 0);
        EXPECT_EQ(sim({ u"call-start"_s, u"--id"_s, kCall }), 0);
        home.write(u"calls/current"_s, kCall.toUtf8() + '\n');
        home.write(u"calls/"_s + kCall + u"/notebook.jsonl"_s,
            R"({"type":"note","id":"n.1","title":"Pricing","body":"Body text","at":1000,)"
            R"("links":[{"title":"Doc","url":"https://example.com/doc"}],"sources":["minutes"],)"
            R"("actions":[{"type":"copy","label":"Copy","text":"t"},{"type":"email","label":"Mail","to":"a@b"},)"
            R"({"type":"do","label":"Ask","prompt":"p"},{"type":"open","label":"Open","url":"https://x.org"}]})"
            "\n"
            R"({"type":"note","id":"opts","title":"Choose","body":"ignored","at":1000,)"
            R"("options":[{"name":"A","state":"chosen"},{"name":"B","cons":["slow"]}]})"
            "\n");
        log = std::make_unique<NotebookLog>(home.mellowinHome());
        log->setScheduler([](int, std::function<void()>) {});
        cli = home.mellowinHome() + u"/quarn/quarn"_s;
        sharing.setCliResolver([this](const QString &env) -> std::optional<QString> {
            return env == u"prod"_s ? std::optional<QString>(cli) : std::nullopt;
        });
        sharing.setTiming({ 0.4, 0.3, 0.2 });
    }

    int sim(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process.start(TestPaths::simBinary(), arguments);
        process.waitForFinished(10000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    PadNote note(const QString &id = u"n.1"_s) { return *log->note(id); }

    // Shares and waits for the outcome.
    void share(const PadNote &n, bool live = true, const QMap<QString, QString> &calls = { { u"prod"_s, kCall } })
    {
        sharing.share(n, *log, live, calls);
        ASSERT_TRUE(waitFor([&] { return sharing.sharing().isEmpty(); }));
    }

    QList<QJsonObject> shares() const { return jsonLines(home.root() + u"/sim/shares.ndjson"_s); }
    int shareInvocations() const
    {
        int n = 0;
        for (const QJsonObject &o : jsonLines(home.root() + u"/sim/invocations.ndjson"_s)) {
            const QString all = QJsonDocument(o).toJson(QJsonDocument::Compact);
            if (all.contains(u"\"cards\""_s))
                ++n;
        }
        return n;
    }

    TempHome home;
    ScopedEnv simDir;
    QString cli;
    std::unique_ptr<NotebookLog> log;
    CardSharing sharing;
};

} // namespace

TEST(CardSharing, CanShareOnlyTheFollowedLiveCall)
{
    Fixture f;
    EXPECT_TRUE(CardSharing::canShare(false, {}, *f.log));
    EXPECT_TRUE(CardSharing::canShare(true, { { u"prod"_s, u"other"_s }, { u"dev"_s, kCall } }, *f.log));
    EXPECT_FALSE(CardSharing::canShare(true, { { u"prod"_s, u"other"_s } }, *f.log));
}

TEST(CardSharing, PostsTheCardAndVotesUp)
{
    Fixture f;
    f.log->vote(f.note(), false, u"wrong"_s, u"thumb"_s, 5);
    f.share(f.note());
    EXPECT_EQ(f.note().share, PadShare::makePosted());
    EXPECT_EQ(f.note().vote, true) << "a share replaces a thumbs-down";
    EXPECT_EQ(f.note().voteSource, u"share"_s);

    const QList<QJsonObject> shares = f.shares();
    ASSERT_EQ(shares.size(), 1);
    EXPECT_EQ(shares[0].value(u"id"_s).toString(), u"mw-n1"_s);
    EXPECT_EQ(shares[0].value(u"via"_s).toString(), u"Quarn Mellowin"_s);
    EXPECT_EQ(shares[0].value(u"call"_s).toString(), kCall);
    const QJsonObject card = shares[0].value(u"card"_s).toObject();
    EXPECT_EQ(card.value(u"title"_s).toString(), u"Pricing"_s);
    EXPECT_EQ(card.value(u"body"_s).toString(), u"Body text"_s);
    const QJsonArray actions = card.value(u"actions"_s).toArray();
    ASSERT_EQ(actions.size(), 2) << "e-mail and follow-up actions are not shared";
    EXPECT_EQ(actions[0].toObject().value(u"kind"_s).toString(), u"copy"_s);
    EXPECT_EQ(actions[1].toObject().value(u"url"_s).toString(), u"https://x.org"_s);

    // Posted: a second press runs nothing.
    f.share(f.note());
    EXPECT_EQ(f.shareInvocations(), 1);
}

TEST(CardSharing, NoteWithOptionsSharesThemAsItsBody)
{
    Fixture f;
    f.share(f.note(u"opts"_s));
    const QList<QJsonObject> shares = f.shares();
    ASSERT_EQ(shares.size(), 1);
    EXPECT_EQ(shares[0].value(u"card"_s).toObject().value(u"body"_s).toString(),
        PadOption::markdown(f.note(u"opts"_s).options));
}

TEST(CardSharing, ToolFailuresBecomeShortReasons)
{
    struct Case
    {
        const char *failure;
        QString reason;
    };
    const Case cases[] = {
        { "share=unknown-command", u"this Quarn can't share cards yet"_s },
        { "share=403", u"sharing cards is off for this account"_s },
        { "share=410", u"not on a call"_s },
        { "share=not-running", u"Quarn isn't running"_s },
    };
    for (const Case &c : cases) {
        Fixture f;
        ASSERT_EQ(f.sim({ u"fail"_s, QString::fromUtf8(c.failure) }), 0);
        f.share(f.note());
        EXPECT_EQ(f.note().share, PadShare::makeFailed(c.reason)) << c.failure;
        EXPECT_FALSE(f.note().vote) << c.failure;
    }
}

TEST(CardSharing, FailedShareCanBeRetried)
{
    Fixture f;
    ASSERT_EQ(f.sim({ u"fail"_s, u"share=403"_s }), 0);
    f.share(f.note());
    ASSERT_TRUE(f.note().share && !f.note().share->posted);
    ASSERT_EQ(f.sim({ u"fail"_s, u"share=none"_s }), 0);
    f.share(f.note());
    EXPECT_EQ(f.note().share, PadShare::makePosted());
    EXPECT_EQ(f.shareInvocations(), 2);
}

TEST(CardSharing, HangingToolIsStoppedAndTimesOut)
{
    Fixture f;
    ASSERT_EQ(f.sim({ u"fail"_s, u"share=hang"_s }), 0);
    QElapsedTimer clock;
    clock.start();
    f.share(f.note());
    EXPECT_EQ(f.note().share, PadShare::makeFailed(u"Quarn didn't answer"_s));
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST(CardSharing, ToolIgnoringTermOrLeavingAHelperDoesNotBlock)
{
    TempHome home;
    const QString dir = home.root();
    const auto script = [&](const char *name, const QByteArray &body) {
        const QString path = dir + u'/' + QString::fromUtf8(name);
        TestTools::writeFile(path, "#!/bin/sh\n" + body);
        return path;
    };
    const CardSharing::Timing timing { 0.3, 0.3, 0.2 };

    QElapsedTimer clock;
    clock.start();
    const QString stubborn = script("stubborn", "trap '' TERM\ncat >/dev/null\nwhile :; do sleep 0.05; done\n");
    EXPECT_EQ(CardSharing::run(u"{}"_s, u"mw-x"_s, u"c"_s, stubborn, timing), u"Quarn didn't answer"_s);
    EXPECT_LT(clock.elapsed(), 2500);

    clock.restart();
    // A helper left holding the output after the tool answered is kept and not waited for.
    const QString helper = script("helper", "cat >/dev/null\nsleep 3 &\necho posted\nexit 0\n");
    EXPECT_EQ(CardSharing::run(u"{}"_s, u"mw-x"_s, u"c"_s, helper, timing), std::nullopt);
    EXPECT_LT(clock.elapsed(), 1500);

    // Posted, but only once the limit had passed (its output was still held open by a helper of another
    // session, so no signal reached anything): timed out all the same.
    const CardSharing::Timing late { 0.3, 0.3, 1.0 };
    const QString slow = script("slow",
        "cat >/dev/null\nsetsid sh -c ': > \"$0.moved\"; sleep 0.6' \"$0\" &\n"
        "while [ ! -e \"$0.moved\" ]; do sleep 0.01; done\necho posted\nexit 0\n");
    clock.restart();
    EXPECT_EQ(CardSharing::run(u"{}"_s, u"mw-x"_s, u"c"_s, slow, late), u"Quarn didn't answer"_s);
    EXPECT_GE(clock.elapsed(), 300);

    const QString failing = script("failing", "cat >/dev/null\necho 'Error: 404: no such card' >&2\nexit 2\n");
    EXPECT_EQ(CardSharing::run(u"{}"_s, u"mw-x"_s, u"c"_s, failing, timing), u"no such card"_s);

    EXPECT_EQ(
        CardSharing::run(u"{}"_s, u"mw-x"_s, u"c"_s, dir + u"/missing"_s, timing), u"the Quarn CLI didn't start"_s);
}

TEST(CardSharing, DoublePressRunsOneCommand)
{
    Fixture f;
    f.sharing.share(f.note(), *f.log, true, { { u"prod"_s, kCall } });
    EXPECT_EQ(f.sharing.sharing(), QSet<QString> { u"n.1"_s });
    f.sharing.share(f.note(), *f.log, true, { { u"prod"_s, kCall } });
    ASSERT_TRUE(waitFor([&] { return f.sharing.sharing().isEmpty(); }));
    EXPECT_EQ(f.shareInvocations(), 1);
    EXPECT_EQ(f.note().share, PadShare::makePosted());
}

TEST(CardSharing, PreviewPostsAtOnceWithoutAProcess)
{
    Fixture f;
    f.sharing.share(f.note(), *f.log, false, {});
    EXPECT_EQ(f.note().share, PadShare::makePosted());
    EXPECT_EQ(f.note().voteSource, u"share"_s);
    EXPECT_EQ(f.shareInvocations(), 0);
}

TEST(CardSharing, ShareNeedsALiveCallAndAUsableTool)
{
    Fixture f;
    f.share(f.note(), true, { { u"prod"_s, u"some-other-call"_s } });
    EXPECT_EQ(f.note().share, PadShare::makeFailed(u"not on a call"_s));
    f.share(f.note(), true, { { u"staging"_s, kCall } });
    EXPECT_EQ(f.note().share, PadShare::makeFailed(u"no Quarn CLI found"_s));
    EXPECT_EQ(f.shareInvocations(), 0);
}

TEST(CardSharing, OutcomeIsNotWrittenIntoAnotherCall)
{
    Fixture f;
    ASSERT_EQ(f.sim({ u"fail"_s, u"share=hang"_s }), 0);
    f.sharing.share(f.note(), *f.log, true, { { u"prod"_s, kCall } });
    f.log->setPinned(u"elsewhere"_s);
    f.log->poll();
    ASSERT_TRUE(waitFor([&] { return f.sharing.sharing().isEmpty(); }));
    EXPECT_FALSE(QFileInfo::exists(f.home.mellowinHome() + u"/calls/elsewhere"_s));
}
