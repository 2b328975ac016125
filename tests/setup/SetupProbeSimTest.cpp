// The probe against the simulated host and claude, in a private home with a
// host process and socket of its own.
#include "setup/SetupChecks.h"

#include "core/MellowinConfig.h"
#include "core/ProgramEnvironment.h"
#include "core/QuarnCLI.h"
#include "core/QuarnHost.h"
#include "setup/HostProcess.h"

#include "TempHome.h"
#include "TestTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using State = SetupRow::State;
using Fix = SetupRow::Fix;

// Each test points the simulator at the private home, with a random process name and a socket of
// its own. The ScopedEnv entries in m_env restore the environment when the fixture is destroyed,
// after TearDown has run.
class SetupProbeSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetupChecks::setSimulationForTesting(QString());
        m_env.emplace_back("QUARN_SIM_DIR", (home.root() + "/sim").toUtf8());
        m_env.emplace_back("QUARN_SIM_PACE_MS", "10");
        m_env.emplace_back("QUARN_SIM_PROCESS_NAME", processName.toUtf8());
        m_env.emplace_back("QUARN_SIM_SOCKET", socket.toUtf8());
        m_env.emplace_back("MELLOWIN_WIKI", (home.root() + "/wiki").toUtf8());
        m_env.emplace_back("XDG_DATA_HOME", (home.root() + "/data").toUtf8());
        // Only the test's own tools folder (and the user's tool folders below the
        // private home).
        m_env.emplace_back("PATH", tools().toUtf8());
        QDir().mkpath(tools());
        ProgramEnvironment::reset("PATH");
        // The prod variant is copied and pointed at this test's process name and socket, so the
        // checks talk only to the simulated host.
        QuarnHost host = *QuarnHost::byEnv("prod");
        host.processName = processName;
        host.socket = socket;
        QuarnHost::setCurrentForTesting(host);
    }
    void TearDown() override
    {
        // The host is taken down even if the test already did so, and the driver's exit code is
        // ignored here.
        driver({ "host", "down" });
        QuarnHost::setCurrentForTesting(std::nullopt);
        SetupChecks::setSimulationForTesting(std::nullopt);
    }

    QString tools() const { return home.root() + "/tools"; }
    // driver runs the simulator binary with the given arguments, waits up to 10 s and returns its
    // exit code.
    int driver(const QStringList &args)
    {
        QProcess p;
        p.start(TestPaths::simBinary(), args);
        p.waitForFinished(10000);
        return p.exitCode();
    }
    // init sets up a host under the home's mellowin folder and waits until a process with the
    // test's name is running. Extra flags such as --fresh are passed on to the simulator.
    void init(const QStringList &extra = {})
    {
        ASSERT_EQ(driver(QStringList { "init", "--home", home.mellowinHome() } + extra), 0);
        ASSERT_TRUE(TestTools::waitFor([&] { return HostProcess::running(processName); }));
    }
    void hostDown()
    {
        driver({ "host", "down" });
        ASSERT_TRUE(TestTools::waitFor([&] { return !HostProcess::running(processName); }));
    }
    // row looks a row up by id. If the row is missing, the test fails and a static default row is
    // returned, so the returned reference stays valid.
    static const SetupRow &row(const QList<SetupRow> &rows, const char *id)
    {
        const SetupRow *found = findRow(rows, QString::fromLatin1(id));
        EXPECT_TRUE(found) << id;
        static const SetupRow none;
        return found ? *found : none;
    }

    TempHome home;
    // A fresh random name of eight hex digits per test, so the process lookups match this test's
    // host only.
    const QString processName = QStringLiteral("Qs%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
    const QString socket = home.root() + "/quarn.sock";

private:
    std::list<ScopedEnv> m_env;
};

