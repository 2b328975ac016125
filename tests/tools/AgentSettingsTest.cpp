// The agent pane: the skills list, the instructions and the model, with the simulator's `claude` as the peer that
// stops a parked agent.
#include "TestTools.h"
#include "ToolsTest.h"

#include "core/MellowinConfig.h"
#include "core/ProgramEnvironment.h"
#include "core/Scripts.h"
#include "core/WarmAgent.h"
#include "tools/AgentSkill.h"
#include "tools/CallAgentSettingsView.h"
#include "tools/SettingsForm.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QThreadPool>

namespace {

// Reads the file MellowinConfig::url() names and returns an empty object when it cannot be opened.
QJsonObject config()
{
    QFile file(MellowinConfig::url());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

TEST(AgentSkillField, ReadsTheFirstMatchingLineOfTheFirstThirty)
{
    const QString filler = QStringLiteral("x\n").repeated(29);
    struct Case
    {
        const char *what;
        QString text;
        std::optional<QString> name;
    };
    // The key must start the line, match case exactly and be followed by a colon. The value is
    // trimmed of blanks and tabs, and paired double quotes are removed while single quotes stay.
    // The first match wins, and only the first 30 lines are searched. An empty value gives an
    // empty string rather than nullopt, so present-but-empty differs from absent.
    const Case cases[] = {
        { "plain", QStringLiteral("---\nname: wiki\n---\n"), QStringLiteral("wiki") },
        { "double quotes removed", QStringLiteral("name: \"answer ask\"\n"), QStringLiteral("answer ask") },
        { "single quotes kept", QStringLiteral("name: 'kept'\n"), QStringLiteral("'kept'") },
        { "one quote alone stays", QStringLiteral("name: \"\n"), QStringLiteral("\"") },
        { "empty value", QStringLiteral("name:\n"), QString() },
        { "blanks and tabs trimmed", QStringLiteral("name: \t spaced \t\n"), QStringLiteral("spaced") },
        { "first of two", QStringLiteral("name: one\nname: two\n"), QStringLiteral("one") },
        { "case-sensitive", QStringLiteral("Name: no\n"), std::nullopt },
        { "at the line start only", QStringLiteral(" name: no\n"), std::nullopt },
        { "key then colon", QStringLiteral("names: no\n"), std::nullopt },
        { "line 30 counts", filler + QStringLiteral("name: thirty\n"), QStringLiteral("thirty") },
        { "line 31 does not", filler + QStringLiteral("x\nname: late\n"), std::nullopt },
        { "windows line ends", QStringLiteral("---\r\nname: \"crlf\"\r\n"), QStringLiteral("crlf") },
        { "windows line ends, bare", QStringLiteral("name: crlf\r\nx\r\n"), QStringLiteral("crlf") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgentSkill::field(c.text, QStringLiteral("name")), c.name) << c.what;
    EXPECT_EQ(AgentSkill::field(QStringLiteral("description: 'Quoted, kept.'\r\n"), QStringLiteral("description")),
        QStringLiteral("'Quoted, kept.'"));
}

// Skills come in folder-name order, so "Zulu" from a-first leads "Alpha". Skipped are a plain
// file, a folder without SKILL.md, a SKILL.md that is not UTF-8 and a SKILL.md that is a folder. A
// skill without a name field takes its folder's name.
TEST(AgentSkillList, FolderOrderSkippingWhatCannotBeRead)
{
    QTemporaryDir dir;
    const QString skills = dir.path() + QStringLiteral("/skills");
    auto write = [&](const QString &relative, const QByteArray &content) {
        TestTools::writeFile(skills + QLatin1Char('/') + relative, content, false);
    };
    write(QStringLiteral("b-second/SKILL.md"), "name: Alpha\ndescription: comes second\n");
    write(QStringLiteral("a-first/SKILL.md"), "---\r\nname: \"Zulu\"\r\ndescription: first, from CRLF\r\n---\r\n");
    write(QStringLiteral("c-no-fields/SKILL.md"), "# just a heading\n");
    write(QStringLiteral("d-plain-file"), "name: not a skill\n");
    write(QStringLiteral("e-no-skill-file/README.md"), "name: nope\n");
    write(QStringLiteral("f-not-utf8/SKILL.md"), QByteArray("name: bad \xff\xfe\n"));
    QDir().mkpath(skills + QStringLiteral("/g-skill-is-a-folder/SKILL.md"));

    const QList<AgentSkill> found = AgentSkill::in(skills);
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0],
        (AgentSkill { QStringLiteral("Zulu"), QStringLiteral("first, from CRLF"),
            skills + QStringLiteral("/a-first/SKILL.md") }));
    EXPECT_EQ(found[1].name, QStringLiteral("Alpha"));
    EXPECT_EQ(found[1].description, QStringLiteral("comes second"));
    EXPECT_EQ(found[2].name, QStringLiteral("c-no-fields"));
    EXPECT_EQ(found[2].description, QString());

    // A skills folder that does not exist yields an empty list.
    EXPECT_TRUE(AgentSkill::in(dir.path() + QStringLiteral("/missing")).isEmpty());
}

TEST(AgentSkillList, ThePluginShippedWithTheBuild)
{
    Scripts::setResourcesForTesting(QString());
    const QList<AgentSkill> shipped = AgentSkill::all();
    ASSERT_FALSE(shipped.isEmpty());
    // Every shipped skill must point at a real file.
    for (const AgentSkill &skill : shipped)
        EXPECT_TRUE(QFileInfo(skill.file).isFile()) << skill.file.toStdString();
}

// Members are built in declaration order, so the temporary home exists before the settings and the
// host, and outlives both.
class AgentPaneTest : public ::testing::Test
{
protected:
    TempHome home;
    ScopedSettings settings;
    FakeToolsHost model;
};

TEST_F(AgentPaneTest, StartsEmptyOnSonnetWithSaveDisabled)
{
    // A fresh pane with no config shows an empty draft and the placeholder, and selects the second
    // of three models. Building it writes no config file.
    CallAgentSettingsView pane(&model, {});
    EXPECT_EQ(pane.draft(), QString());
    EXPECT_EQ(pane.editor()->placeholderText(), CallAgentSettingsView::placeholder);
    EXPECT_FALSE(pane.saveButton()->isEnabled());
    EXPECT_EQ(pane.modelPicker()->currentText(), QStringLiteral("Sonnet"));
    QStringList labels;
    for (int i = 0; i < pane.modelPicker()->count(); ++i)
        labels << pane.modelPicker()->itemText(i);
    EXPECT_EQ(labels, (QStringList { "Opus", "Sonnet", "Haiku" }));
    EXPECT_FALSE(QFileInfo::exists(MellowinConfig::url()));
}

TEST_F(AgentPaneTest, SaveStoresTrimmedAndWhiteSpaceRemovesOnlyThatKey)
{
    MellowinConfig::set(QStringLiteral("project"), QJsonValue(QStringLiteral("/work/somewhere")));
    MellowinConfig::set(QStringLiteral("agentInstructions"), QJsonValue(QStringLiteral("Old words")));
    CallAgentSettingsView pane(&model, {});
    EXPECT_EQ(pane.draft(), QStringLiteral("Old words"));
    EXPECT_FALSE(pane.saveButton()->isEnabled());

    // Save is enabled only while the draft differs from the saved text, and typing the old text
    // back disables it again.
    pane.editor()->setPlainText(QStringLiteral("Old words!"));
    EXPECT_TRUE(pane.saveButton()->isEnabled());
    pane.editor()->setPlainText(QStringLiteral("Old words"));
    EXPECT_FALSE(pane.saveButton()->isEnabled());

    const QString typed = QStringLiteral("  \n Skip scheduling cards.\n\t \n");
    pane.editor()->setPlainText(typed);
    pane.saveButton()->click();
    // The stored value is trimmed, but the draft and saved text keep what was typed, so Save stays
    // disabled after saving.
    EXPECT_EQ(config().value("agentInstructions").toString(), QStringLiteral("Skip scheduling cards."));
    EXPECT_EQ(pane.draft(), typed);
    EXPECT_EQ(pane.saved(), typed);
    EXPECT_FALSE(pane.saveButton()->isEnabled());

    // Whitespace only removes just the agentInstructions key and leaves "project" in place.
    pane.editor()->setPlainText(QStringLiteral(" \n\t "));
    pane.save();
    EXPECT_FALSE(config().contains("agentInstructions"));
    EXPECT_EQ(config().value("project").toString(), QStringLiteral("/work/somewhere"));
}

TEST_F(AgentPaneTest, ListsSkillsAndOffersSetup)
{
    const QList<AgentSkill> skills { { QStringLiteral("wiki"), QStringLiteral("Reads the wiki."),
                                         QStringLiteral("/x") },
        { QStringLiteral("answer-ask"), QString(), QStringLiteral("/y") } };
    CallAgentSettingsView pane(&model, skills);
    // Each skill gets an open button, and the single action row asks the host to show setup.
    EXPECT_EQ(pane.openButtons().size(), 2);
    const QList<SettingsActionRow *> rows = pane.findChildren<SettingsActionRow *>();
    ASSERT_EQ(rows.size(), 1);
    rows[0]->click();
    EXPECT_EQ(model.setupShown, 1);
}

// The simulator's `claude` on the login shell's PATH, and the restart wired as the program wires it.
class AgentRestartTest : public AgentPaneTest
{
protected:
    void SetUp() override
    {
        // Points the simulator at a state folder in the temporary home and sets its pace to 10 ms.
        state.emplace("QUARN_SIM_DIR", (home.root() + QStringLiteral("/sim")).toUtf8());
        pace.emplace("QUARN_SIM_PACE_MS", "10");
        QProcess init;
        init.start(TestPaths::simBinary(), { QStringLiteral("init"), QStringLiteral("--home"), home.mellowinHome() });
        ASSERT_TRUE(init.waitForFinished(10000));
        ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().constData();
        // When PATH is unset, /usr/bin:/bin is used. The home's .local/bin goes first so the
        // simulated agent command there is found before any other.
        const QByteArray path = ProgramEnvironment::value("PATH").value_or(QByteArray("/usr/bin:/bin"));
        ProgramEnvironment::set("PATH", (home.home() + QStringLiteral("/.local/bin:")).toUtf8() + path);
        // Installs the restart handler the program uses, so the pane's saves and picks reach it.
        WarmAgentRestart::install();
    }
    void TearDown() override
    {
        // The simulated host that init started ends with the test.
        QProcess down;
        // TearDown also clears the restart handler and restores PATH. The environment guards are
        // released when the fixture is destroyed.
        down.start(TestPaths::simBinary(), { QStringLiteral("host"), QStringLiteral("down") });
        down.waitForFinished(10000);
        WarmAgentRestart::setHandler(nullptr);
        ProgramEnvironment::reset("PATH");
    }

