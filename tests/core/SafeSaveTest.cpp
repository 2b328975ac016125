#include "core/SafeSave.h"
#include "core/ClaudeTrust.h"
#include "core/MellowinConfig.h"
#include "core/QuarnCLI.h"

#include "FullDisk.h"
#include "LogCapture.h"
#include "TempHome.h"
#include "TestTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The folder's names, sorted and joined by "|", to print well.
std::string entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names.join('|').toStdString();
}

TEST(SafeSave, ReplacesTheFileWhole)
{
    TempHome home;
    const QString path = home.write("page.txt", "old");
    EXPECT_EQ(SafeSave::write(path, "new text"), std::nullopt);
    EXPECT_EQ(readAll(path), "new text");
    EXPECT_EQ(SafeSave::write(home.mellowinHome() + "/fresh.txt", ""), std::nullopt);
    EXPECT_EQ(readAll(home.mellowinHome() + "/fresh.txt"), "");
    EXPECT_EQ(entries(home.mellowinHome()), "fresh.txt|page.txt");
}

// The disk fills while the new text is written: the old file stays byte for byte and nothing else is left beside
// it. Small texts reach the disk when the file is flushed, large ones straight from the write.
TEST(SafeSave, AFullDiskKeepsTheOldFile)
{
    const QByteArray old = QByteArray(6000, 'o') + "\n";
    for (const qsizetype size : { 6000, 40000 }) {
        SCOPED_TRACE(size);
        TempHome home;
        const QString path = home.write("config.json", old);
        const QString fresh = home.mellowinHome() + "/fresh.json";
        std::optional<QString> replaced, made;
        {
            FullDisk disk(4096);
            replaced = SafeSave::write(path, QByteArray(size, 'n'));
            made = SafeSave::write(fresh, QByteArray(size, 'n'));
        }
        // The system's reason, not a library's "Unknown error".
        const QString reason = qt_error_string(EFBIG);
        EXPECT_TRUE(replaced && replaced->startsWith(reason)) << replaced.value_or("saved").toStdString();
        EXPECT_TRUE(made && made->startsWith(reason)) << made.value_or("saved").toStdString();
        EXPECT_TRUE(readAll(path) == old) << readAll(path).size() << " bytes";
        EXPECT_EQ(entries(home.mellowinHome()), "config.json");
    }
}

TEST(SafeSave, ATextNoLongerWantedIsNotPutInPlace)
{
    TempHome home;
    const QString path = home.write("page.txt", "old");
    bool asked = false;
    EXPECT_TRUE(SafeSave::write(path, "new", SafeSave::Access::owner, [&] {
        asked = true;
        return false;
    }).has_value());
    EXPECT_TRUE(asked);
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(entries(home.mellowinHome()), "page.txt");
}

// The settings and Claude Code's record outlive a save on a full disk; the failure is logged.
TEST(SafeSave, SettingsAndTheTrustRecordSurviveAFullDisk)
{
    TempHome home;
    QJsonObject settings { { "project", home.root() + "/work" }, { "setupDone", true } };
    settings.insert("agentInstructions", QString(5000, 'i'));
    const QByteArray config = QJsonDocument(settings).toJson();
    home.write("config.json", config);
    const QString claude = home.home() + "/.claude.json";
    const QByteArray record = "{\"projects\": {}, \"history\": \"" + QByteArray(42000, 'h') + "\"}\n";
    ASSERT_TRUE(TestTools::writeFile(claude, record, false));
    QDir().mkpath(home.root() + "/work");

    LogCapture log("app.quarn.mellowin.app");
    {
        FullDisk disk(4096);
        MellowinConfig::set("model", QJsonValue("opus"));
        ClaudeTrust::trust(home.root() + "/work");
    }
    EXPECT_TRUE(home.read("config.json") == config) << home.read("config.json").size() << " bytes";
    EXPECT_TRUE(readAll(claude) == record) << readAll(claude).size() << " bytes";
    EXPECT_EQ(log.taken().filter("config.json cannot be written").size(), 1) << log.taken().join('\n').toStdString();
    EXPECT_EQ(log.taken().filter("trust").size(), 1) << log.taken().join('\n').toStdString();
    EXPECT_EQ(QDir(home.home()).entryList({ ".claude.json*" }, QDir::AllEntries | QDir::Hidden),
        QStringList({ ".claude.json" }));
}

// A save that failed is logged with its reason, and what depended on it does not claim it was stored.
TEST(SafeSave, AFailedSaveIsLoggedAsFailed)
{
    TempHome home;
    const QByteArray config = QJsonDocument(QJsonObject { { "agentInstructions", QString(5000, 'i') } }).toJson();
    home.write("config.json", config);
    LogCapture log("app.quarn.mellowin.app");
    {
        FullDisk disk(4096);
        QuarnCLI::record(QStringLiteral("allowed"));
    }
    const QStringList lines = log.taken();
    const std::string all = lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("config.json cannot be written").filter(qt_error_string(EFBIG)).size(), 1) << all;
    EXPECT_TRUE(lines.filter("Unknown error").isEmpty()) << all;
    EXPECT_TRUE(lines.filter("answer recorded").isEmpty()) << all;
    EXPECT_EQ(lines.filter("answer not recorded").size(), 1) << all;
    EXPECT_TRUE(home.read("config.json") == config);
}

// What a save killed between writing and renaming leaves: a file named by the same rule QSaveFile names its own.
QString leftoverOf(const QString &target)
{
    QTemporaryFile file(target);
    file.setAutoRemove(false);
    EXPECT_TRUE(file.open());
    file.write("cut");
    return QFileInfo(file.fileName()).fileName();
}

TEST(SafeSave, LeftoversOfCutSavesAreRemoved)
{
    TempHome home;
    const QString config = home.write("config.json", "{}");
    home.write("calls/current", "c1\n");
    const QStringList leftovers { leftoverOf(config), leftoverOf(config), "config.json.AbC123" };
    const QString inCalls = leftoverOf(home.mellowinHome() + "/calls/current");
    // Near misses: other names, other endings, a folder and a link.
    const QStringList kept { "config.json", "config.json.bak", "config.json.AbC1234", "config.json.AbC-12",
        "config.json.", "notes.json.AbC123", "calls", "config.json.Folder", "config.json.Linked" };
    for (const QString &name : kept.mid(1, 5))
        home.write(name, "mine");
    QDir().mkpath(home.mellowinHome() + "/config.json.Folder");
    QFile::link(config, home.mellowinHome() + "/config.json.Linked");
    for (const QString &name : leftovers)
        home.write(name, "cut");
    ASSERT_EQ(QDir(home.mellowinHome()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
        kept.size() + leftovers.size());

    SafeSave::removeLeftovers({ config, home.mellowinHome() + "/calls/current", home.root() + "/gone/me.md" });
    QStringList sorted = kept;
    sorted.sort();
    EXPECT_EQ(entries(home.mellowinHome()), sorted.join('|').toStdString());
    EXPECT_EQ(entries(home.mellowinHome() + "/calls"), "current") << inCalls.toStdString();
    EXPECT_EQ(home.read("config.json"), "{}");
}

} // namespace