TEST_F(SetupProbeSimTest, HostToolRow)
{
    // No host tool anywhere.
    QList<SetupRow> rows = SetupChecks::check();
    EXPECT_EQ(row(rows, "cli").state, State::missing);
    EXPECT_EQ(row(rows, "cli").detail, "No `quarn` command on this computer.");
    // Without the tool, the model row warns and offers nothing to run.
    EXPECT_EQ(row(rows, "cli").fix, Fix::run("Install", "installCLI"));
    EXPECT_EQ(row(rows, "model").state, State::warn);
    EXPECT_TRUE(row(rows, "model").fix.isNone());

    // Not asked yet: Allow.
    init({ "--fresh" });
    rows = SetupChecks::check();
    EXPECT_EQ(row(rows, "cli").fix, Fix::run("Allow", "auth"));
    // No answer is recorded before the host has been asked.
    EXPECT_FALSE(QuarnCLI::answer());

    // Asked and answered: connected; the answer is recorded only when it changes.
    QuarnCLI::record(QStringLiteral("denied"));
    // Recording denied first shows that a pass records allowed once the host accepts.
    rows = SetupChecks::check();
    EXPECT_EQ(row(rows, "cli").state, State::ok);
    EXPECT_EQ(row(rows, "cli").detail, "Connected to Quarn.");
    EXPECT_EQ(QuarnCLI::answer(), "allowed");
    // With the tool connected, the model row offers the download.
    EXPECT_EQ(row(rows, "model").fix, Fix::run("Download", "model"));

    // The host refuses the tool.
    driver({ "fail", "auth=unauthorized" });
    rows = SetupChecks::check();
    EXPECT_EQ(row(rows, "cli").detail, "Quarn refused the CLI. Was Deny clicked?");
    EXPECT_EQ(row(rows, "cli").fix.url, "quarn://preferences/integrations");
    EXPECT_EQ(QuarnCLI::answer(), "denied");

    // Another failure: its first 120 characters.
    driver({ "fail", "auth=" + QString(300, 'x') });
    rows = SetupChecks::check();
    // The detail is the error text after an Error: prefix, cut to 120 characters.
    EXPECT_EQ(row(rows, "cli").detail, ("Error: " + QString(300, 'x')).left(120));
    EXPECT_EQ(row(rows, "cli").help, "Check that Quarn is signed in and its CLI Server is on.");

    // A reply that never comes: waiting for the alert, nothing recorded.
    driver({ "fail", "auth=hang" });
    rows = SetupChecks::check();
    EXPECT_EQ(row(rows, "cli").detail, "Quarn is waiting for you to answer its “Authorize Quarn CLI” alert.");
    EXPECT_EQ(QuarnCLI::answer(), "denied");
    // clear removes the injected failures for the rest of the test.
    driver({ "fail", "clear" });

    // No socket: the CLI server is off.
    QuarnCLI::record(QStringLiteral("allowed"));
    QFile::remove(socket);
    rows = SetupChecks::check();
    EXPECT_EQ(row(rows, "cli").detail, "Quarn's CLI Server is off. Was Deny clicked?");
    EXPECT_EQ(row(rows, "cli").fix, Fix::open("Open Integrations", "quarn://preferences/integrations"));

    // The host not running, the tool allowed.
    hostDown();
    rows = SetupChecks::check();
    EXPECT_EQ(row(rows, "cli").state, State::ok);
    // A stopped host with an allowed answer is still ok, and the detail names the host's process
    // name.
    EXPECT_EQ(row(rows, "cli").detail, "Installed and allowed. " + processName + " isn't running right now.");
    // With the answer cleared, there is nothing to go on, so the row offers to open the host
    // application.
    QuarnCLI::record(std::nullopt);
    rows = SetupChecks::check();
    EXPECT_EQ(row(rows, "cli").fix, Fix::open("Open " + processName, "quarn://"));
}

