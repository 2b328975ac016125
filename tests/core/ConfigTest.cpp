/*
 * Tests MellowinConfig, the JSON settings file under the temporary home, together with AgentModel,
 * which is chosen by the "model" key, the WarmAgentRestart handler and the trust given to the
 * default workspace. Each test gets a fresh TempHome, and the fixture clears the restart handler
 * afterwards. The cases cover reading without a file, rewriting with sorted keys while keeping the
 * others, and moving a malformed or unusable file aside as config.json.bad-*. They also check that
 * each kind of unusable file warns once, that concurrent writers lose no key, and which project
 * paths are accepted. The last cases cover shortening paths with a tilde and changing the model,
 * which writes the file and asks for a restart away from the main thread.
 */
#include "core/MellowinConfig.h"

#include "LogCapture.h"
#include "TempHome.h"
#include "TestTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

namespace {

class ConfigTest : public ::testing::Test
{
protected:
    TempHome home;

    // Handlers capture locals of the test by reference, so a restart that runs later on a pool
    // thread must not find a stale one.
    void TearDown() override { WarmAgentRestart::setHandler(nullptr); }

    QByteArray config() const { return home.read("config.json"); }
    QJsonObject configObject() const { return QJsonDocument::fromJson(config()).object(); }
    // This is the file ClaudeTrust edits when the workspace is trusted.
    void writeClaude(const QByteArray &json) const
    {
        QFile file(home.home() + "/.claude.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    QByteArray readClaude() const
    {
        QFile file(home.home() + "/.claude.json");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

// Without a config file every reader falls back to a default: an empty object, sonnet, and a
// workspace folder that gets created, while the config file itself stays unwritten.
TEST_F(ConfigTest, DefaultsWithoutAFile)
{
    EXPECT_EQ(MellowinConfig::url(), home.mellowinHome() + "/config.json");
    EXPECT_TRUE(MellowinConfig::read().isEmpty());
    EXPECT_EQ(AgentModel::current(), AgentModel::sonnet);
    EXPECT_FALSE(MellowinConfig::projectIsChosen());
    EXPECT_EQ(MellowinConfig::project(), home.mellowinHome() + "/workspace");
    EXPECT_TRUE(QFileInfo(home.mellowinHome() + "/workspace").isDir());
    EXPECT_FALSE(QFileInfo::exists(MellowinConfig::url()));
    EXPECT_EQ(readClaude(), "<missing>"); // no answer from Claude Code: nothing trusted
}

TEST_F(ConfigTest, SetKeepsOtherKeysAndSortsThem)
{
    // Only "project" is present, so after set the file must list "model" before it and keep its
    // value.
    home.write("config.json", R"({"project": "/srv/p"})");
    MellowinConfig::set("model", QJsonValue("opus"));
    const QByteArray text = config();
    EXPECT_LT(text.indexOf("\"model\""), text.indexOf("\"project\""));
    EXPECT_TRUE(text.contains("\n")); // one key per line
    EXPECT_EQ(configObject().value("project").toString(), "/srv/p");
    EXPECT_EQ(AgentModel::current(), AgentModel::opus);

    // Passing nullopt removes the key, and the model falls back to sonnet.
    MellowinConfig::set("model", std::nullopt);
    EXPECT_FALSE(configObject().contains("model"));
    EXPECT_EQ(AgentModel::current(), AgentModel::sonnet);
}

TEST_F(ConfigTest, RemovingAnAbsentKeyStillRewrites)
{
    // The input is compact and unsorted. Even with nothing to remove, the output is
    // QJsonDocument's indented form with a, b and setupCompleted in order.
    home.write("config.json", R"({"setupCompleted":true,"b":1,"a":2})");
    MellowinConfig::set("missing", std::nullopt);
    EXPECT_EQ(config(), QJsonDocument(QJsonObject { { "a", 2 }, { "b", 1 }, { "setupCompleted", true } }).toJson());
}

TEST_F(ConfigTest, SetCreatesTheFolder)
{
    QDir(home.mellowinHome()).removeRecursively();
    MellowinConfig::set("setupCompleted", QJsonValue(true));
    EXPECT_TRUE(configObject().value("setupCompleted").toBool());
}

TEST_F(ConfigTest, ModelValues)
{
    // Only the exact lowercase raw values match. A capitalised name, an unknown name, a number, a
    // non-object top level or broken JSON all give sonnet.
    const struct
    {
        QByteArray json;
        AgentModel expected;
    } cases[] = {
        { R"({"model":"haiku"})", AgentModel::haiku },
        { R"({"model":"opus"})", AgentModel::opus },
        { R"({"model":"Opus"})", AgentModel::sonnet },
        { R"({"model":"gpt"})", AgentModel::sonnet },
        { R"({"model":3})", AgentModel::sonnet },
        { R"(["opus"])", AgentModel::sonnet },
        { "{broken", AgentModel::sonnet },
    };
    for (const auto &c : cases) {
        home.write("config.json", c.json);
        EXPECT_EQ(AgentModel::current(), c.expected) << c.json.constData();
    }
    ASSERT_EQ(AgentModel::allCases.size(), 3u);
    EXPECT_EQ(AgentModel::allCases[0].rawValue(), "opus");
    EXPECT_EQ(AgentModel::allCases[2].label(), "Haiku");
    EXPECT_EQ(AgentModel::fromRawValue("sonnet"), AgentModel::sonnet);
    EXPECT_FALSE(AgentModel::fromRawValue("Sonnet"));
}

TEST_F(ConfigTest, MalformedFileIsKeptAside)
{
    // The truncated text cannot be merged, so set writes an object holding only the new key and
    // keeps the old text under a config.json.bad-* name.
    home.write("config.json", "{\"project\": \"/srv/p\",");
    MellowinConfig::set("model", QJsonValue("haiku"));
    EXPECT_EQ(configObject(), QJsonObject({ { "model", "haiku" } }));
    const QStringList aside = QDir(home.mellowinHome()).entryList({ "config.json.bad-*" }, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(home.read(aside.first()), "{\"project\": \"/srv/p\",");

    // A top level that is not an object is kept aside too, beside the first copy.
    home.write("config.json", "[1,2]");
    MellowinConfig::set("model", QJsonValue("opus"));
    const QStringList both = QDir(home.mellowinHome()).entryList({ "config.json.bad-*" }, QDir::Files);
    ASSERT_EQ(both.size(), 2);
    QStringList contents;
    for (const QString &name : both)
        contents << QString::fromUtf8(home.read(name));
    EXPECT_TRUE(contents.contains("[1,2]"));
    EXPECT_TRUE(contents.contains("{\"project\": \"/srv/p\","));
}

TEST_F(ConfigTest, UnusableFileWarnsOnceWithItsPath)
{
    const QString path = MellowinConfig::url();
    const auto makeFifo = [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); };
    const auto makeFolder = [&] { ASSERT_TRUE(QDir().mkpath(path)); };
    struct Case
    {
        const char *name;
        std::function<void()> make;
        QString says;
    };
    // Three kinds of file give the same reason and two give their own. The 2 MiB of padding is
    // expected to be past the size limit.
    const Case cases[] = {
        { "FIFO", makeFifo, "not a regular file" },
        { "folder", makeFolder, "not a regular file" },
        { "not JSON", [&] { home.write("config.json", "{\"quarnCLI\": "); }, "not JSON" },
        { "not an object", [&] { home.write("config.json", "[\"allowed\"]"); }, "not a JSON object" },
        { "too large", [&] { home.write("config.json", QByteArray(2 * 1024 * 1024, ' ') + "{}"); }, "too large" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        // Created after the bad file is made, so only warnings from the three reads below are
        // counted.
        LogCapture log("app.quarn.mellowin.app");
        // Opening a FIFO for reading can block while no writer is present, so each call is wrapped
        // in TestTools::returnsBesideFifo.
        ASSERT_TRUE(TestTools::returnsBesideFifo(path, [] {
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(MellowinConfig::read().isEmpty());
        }));
        ASSERT_EQ(log.taken().size(), 1) << log.taken().join('\n').toStdString();
        EXPECT_TRUE(log.taken().first().contains(path));
        EXPECT_TRUE(log.taken().first().contains(c.says)) << log.taken().first().toStdString();

        // Writing keeps the unusable file aside, whatever it is, and the new file reads without a warning.
        ASSERT_TRUE(TestTools::returnsBesideFifo(path, [] { MellowinConfig::set("model", QJsonValue("opus")); }));
        EXPECT_EQ(configObject(), QJsonObject({ { "model", "opus" } }));
        EXPECT_EQ(AgentModel::current(), AgentModel::opus);
        const QStringList aside
            = QDir(home.mellowinHome()).entryList({ "config.json.bad-*" }, QDir::AllEntries | QDir::System);
        EXPECT_EQ(aside.size(), 1);
        for (const QString &name : aside)
            std::filesystem::remove_all(QFile::encodeName(home.mellowinHome() + '/' + name).toStdString());
        // Removes the newly written config so the next case makes its own bad file at the path.
        QFile::remove(path);
    }
}

TEST_F(ConfigTest, ConcurrentWritersLoseNothing)
{
    // 4 threads write 10 distinct keys each, 40 in all. Each set rewrites the whole file, so an
    // update lost between two writers would leave fewer keys.
    constexpr int threads = 4;
    constexpr int perThread = 10;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                MellowinConfig::set(QString("k%1-%2").arg(t).arg(i), QJsonValue(i));
        });
    }
    for (std::thread &writer : writers)
        writer.join();
    const QJsonObject object = configObject();
    EXPECT_EQ(object.size(), threads * perThread);
}

TEST_F(ConfigTest, Project)
{
    const QString chosen = home.root() + "/project";
    QDir().mkpath(chosen);
    const QString file = home.write("a-file", "x");
    // Only an existing absolute folder is used; a file, a missing path, an empty or a relative
    // path falls back to the workspace. Any string counts as chosen, even a rejected one, while a
    // number does not.
    const struct
    {
        QJsonValue value;
        QString expected;
        bool isChosen;
    } cases[] = {
        { chosen, chosen, true },
        { file, home.mellowinHome() + "/workspace", true },
        { home.root() + "/deleted", home.mellowinHome() + "/workspace", true },
        { QString(""), home.mellowinHome() + "/workspace", true },
        { QString("project"), home.mellowinHome() + "/workspace", true }, // relative
        { QJsonValue(7), home.mellowinHome() + "/workspace", false },
    };
    for (const auto &c : cases) {
        MellowinConfig::set("project", c.value);
        EXPECT_EQ(MellowinConfig::project(), c.expected) << c.value.toVariant().toString().toStdString();
        EXPECT_EQ(MellowinConfig::projectIsChosen(), c.isChosen);
    }
}

TEST_F(ConfigTest, WorkspaceIsTrustedWhenClaudeSaysNo)
{
    // The file says nothing of the workspace, so reading the project adds the trust flag and keeps
    // numStartups as it was.
    writeClaude(R"({"numStartups": 3, "projects": {}})");
    const QString workspace = MellowinConfig::project();
    const QJsonObject claude = QJsonDocument::fromJson(readClaude()).object();
    EXPECT_EQ(claude.value("numStartups").toInt(), 3);
    EXPECT_TRUE(
        claude.value("projects").toObject().value(workspace).toObject().value("hasTrustDialogAccepted").toBool());
}

TEST_F(ConfigTest, WorkspaceIsLeftAloneWhenClaudesFileIsUnreadable)
{
    // A file that is not JSON is left byte for byte.
    writeClaude("not json");
    MellowinConfig::project();
    EXPECT_EQ(readClaude(), "not json");
}

TEST_F(ConfigTest, Tilde)
{
    const QString h = home.home();
    // Only the home folder itself, or a path under it after a slash, is shortened; h-work/app
    // shares the prefix but is left whole.
    EXPECT_EQ(MellowinConfig::tilde(h), "~");
    EXPECT_EQ(MellowinConfig::tilde(h + "/code/app"), "~/code/app");
    EXPECT_EQ(MellowinConfig::tilde(h + "-work/app"), h + "-work/app");
    EXPECT_EQ(MellowinConfig::tilde("/srv/app"), "/srv/app");
}

TEST_F(ConfigTest, ChoosingTheCurrentModelDoesNothing)
{
    std::atomic<int> restarts = 0;
    WarmAgentRestart::setHandler([&] { ++restarts; });
    AgentModel::choose(AgentModel::sonnet);
    EXPECT_FALSE(QFileInfo::exists(MellowinConfig::url()));
    // Waits for the global pool so that any restart already queued would have counted.
    QThreadPool::globalInstance()->waitForDone(TestTools::roomyMs);
    EXPECT_EQ(restarts, 0);
}

TEST_F(ConfigTest, ChoosingAnotherModelWritesAndRestartsOffTheMainThread)
{
    std::promise<bool> ran;
    QThread *const main = QThread::currentThread();
    // The promise records whether the handler ran on another thread. The config is read back right
    // after choose, so it must already be written by then.
    WarmAgentRestart::setHandler([&] { ran.set_value(QThread::currentThread() != main); });
    AgentModel::choose(AgentModel::haiku);
    EXPECT_EQ(configObject().value("model").toString(), "haiku");
    std::future<bool> done = ran.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::milliseconds(TestTools::roomyMs)), std::future_status::ready);
    EXPECT_TRUE(done.get());
}

TEST_F(ConfigTest, RestartWithoutAHandlerIsHarmless)
{
    WarmAgentRestart::setHandler(nullptr);
    // With no handler the choice is still saved.
    AgentModel::choose(AgentModel::opus);
    EXPECT_EQ(AgentModel::current(), AgentModel::opus);
}

} // namespace
