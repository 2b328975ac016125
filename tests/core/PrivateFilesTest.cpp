#include "core/PrivateFiles.h"
#include "core/MellowinConfig.h"
#include "core/SafeSave.h"

#include "FullDisk.h"
#include "TempHome.h"
#include "TestTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

mode_t modeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void setMode(const QString &path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

TEST(PrivateFiles, NewFoldersAreTheUsersAlone)
{
    TempHome home;
    const QString base = home.root() + "/open";
    QDir().mkpath(base);
    setMode(base, 0755);
    EXPECT_TRUE(PrivateFiles::makeFolder(base + "/a/b/../b/c"));
    EXPECT_EQ(modeOf(base), 0755u); // a folder that was there is left as it is
    for (const char *made : { "/a", "/a/b", "/a/b/c" })
        EXPECT_EQ(modeOf(base + made), 0700u) << made;
    EXPECT_TRUE(PrivateFiles::makeFolder(base + "/a/b/c"));
    ASSERT_TRUE(TestTools::writeFile(base + "/file", "x", false));
    EXPECT_FALSE(PrivateFiles::makeFolder(base + "/file/below"));
}

// Under the default home nothing the program writes is open to other users.
TEST(PrivateFiles, TheDefaultHomeAndItsSettings)
{
    TempHome home;
    ASSERT_TRUE(QDir(home.home() + "/.quarn").removeRecursively());
    ScopedEnv defaultHome("MELLOWIN_HOME", "");
    MellowinConfig::set("model", QJsonValue("opus"));
    EXPECT_EQ(modeOf(home.home() + "/.quarn"), 0700u);
    EXPECT_EQ(modeOf(home.mellowinHome()), 0700u);
    EXPECT_EQ(modeOf(home.mellowinHome() + "/config.json"), 0600u);
    EXPECT_EQ(modeOf(MellowinConfig::project()), 0700u); // the agent's workspace
}

TEST(PrivateFiles, SavedFilesTakeTheirAccess)
{
    struct Case
    {
        SafeSave::Access access;
        mode_t before; // 0: no file before the save
        mode_t after;
    };
    const Case cases[] = {
        { SafeSave::Access::owner, 0, 0600 },
        { SafeSave::Access::owner, 0644, 0600 },
        { SafeSave::Access::ownerRun, 0755, 0700 },
        { SafeSave::Access::asBefore, 0640, 0640 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.access));
        TempHome home;
        const QString path = home.mellowinHome() + "/file";
        if (c.before) {
            home.write("file", "old");
            setMode(path, c.before);
        }
        EXPECT_EQ(SafeSave::write(path, "new", c.access), std::nullopt);
        EXPECT_EQ(modeOf(path), c.after);
    }
}

TEST(PrivateFiles, AnOpenFolderIsNarrowedOnce)
{
    TempHome home;
    const QString shared = home.home() + "/.quarn-mellowin";
    const QString marker = home.mellowinHome() + "/.narrowed";
    QDir().mkpath(shared);
    setMode(home.mellowinHome(), 0755);
    setMode(shared, 0775);
    home.write("calls/c1/notebook.jsonl", "{}\n");

    EXPECT_EQ(
        PrivateFiles::narrowOnce({ home.mellowinHome(), shared, home.root() + "/missing" }, marker), std::nullopt);
    EXPECT_EQ(modeOf(home.mellowinHome()), 0700u);
    EXPECT_EQ(modeOf(shared), 0700u);
    EXPECT_EQ(modeOf(marker), 0600u);
    EXPECT_EQ(home.read("calls/c1/notebook.jsonl"), "{}\n");

    // Opened again by its user: left so.
    setMode(home.mellowinHome(), 0750);
    EXPECT_EQ(PrivateFiles::narrowOnce({ home.mellowinHome(), shared }, marker), std::nullopt);
    EXPECT_EQ(modeOf(home.mellowinHome()), 0750u);

    // No home yet: nothing is narrowed and nothing recorded, so the first start that finds one narrows it.
    const QString none = home.root() + "/none";
    EXPECT_EQ(PrivateFiles::narrowOnce({ none }, none + "/.narrowed"), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(none));
}

// The wiki's folder, made by another program after the first start, is narrowed by the next start, once.
TEST(PrivateFiles, AFolderMadeLaterIsNarrowedByTheNextStart)
{
    TempHome home;
    const QString shared = home.home() + "/.quarn-mellowin";
    const QString marker = home.mellowinHome() + "/.narrowed";
    EXPECT_EQ(PrivateFiles::narrowOnce({ home.mellowinHome(), shared }, marker), std::nullopt);
    ASSERT_TRUE(QDir().mkpath(shared + "/wiki"));
    setMode(shared, 0755);
    EXPECT_EQ(PrivateFiles::narrowOnce({ home.mellowinHome(), shared }, marker), std::nullopt);
    EXPECT_EQ(modeOf(shared), 0700u);
    // Opened again by its user: left so.
    setMode(shared, 0755);
    EXPECT_EQ(PrivateFiles::narrowOnce({ home.mellowinHome(), shared }, marker), std::nullopt);
    EXPECT_EQ(modeOf(shared), 0755u);
}

