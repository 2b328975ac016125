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

// A killed save's leftover goes. Everything else stays: the user's copies beside the program's files, whatever they
// are named, a save still under way, a folder outside the home, and the files of a folder the home links to.
TEST(SafeSave, OnlyLeftoversOfTheProgramsOwnSavesAreRemoved)
{
    TempHome home;
    const double now = 2000000000;
    const QString dir = home.mellowinHome();
    const QString config = home.write("config.json", "{}");
    const QString style = home.write("card-style.json", "{}");
    // The name a save of the program really gives its temporary file, as a kill before the last step leaves it.
    QString cutSave;
    EXPECT_TRUE(SafeSave::write(config, "new", SafeSave::Access::owner, [&] {
        cutSave = QDir(dir).entryList({ ".config.json*" }, QDir::Files | QDir::Hidden).value(0);
        return false;
    }).has_value());
    ASSERT_FALSE(cutSave.isEmpty());
    const QString wiki = home.root() + "/wiki";
    const QString elsewhere = home.root() + "/elsewhere";
    struct Case
    {
        QString path;
        bool removed;
        double age = 3600;
    };
    const QList<Case> cases {
        { dir + "/" + cutSave, true },
        { dir + "/.card-style.json.mellowin-save-x9Y8z7", true },
        { dir + "/config.json.BackUp", false },
        { dir + "/config.json.MyCopy", false },
        { dir + "/config.json.GitHub", false },
        { dir + "/config.json.iCloud", false },
        { dir + "/config.json.qWfRtY", false },
        { dir + "/.config.json.aB3xYz", false }, // another tool's temporary file
        { dir + "/card-style.json.OldOne", false },
        { dir + "/.notes.json.mellowin-save-x9Y8z7", false }, // not a file the program saves
        { dir + "/.config.json.mellowin-save-Young1", false, 10 }, // a save under way
        { elsewhere + "/current.KeepMe", false },
        { elsewhere + "/current.BackUp", false },
        { elsewhere + "/.current.mellowin-save-AbC123", false },
        { wiki + "/.me.md.mellowin-save-AbC123", false },
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(TestTools::writeFile(c.path, "mine", false)) << c.path.toStdString();
        age(c.path, now - c.age);
    }
    ASSERT_TRUE(QFile::link(elsewhere, dir + "/calls"));

    SafeSave::removeLeftovers(dir, { config, style, dir + "/calls/current", wiki + "/me.md" }, now);
    for (const Case &c : cases)
        EXPECT_EQ(QFileInfo::exists(c.path), !c.removed) << c.path.toStdString();
    EXPECT_EQ(home.read("config.json"), "{}");
}

} // namespace
