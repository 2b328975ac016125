/*
 * Checks SmallFile::read against a table of paths: a regular file at and just over its byte cap,
 * an empty file, missing paths, a folder, a FIFO and a symbolic link to it, a device, and a /proc
 * file. Each read runs inside TestTools::returnsBesideFifo, which is given the FIFO's path and
 * must report true for the test to go on. Each case gives the expected bytes on success, or no
 * bytes and the expected failure kind.
 */
#include "core/SmallFile.h"

#include "TempHome.h"
#include "TestTools.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using SmallFile::Failure;

TEST(SmallFile, ReadsOnlyRegularFilesWithinTheCap)
{
    TempHome home;
    const QString text = home.write("status.json", "0123456789");
    const QString empty = home.write("empty.json", "");
    const QString fifo = home.mellowinHome() + "/fifo.json";
    // Opening a FIFO for reading blocks until a writer appears, so both the FIFO and the link to
    // it must be refused as notRegular.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString linkToFifo = home.mellowinHome() + "/link.json";
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));

    struct Case
    {
        QString path;
        qint64 limit;
        std::optional<QByteArray> bytes;
        Failure failure;
    };
    // "0123456789" is 10 bytes, so a limit of 10 reads it whole while 9 gives tooLarge: a file of
    // exactly the limit passes.
    const Case cases[] = {
        { text, 10, QByteArray("0123456789"), {} },
        { text, 9, std::nullopt, Failure::tooLarge },
        { empty, 0, QByteArray(), {} },
        { text + ".missing", 100, std::nullopt, Failure::missing },
        { text + "/below", 100, std::nullopt, Failure::missing }, // a file where a folder should be
        { QString(), 100, std::nullopt, Failure::missing },
        { home.mellowinHome(), 100, std::nullopt, Failure::notRegular },
        { fifo, 100, std::nullopt, Failure::notRegular },
        { linkToFifo, 100, std::nullopt, Failure::notRegular },
        { "/dev/zero", 100, std::nullopt, Failure::notRegular },
        // Files that report no size are still capped by what is read.
        { "/proc/self/maps", 1, std::nullopt, Failure::tooLarge },
    };
    for (const Case &c : cases) {
        // Preset to a value no case expects, so a matching failure shows that read really set it.
        Failure failure = Failure::unreadable;
        std::optional<QByteArray> bytes;
        ASSERT_TRUE(TestTools::returnsBesideFifo(fifo, [&] { bytes = SmallFile::read(c.path, c.limit, &failure); }))
            << c.path.toStdString();
        EXPECT_EQ(bytes, c.bytes) << c.path.toStdString();
        // The failure value is only checked when the read is expected to fail.
        if (!c.bytes) {
            EXPECT_EQ(failure, c.failure) << c.path.toStdString();
        }
    }
    // With no limit given, the default cap is large enough to read this process's maps file.
    EXPECT_FALSE(SmallFile::read("/proc/self/maps").value_or(QByteArray()).isEmpty());
}