    void park(const QString &id)
    {
        // Writes agent.json with the given id, standing for a parked agent that a restart should
        // stop.
        home.write(QStringLiteral("agent.json"), QJsonDocument(QJsonObject { { "id", id } }).toJson());
    }
    QList<QStringList> claudeRuns() const
    {
        QList<QStringList> runs;
        // Reads the simulator's invocation log and returns the argv of each run of the agent
        // command.
        for (const QJsonObject &o : TestTools::jsonLines(home.root() + QStringLiteral("/sim/invocations.ndjson")))
            if (o.value("tool").toString() == QLatin1String("claude"))
                runs << o.value("argv").toVariant().toStringList();
        return runs;
    }
    QString agentFile() const { return home.mellowinHome() + QStringLiteral("/agent.json"); }

    // Optional so they can be set in SetUp after the fixture is built.
    std::optional<ScopedEnv> state, pace;
};

TEST_F(AgentRestartTest, PickingAnotherModelWritesItAndStopsTheParkedAgent)
{
    // The config stores the model in lower case while the picker shows it capitalised.
    MellowinConfig::set(QStringLiteral("model"), QJsonValue(QStringLiteral("sonnet")));
    park(QStringLiteral("parked-7"));
    CallAgentSettingsView pane(&model, {});
    const QByteArray before = home.read(QStringLiteral("config.json"));

    // The model already stored: nothing written, nothing stopped.
    pane.modelPicker()->setCurrentIndex(pane.modelPicker()->findText(QStringLiteral("Sonnet")));
    // Waiting for the thread pool gives any background stop time to run before checking that none
    // did.
    QThreadPool::globalInstance()->waitForDone(TestTools::roomyMs);
    EXPECT_EQ(home.read(QStringLiteral("config.json")), before);
    EXPECT_TRUE(claudeRuns().isEmpty());

    // The config is written at once, but the stop runs in the background, hence the wait. It
    // removes agent.json.
    pane.modelPicker()->setCurrentIndex(pane.modelPicker()->findText(QStringLiteral("Opus")));
    EXPECT_EQ(config().value("model").toString(), QStringLiteral("opus"));
    EXPECT_EQ(AgentModel::current(), AgentModel::opus);
    ASSERT_TRUE(TestTools::waitFor([&] { return !claudeRuns().isEmpty(); }));
    EXPECT_EQ(claudeRuns(), (QList<QStringList> { { "stop", "parked-7" } }));
    EXPECT_FALSE(QFileInfo::exists(agentFile()));
}

TEST_F(AgentRestartTest, DuringACallSavingAndPickingStopNothing)
{
    park(QStringLiteral("on-call"));
    // call.json marks a call in progress. Saving and picking still write the config, but no agent
    // is stopped and agent.json stays.
    home.write(QStringLiteral("call.json"), R"({"id":"c"})");
    CallAgentSettingsView pane(&model, {});
    pane.editor()->setPlainText(QStringLiteral("Be brief."));
    pane.save();
    pane.modelPicker()->setCurrentIndex(pane.modelPicker()->findText(QStringLiteral("Haiku")));
    QThreadPool::globalInstance()->waitForDone(TestTools::roomyMs);
    EXPECT_EQ(config().value("agentInstructions").toString(), QStringLiteral("Be brief."));
    EXPECT_EQ(config().value("model").toString(), QStringLiteral("haiku"));
    EXPECT_TRUE(claudeRuns().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(agentFile()));
}

TEST_F(AgentRestartTest, SavingInstructionsStopsTheParkedAgent)
{
    park(QStringLiteral("parked-8"));
    CallAgentSettingsView pane(&model, {});
    pane.editor()->setPlainText(QStringLiteral("Cards about the API only."));
    // Saving instructions triggers the same single stop, with the parked id as argument.
    pane.save();
    ASSERT_TRUE(TestTools::waitFor([&] { return !claudeRuns().isEmpty(); }));
    EXPECT_EQ(claudeRuns(), (QList<QStringList> { { "stop", "parked-8" } }));
}

TEST_F(AgentPaneTest, TypeIsSizedInPixelsAsEverywhereElse)
{
    const QList<AgentSkill> skills { { QStringLiteral("wiki"), QStringLiteral("Reads the wiki."),
        QStringLiteral("/x") } };
    CallAgentSettingsView pane(&model, skills);
    // Returns the pixel size of the first label with exactly this text, or -1 when none has it.
    auto pixels = [&pane](const QString &text) {
        for (const QLabel *label : pane.findChildren<QLabel *>()) {
            if (label->text() == text)
                return QFontInfo(label->font()).pixelSize();
        }
        return -1;
    };
    // At 96 dpi a point size would come out a third larger.
    EXPECT_EQ(pixels(QStringLiteral("Agent")), 22);
    EXPECT_EQ(pixels(QStringLiteral("wiki")), 12);
    EXPECT_EQ(pixels(QStringLiteral("Reads the wiki.")), 12);
    EXPECT_EQ(QFontInfo(pane.editor()->font()).pixelSize(), 12);
}
