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

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Sets a file's last change to `at` (seconds since 1970).
void age(const QString &path, double at)
{
    const timespec times[2] = { { time_t(at), 0 }, { time_t(at), 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Only what a killed save of the program's own files can have left goes: the user's copies beside them stay, in
// the home and in the wiki, and so does a save still under way.
TEST(SafeSave, OnlyLeftoversOfCutSavesAreRemoved)
{
    TempHome home;
    const double now = 2000000000;
    const QString dir = home.mellowinHome();
    const QString config = home.write("config.json", "{}");
    home.write("calls/current", "c1\n");
    const QString wiki = home.root() + "/wiki";
    QDir().mkpath(wiki);
    const QStringList leftovers { "config.json.qWfRtY", "config.json.AbCdEf", "calls/current.xYzABc" };
    // The user's copies and near misses: words in one case or capitalised, digits (never in a save's name), other
    // names and lengths, a folder, a link, a second link to a file, and a save younger than a minute.
    const QStringList kept { "config.json", "config.json.backup", "config.json.before", "config.json.BACKUP",
        "config.json.Backup", "config.json.AbC123", "config.json.bak", "config.json.AbCdEfG", "config.json.",
        "notes.json.AbCdEf", "calls", "config.json.FoLder", "config.json.LiNked", "config.json.HaRdln",
        "config.json.YoUngX" };
    for (const QString &name : leftovers + kept.mid(1, 9))
        home.write(name, "bytes");
    QDir().mkpath(dir + "/config.json.FoLder");
    QFile::link(config, dir + "/config.json.LiNked");
    ASSERT_EQ(
        ::link(QFile::encodeName(config).constData(), QFile::encodeName(dir + "/config.json.HaRdln").constData()), 0);
    home.write("config.json.YoUngX", "saving");
    for (const QString &name : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        age(dir + "/" + name, now - 120);
    age(dir + "/calls/current.xYzABc", now - 120);
    age(dir + "/config.json.YoUngX", now - 10);
    for (const char *name : { "/me.md", "/me.md.backup", "/me.md.before", "/me.md.QwErTy" }) {
        ASSERT_TRUE(TestTools::writeFile(wiki + name, "mine", false));
        age(wiki + name, now - 3600);
    }

    SafeSave::removeLeftovers(dir, { config, dir + "/calls/current", wiki + "/me.md", home.root() + "/gone/x" }, now);
    QStringList sorted = kept;
    sorted.sort();
    EXPECT_EQ(entries(dir), sorted.join('|').toStdString());
    EXPECT_EQ(entries(dir + "/calls"), "current");
    EXPECT_EQ(entries(wiki), "me.md|me.md.QwErTy|me.md.backup|me.md.before");
    EXPECT_EQ(home.read("config.json"), "{}");

    // Once older than a save can take, the young one goes too.
    SafeSave::removeLeftovers(dir, { config }, now + 60);
    EXPECT_FALSE(QFileInfo::exists(dir + "/config.json.YoUngX"));
}

} // namespace