TEST_F(SetupProbeSimTest, ModelFolder)
{
    init();
    const QString folder = home.root() + "/data/Quarn/Transcription Models";
    // The text file is ignored; the ggml- prefix and the .bin suffix are stripped to give the
    // model's name.
    TestTools::writeFile(folder + "/notes.txt", "x", false);
    TestTools::writeFile(folder + "/ggml-large-v3.bin", "x", false);
    QList<SetupRow> rows = SetupChecks::check();
    EXPECT_EQ(row(rows, "model").state, State::ok);
    EXPECT_EQ(row(rows, "model").detail, "large-v3");

    // The simulated download leaves a model the next pass finds.
    QFile::remove(folder + "/ggml-large-v3.bin");
    EXPECT_EQ(row(SetupChecks::check(), "model").state, State::warn);
    QProcess download;
    // If no CLI path is found, the download is started on /missing, so the wait fails instead of
    // running something else.
    download.start(QuarnHost::cliPath("quarn").value_or("/missing"),
        { "capture", "model", "download", "parakeet", "--wait", "--format", "json" });
    ASSERT_TRUE(download.waitForFinished(10000));
    // The detail is the name that was passed to the download.
    EXPECT_EQ(row(SetupChecks::check(), "model").detail, "parakeet");
}

TEST_F(SetupProbeSimTest, ClaudeRow)
{
    init();
    QList<SetupRow> rows = SetupChecks::check();
    EXPECT_EQ(row(rows, "claude").state, State::ok);
    EXPECT_EQ(row(rows, "claude").detail, "Version 2.1.0, signed in.");

    // signed-out makes the simulated claude report that it is not signed in, so the row offers to
    // copy the login command.
    driver({ "fail", "claude-auth=signed-out" });
    rows = SetupChecks::check();
    EXPECT_EQ(row(rows, "claude").state, State::missing);
    EXPECT_EQ(row(rows, "claude").detail, "Claude Code 2.1.0 is installed but not signed in.");
    EXPECT_EQ(row(rows, "claude").fix, Fix::copy("Copy", "claude auth login"));

    // Removing the binary from the home's local bin leaves no claude on the narrowed PATH.
    QFile::remove(home.home() + "/.local/bin/claude");
    rows = SetupChecks::check();
    EXPECT_EQ(row(rows, "claude").detail, "No `claude` command on this computer.");
    EXPECT_EQ(row(rows, "claude").fix.kind, Fix::Kind::open);
    EXPECT_TRUE(row(rows, "claude").alt.isNone());

    // A stub npm on PATH makes the row offer to run the install, with a copy of the same command
    // as the alternative.
    TestTools::writeFile(tools() + "/npm", "#!/bin/sh\nexit 0\n");
    rows = SetupChecks::check();
    EXPECT_EQ(row(rows, "claude").fix, Fix::run("npm install", "brewClaude"));
    EXPECT_EQ(row(rows, "claude").alt, Fix::copy("Copy", "npm install -g @anthropic-ai/claude-code"));
}

TEST_F(SetupProbeSimTest, ClaudeSignedInWithoutAVersion)
{
    // The stub claude reports loggedIn but prints no version, so the version in the detail is left
    // empty.
    TestTools::writeFile(tools() + "/claude", "#!/bin/sh\n[ \"$1\" = auth ] && echo '{\"loggedIn\":true}'\nexit 0\n");
    EXPECT_EQ(row(SetupChecks::check(), "claude").detail, "Version , signed in.");
}

// A claude that prints without end: each of its runs is stopped at the output limit, well before its 15 s
// time-out, so the pass ends; none of them is left running.
TEST_F(SetupProbeSimTest, ClaudePrintingWithoutEndEndsThePass)
{
    const QString pids = home.root() + "/claude-pids";
    // Each run appends its shell's pid and then execs, so the pid recorded is that of the yes
    // process.
    TestTools::writeFile(tools() + "/claude", "#!/bin/sh\necho $$ >> '" + pids.toUtf8() + "'\nexec yes\n");
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(row(SetupChecks::check(), "claude").state, State::missing);
    EXPECT_LT(clock.elapsed(), 15000);
    QFile file(pids);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> started = file.readAll().trimmed().split('\n');
    EXPECT_EQ(started.size(), 2); // its version and whether it is signed in
    for (const QByteArray &pid : started)
        EXPECT_FALSE(TestTools::processAlive(pid.toLongLong())) << pid.constData();
}

