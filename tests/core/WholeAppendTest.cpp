#include "core/WholeAppend.h"

#include "FullDisk.h"
#include "TempHome.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

namespace {

// A line the disk has no room for is taken back whole, the reason says so, and the next line starts a line of its
// own once there is room again.
TEST(WholeAppend, ALineCutShortIsTakenBack)
{
    TempHome home;
    const QString path = home.write("log.ndjson", "{\"id\":\"one\"}\n");
    const QByteArray second = "{\"id\":\"two\",\"text\":\"" + QByteArray(200, 'a') + "\"}\n";
    std::optional<QString> failure;
    {
        FullDisk disk(QFileInfo(path).size() + 8);
        failure = WholeAppend::append(path, second);
    }
    ASSERT_TRUE(failure.has_value());
    // With the system's reason.
    EXPECT_TRUE(failure->contains("8 of " + QString::number(second.size()))) << failure->toStdString();
    EXPECT_TRUE(failure->contains(qt_error_string(EFBIG))) << failure->toStdString();
    EXPECT_EQ(home.read("log.ndjson"), "{\"id\":\"one\"}\n");

    EXPECT_EQ(WholeAppend::append(path, "{\"id\":\"three\"}\n"), std::nullopt);
    EXPECT_EQ(home.read("log.ndjson"), "{\"id\":\"one\"}\n{\"id\":\"three\"}\n");
}

TEST(WholeAppend, WhatIsAtThePath)
{
    TempHome home;
    const QString dir = home.mellowinHome();
    const QString real = home.write("real.log", "kept\n");
    ASSERT_TRUE(QFile::link(real, dir + "/link.log"));

    // Made when missing, for its owner alone.
    EXPECT_EQ(WholeAppend::append(dir + "/new.log", "a\n"), std::nullopt);
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(dir + "/new.log").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(home.read("new.log"), "a\n");

    // A link is followed only when asked to.
    EXPECT_TRUE(WholeAppend::append(dir + "/link.log", "x\n", WholeAppend::Links::refuse).has_value());
    EXPECT_EQ(WholeAppend::append(dir + "/link.log", "y\n", WholeAppend::Links::follow), std::nullopt);
    EXPECT_EQ(home.read("real.log"), "kept\ny\n");

    // A folder or a FIFO is not appended to, and a FIFO nobody reads does not hold the caller up.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0600), 0);
    EXPECT_TRUE(WholeAppend::append(dir + "/fifo", "x\n").has_value());
    EXPECT_TRUE(WholeAppend::append(dir, "x\n").has_value());
}

} // namespace
