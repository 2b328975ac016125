#include "core/SafeSave.h"
#include "core/ClaudeTrust.h"
#include "core/MellowinConfig.h"

#include "FullDisk.h"
#include "LogCapture.h"
#include "TempHome.h"
#include "TestTools.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST(SafeSave, ReplacesTheFileWhole)
{
    TempHome home;
    const QString path = home.write("page.txt", "old");
    EXPECT_EQ(SafeSave::write(path, "new text"), std::nullopt);
    EXPECT_EQ(readAll(path), "new text");
    EXPECT_EQ(SafeSave::write(home.mellowinHome() + "/fresh.txt", ""), std::nullopt);
    EXPECT_EQ(readAll(home.mellowinHome() + "/fresh.txt"), "");
    EXPECT_EQ(entries(home.mellowinHome()), QStringList({ "fresh.txt", "page.txt" }));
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
        EXPECT_TRUE(replaced.has_value());
        EXPECT_TRUE(made.has_value());
        EXPECT_TRUE(readAll(path) == old) << readAll(path).size() << " bytes";
        EXPECT_EQ(entries(home.mellowinHome()), QStringList({ "config.json" }));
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
    EXPECT_EQ(entries(home.mellowinHome()), QStringList({ "page.txt" }));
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
    EXPECT_EQ(entries(home.home()).filter(".claude.json"), QStringList({ ".claude.json" }));
}

} // namespace