TEST_F(SetupProbeSimTest, ProjectRow)
{
    // Each call runs a full check and returns the project row.
    const auto project = [&] { return row(SetupChecks::check(), "project"); };
    SetupRow r = project();
    EXPECT_EQ(r.state, State::warn);
    EXPECT_EQ(r.detail, "Using Mellowin's own folder until you choose one.");

    // The home folder itself counts as missing, and Choose is the only action.
    MellowinConfig::set("project", QJsonValue(home.home()));
    r = project();
    EXPECT_EQ(r.state, State::missing);
    EXPECT_EQ(r.fix, Fix::chooseFolder("Choose…"));
    EXPECT_TRUE(r.alt.isNone());

    const QString code = home.home() + "/Code";
    QDir().mkpath(code);
    MellowinConfig::set("project", QJsonValue(code));
    // An empty .claude.json lists no trusted folders, so Code needs trust.
    TestTools::writeFile(home.home() + "/.claude.json", "{}", false);
    r = project();
    EXPECT_EQ(r.state, State::warn);
    EXPECT_EQ(r.detail, "~/Code: Claude Code needs to trust this folder.");
    EXPECT_EQ(r.fix, Fix::run("Trust", "trust"));
    // runFix returns an error message or nothing; nothing here means trust succeeded.
    EXPECT_FALSE(SetupChecks::runFix("trust"));
    r = project();
    EXPECT_EQ(r.state, State::ok);
    EXPECT_EQ(r.detail, "~/Code");
    // Once the folder is trusted, Choose moves to the alternative action.
    EXPECT_EQ(r.alt, Fix::chooseFolder("Choose…"));
}

TEST_F(SetupProbeSimTest, WikiIsMadeOrReportedAndTheProfileFilled)
{
    // git is linked into the narrowed PATH so the wiki script and the commits can find it.
    ASSERT_TRUE(QFile::link("/usr/bin/git", tools() + "/git"));
    // The user's own git identity, which the private home lacks.
    ScopedEnv author("GIT_AUTHOR_NAME", "Sam"), authorMail("GIT_AUTHOR_EMAIL", "sam@example.com");
    ScopedEnv committer("GIT_COMMITTER_NAME", "Sam"), committerMail("GIT_COMMITTER_EMAIL", "sam@example.com");
    init();
    // With the wiki step made to fail, the wiki appears as a sixth row, optional, with the
    // script's message as help.
    driver({ "fail", "wiki=quiet" });
    QList<SetupRow> rows = SetupChecks::check();
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows.last().id, "wiki");
    EXPECT_EQ(rows.last().state, State::missing);
    EXPECT_FALSE(rows.last().required);
    EXPECT_EQ(rows.last().help, "init-wiki.sh: nothing to write with");

    driver({ "fail", "clear" });
    rows = SetupChecks::check();
    // With the failure cleared, the wiki is made and its row is no longer listed.
    EXPECT_EQ(rows.size(), 5);
    const QString wiki = home.root() + "/wiki";
    ASSERT_TRUE(QFile::exists(wiki + "/AGENTS.md"));
    // What the script made is for the user alone.
    for (const QString &made : { wiki, wiki + "/people", wiki + "/AGENTS.md" }) {
        struct stat info;
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &info), 0);
        // No group or other permission bits are set.
        EXPECT_EQ(info.st_mode & 077, 0u) << made.toStdString();
    }
    QFile page(wiki + "/me.md");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    // Production fills its placeholder, staging follows it; nobody is signed in
    // to dev.
    EXPECT_TRUE(text.contains("| Production | 4242 | sam@example.com | CLI `quarn` |\n"
                              "| Staging | 5151 | sam@staging.example.com | CLI `quarn-staging` |\n"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("quarn-dev"));
    EXPECT_FALSE(text.contains("<this machine>"));
    // The company line comes from the work mail domain of the filled rows.
    EXPECT_TRUE(text.contains("- Works at Example (example.com)."));

    QProcess log;
    log.start(tools() + "/git", { "-C", wiki, "log", "--format=%s" });
    ASSERT_TRUE(log.waitForFinished(10000));
    const QStringList subjects = QString::fromUtf8(log.readAllStandardOutput()).trimmed().split('\n');
    // Three commits, newest first: the defaults, then the accounts, then one more before them.
    ASSERT_EQ(subjects.size(), 3) << subjects.join('|').toStdString();
    EXPECT_TRUE(subjects.at(0).endsWith("] setup | me.md defaults"));
    EXPECT_TRUE(subjects.at(1).endsWith("] setup | me.md accounts"));

    // A second pass changes nothing.
    SetupChecks::check();
    log.start(tools() + "/git", { "-C", wiki, "rev-list", "--count", "HEAD" });
    ASSERT_TRUE(log.waitForFinished(10000));
    // Still three commits, because the filled page leaves nothing to commit.
    EXPECT_EQ(log.readAllStandardOutput().trimmed(), "3");
}

} // namespace