// On a full disk the marker is not left empty, which would read as an earlier build's: nothing is recorded, and the
// next start records what it narrowed.
TEST(PrivateFiles, TheMarkerIsWrittenWholeOrNotAtAll)
{
    TempHome home;
    const QString marker = home.mellowinHome() + "/.narrowed";
    setMode(home.mellowinHome(), 0755);
    std::optional<QString> failure;
    {
        FullDisk disk(8);
        failure = PrivateFiles::narrowOnce({ home.mellowinHome() }, marker);
    }
    EXPECT_TRUE(failure && failure->contains(qt_error_string(EFBIG))) << failure.value_or("recorded").toStdString();
    EXPECT_TRUE(QDir(home.mellowinHome()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    EXPECT_EQ(PrivateFiles::narrowOnce({ home.mellowinHome() }, marker), std::nullopt);
    EXPECT_EQ(home.read(".narrowed"), (home.mellowinHome() + "\n").toUtf8());
}

// A marker of an earlier build lists nothing: a folder that came into being after it was made is narrowed, one
// that was there before is the user's to open.
TEST(PrivateFiles, AnEarlierMarkerCoversOnlyWhatWasThere)
{
    {
        // The rule rests on when a folder was made, which not every file system records.
        TempHome probe;
        struct statx info;
        if (::statx(AT_FDCWD, QFile::encodeName(probe.root()).constData(), 0, STATX_BTIME, &info) != 0
            || !(info.stx_mask & STATX_BTIME))
            GTEST_SKIP() << "this file system records no creation times";
    }
    for (const int markerAge : { 100, -100 }) {
        SCOPED_TRACE(markerAge);
        TempHome home;
        const QString shared = home.home() + "/.quarn-mellowin";
        const QString marker = home.write(".narrowed", "");
        ASSERT_TRUE(QDir().mkpath(shared));
        setMode(shared, 0755);
        const timespec at[2] = { { time(nullptr) - markerAge, 0 }, { time(nullptr) - markerAge, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(marker).constData(), at, 0), 0);
        EXPECT_EQ(PrivateFiles::narrowOnce({ home.mellowinHome(), shared }, marker), std::nullopt);
        EXPECT_EQ(modeOf(shared), markerAge > 0 ? 0700u : 0755u);
        if (markerAge > 0) {
            // From then on the marker lists them, and a reopened folder stays open.
            setMode(shared, 0755);
            EXPECT_EQ(PrivateFiles::narrowOnce({ home.mellowinHome(), shared }, marker), std::nullopt);
            EXPECT_EQ(modeOf(shared), 0755u);
        }
    }
}

// What another program makes in the wiki's place is private; what was there before is left as it was.
TEST(PrivateFiles, WhatAScriptMakesIsNarrowed)
{
    TempHome home;
    const auto script = [](const QString &root) {
        return [root] {
            ASSERT_TRUE(QDir().mkpath(root + "/people"));
            for (const QString &folder : { root, root + "/people" })
                setMode(folder, 0755);
            ASSERT_TRUE(TestTools::writeFile(root + "/AGENTS.md", "# Wiki\n", false));
            setMode(root + "/AGENTS.md", 0644);
            ASSERT_TRUE(QFile::link("/etc/hostname", root + "/people/link"));
        };
    };
    // A new folder, and the folder above it that was missing too.
    const QString parent = home.root() + "/notes", fresh = parent + "/wiki";
    EXPECT_EQ(PrivateFiles::narrowWhatIsMade(fresh, script(fresh)), std::nullopt);
    for (const QString &folder : { parent, fresh, fresh + "/people" })
        EXPECT_EQ(modeOf(folder) & 077, 0u) << folder.toStdString();
    EXPECT_EQ(modeOf(fresh + "/AGENTS.md"), 0600u);
    EXPECT_EQ(modeOf("/etc/hostname") & 044, 044u); // not through a link

    // The user's own folder with a page of theirs: only the new entries change.
    const QString own = home.root() + "/own";
    ASSERT_TRUE(QDir().mkpath(own));
    setMode(own, 0755);
    ASSERT_TRUE(TestTools::writeFile(own + "/mine.md", "x", false));
    setMode(own + "/mine.md", 0644);
    EXPECT_EQ(PrivateFiles::narrowWhatIsMade(own, script(own)), std::nullopt);
    EXPECT_EQ(modeOf(own), 0755u);
    EXPECT_EQ(modeOf(own + "/mine.md"), 0644u);
    EXPECT_EQ(modeOf(own + "/AGENTS.md"), 0600u);
    EXPECT_EQ(modeOf(own + "/people"), 0700u);
}

} // namespace