TEST_F(SetupProbeSimTest, AHostThatQuitsWhileAskedIsNoRefusal)
{
    init();
    ASSERT_EQ(QuarnCLI::answer(), "allowed");
    // The host tool's reply comes after the host went down: it cannot connect any more.
    const QString real = home.root() + "/real/quarn";
    QDir().mkpath(home.root() + "/real");
    ASSERT_TRUE(QFile::link(TestPaths::simBinary(), real));
    // The CLI in the home is replaced by a script that takes the host down and then execs the
    // simulator through the link, so the reply comes after the host is gone.
    const QString cli = home.mellowinHome() + "/quarn/quarn";
    QFile::remove(cli);
    TestTools::writeFile(cli,
        "#!/bin/sh\n'" + TestPaths::simBinary().toUtf8() + "' host down >/dev/null 2>&1\nexec '" + real.toUtf8()
            + "' \"$@\"\n");

    const QList<SetupRow> rows = SetupChecks::check();
    // The lost connection counts as a stopped host, not a refusal, and allowed stays recorded.
    EXPECT_EQ(row(rows, "cli").state, State::ok);
    EXPECT_EQ(row(rows, "cli").detail, "Installed and allowed. " + processName + " isn't running right now.");
    EXPECT_EQ(QuarnCLI::answer(), "allowed");

    // The same for the question the Allow button asks.
    init();
    // init has started the host again; the auth run goes through the same wrapper and returns no
    // error.
    EXPECT_EQ(SetupChecks::runFix("auth"), std::nullopt);
    EXPECT_EQ(QuarnCLI::answer(), "allowed");
}

TEST(HostProcess, AnEndedProcessNotYetReapedIsNotRunning)
{
    // PR_SET_NAME keeps at most 15 bytes; Qz plus up to eight hex digits fits within that.
    const QByteArray name = "Qz" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
    int ready[2];
    // The child blocks on this pipe, and O_CLOEXEC keeps both ends out of any program started
    // later.
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // In the child: set the name the lookup searches for, close the write end so end-of-file
    // arrives once the parent closes its own, and read until then.
    if (child == 0) {
        ::prctl(PR_SET_NAME, name.constData(), 0, 0, 0);
        char go = 0;
        ::close(ready[1]);
        // Runs until the test closes its end of the pipe.
        while (::read(ready[0], &go, 1) > 0) { }
        ::_exit(0);
    }
    ::close(ready[0]);
    // The named child is found while it runs.
    EXPECT_TRUE(TestTools::waitFor([&] { return HostProcess::running(QString::fromLatin1(name)); }));
    ::close(ready[1]);
    // Ended, and left unreaped until checked.
    EXPECT_TRUE(TestTools::waitFor([&] { return !TestTools::processAlive(child); }));
    // The child has ended but is still unreaped here, and running reports it as not running.
    EXPECT_FALSE(HostProcess::running(QString::fromLatin1(name)));
    int status = 0;
    // The child is reaped last, which also shows nothing reaped it before this point.
    EXPECT_EQ(::waitpid(child, &status, 0), child);
}
