#include "core/AppendedFile.h"
#include "core/StreamLines.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

TEST(StreamLines, CutsLinesAcrossChunks)
{
    StreamLines lines;
    EXPECT_TRUE(lines.feed("{\"type\":\"call_").isEmpty());
    EXPECT_EQ(lines.feed("started\"}\n{\"a\":1}\n{\"b\""),
        (QList<QByteArray> { "{\"type\":\"call_started\"}", "{\"a\":1}" }));
    EXPECT_EQ(lines.feed(":2}\n"), QList<QByteArray> { "{\"b\":2}" });
    EXPECT_EQ(lines.feed("\n"), QList<QByteArray> { "" });
    EXPECT_EQ(lines.pending(), 0);
}

TEST(StreamLines, DropsALineThatOutgrowsTheCap)
{
    StreamLines lines(8);
    EXPECT_TRUE(lines.feed("0123456789").isEmpty()); // over the cap: dropped at once
    EXPECT_EQ(lines.pending(), 0);
    EXPECT_TRUE(lines.feed("abcdef").isEmpty()); // still the same long line
    EXPECT_EQ(lines.feed("gh\nshort\n"), QList<QByteArray> { "short" });
    EXPECT_EQ(lines.feed("12345678\n"), QList<QByteArray> { "12345678" }); // exactly the cap is kept
}

TEST(StreamLines, ReadsADescriptorToItsEnd)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const QByteArray written = "one\ntwo\n" + QByteArray(100000, 'x') + "\nunfinished";
    std::thread writer([&] {
        for (qsizetype at = 0; at < written.size(); at += 4096)
            ASSERT_GT(::write(fds[1], written.constData() + at, std::min<qsizetype>(4096, written.size() - at)), 0);
        ::close(fds[1]);
    });
    StreamLines lines;
    QList<QByteArray> got;
    EXPECT_TRUE(lines.readAll(fds[0], [&](const QByteArray &line) { got.append(line); }));
    writer.join();
    EXPECT_EQ(got, (QList<QByteArray> { "one", "two", QByteArray(100000, 'x') }));
    EXPECT_EQ(lines.pending(), 10); // the line without a newline is never handed on
    // A stream that ends at once brought nothing.
    EXPECT_FALSE(lines.readAll(fds[0], [&](const QByteArray &) { ADD_FAILURE(); }));
    ::close(fds[0]);
}

namespace {

void append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

using Lines = QList<QByteArray>;

} // namespace

TEST(AppendedFile, ReadsOnlyWhatWasAppendedInWholeLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notebook.jsonl"));
    AppendedFile file;
    EXPECT_FALSE(file.read(path)); // missing
    append(path, "one\ntw");
    auto read = file.read(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->lines, Lines { "one" });
    EXPECT_TRUE(read->grew);
    EXPECT_EQ(file.pendingBytes(), "tw");
    read = file.read(path); // nothing new
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->grew);
    EXPECT_TRUE(read->lines.isEmpty());
    append(path, "o\nthree\n");
    EXPECT_EQ(file.read(path)->lines, (Lines { "two", "three" }));
    EXPECT_EQ(file.offset(), quint64(QFileInfo(path).size()));
}

TEST(AppendedFile, TruncatedOrReplacedFilesAreReadAgainFromTheStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log"));
    AppendedFile file;
    append(path, "a\nb\n");
    EXPECT_EQ(file.read(path)->lines, (Lines { "a", "b" }));

    QFile::resize(path, 0);
    append(path, "c\n");
    auto read = file.read(path);
    EXPECT_TRUE(read->restarted);
    EXPECT_EQ(read->lines, Lines { "c" });

    // Another file put in its place, even a longer one.
    const QString other = dir.filePath(QStringLiteral("other"));
    append(other, "d\ne\nf\n");
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    read = file.read(path);
    EXPECT_TRUE(read->restarted);
    EXPECT_EQ(read->lines, (Lines { "d", "e", "f" }));
    EXPECT_FALSE(file.read(path)->restarted);
}

TEST(AppendedFile, NeverBlocksOnAFifoOrReadsAFolder)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    AppendedFile file;
    EXPECT_FALSE(file.read(fifo)); // returns at once, with no writer on the other end
    EXPECT_FALSE(file.read(dir.path()));
}

TEST(AppendedFile, CapsLinesAndReadsOnlyTheTailOfALargeFileAtFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("transcript"));
    append(path, QByteArray(100, 'x') + "\nkept\n" + QByteArray(30, 'y'));
    AppendedFile file(AppendedFile::Options { 16, 40 });
    // The last 40 bytes start inside the 100-byte line; the over-long unfinished line is dropped.
    EXPECT_EQ(file.read(path)->lines, Lines { "kept" });
    EXPECT_EQ(file.pending(), 0);
    append(path, "z\nnext\n");
    EXPECT_EQ(file.read(path)->lines, Lines { "next" });
}

TEST(AppendedFile, ReadsALongFileInSlicesWithLinesWholeAcrossThem)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notebook.jsonl"));
    append(path, "first line\nsecond\nthird line\n");
    AppendedFile file(AppendedFile::Options { 1024, 0, 8 });
    Lines got;
    int reads = 0;
    for (;;) {
        const auto read = file.read(path);
        ASSERT_TRUE(read);
        ++reads;
        got += read->lines;
        if (!read->more)
            break;
        ASSERT_LT(reads, 10);
    }
    EXPECT_EQ(got, (Lines { "first line", "second", "third line" }));
    EXPECT_EQ(reads, 4); // 29 bytes, 8 at a time
    EXPECT_EQ(file.offset(), 29u);
    append(path, "four\n");
    const auto read = file.read(path);
    EXPECT_EQ(read->lines, Lines { "four" });
    EXPECT_FALSE(read->more);
}

// A writer that could not finish its line takes it back: the lines before it stand, and what comes next is read
// from where that line began.
TEST(AppendedFile, AnUnfinishedLineTakenBackIsNoRestart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notebook.jsonl"));
    AppendedFile file;
    append(path, "a\n{\"half");
    EXPECT_EQ(file.read(path)->lines, Lines { "a" });
    ASSERT_TRUE(QFile::resize(path, 2));
    append(path, "c\n"); // shorter than what was taken back
    auto read = file.read(path);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->restarted);
    EXPECT_EQ(read->lines, Lines { "c" });

    // Cut into a whole line: read again from the start.
    ASSERT_TRUE(QFile::resize(path, 1));
    append(path, "\n");
    read = file.read(path);
    EXPECT_TRUE(read->restarted);
    EXPECT_EQ(read->lines, Lines { "a" });
}

TEST(AppendedFile, AReadStopsWhereItIsTold)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notebook.jsonl"));
    append(path, "one\ntwo\nthree\n");
    AppendedFile file(AppendedFile::Options { 1024, 0, 4 });
    auto read = file.read(path, 6);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->lines, Lines { "one" });
    EXPECT_TRUE(read->more);
    EXPECT_EQ(read->size, 14u);
    EXPECT_EQ(read->end, 4u); // a slice is still at most a slice
    read = file.read(path, 6);
    EXPECT_EQ(read->end, 6u);
    EXPECT_TRUE(read->more);
    EXPECT_EQ(file.pendingBytes(), "tw");
    Lines rest;
    while ((read = file.read(path)) && read->grew)
        rest += read->lines;
    EXPECT_EQ(rest, (Lines { "two", "three" }));
    EXPECT_FALSE(read->more);
}

// Between two looks by name the open file answers; a file that loses its name is noticed at once, one renamed
// away while another takes its path at the next look by name.
TEST(AppendedFile, AFileLeftByNameIsNoticedWithoutWalkingThePathEachTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log"));
    const QString aside = dir.filePath(QStringLiteral("aside"));
    const QByteArray nativePath = QFile::encodeName(path);
    AppendedFile file;
    append(path, "a\n");
    EXPECT_EQ(file.read(path)->lines, Lines { "a" });

    // Removed: gone at the next look, and a new file at the path starts over.
    ASSERT_EQ(::unlink(nativePath.constData()), 0);
    EXPECT_FALSE(file.read(path));
    append(path, "b\n");
    auto read = file.read(path);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->restarted);
    EXPECT_EQ(read->lines, Lines { "b" });

    // Renamed away, still linked, with a new file at the path: the old one is followed only until the next look
    // by name, and nothing of the new file is lost.
    ASSERT_EQ(::rename(nativePath.constData(), QFile::encodeName(aside).constData()), 0);
    append(path, "c\nd\n");
    append(aside, "old\n");
    QList<QByteArray> seen;
    bool restarted = false;
    for (int look = 0; look <= AppendedFile::looksByDescriptor && !restarted; ++look) {
        read = file.read(path);
        ASSERT_TRUE(read);
        restarted = read->restarted;
        if (!restarted)
            EXPECT_TRUE(read->lines.isEmpty() || read->lines == Lines { "old" });
        else
            seen = read->lines;
    }
    EXPECT_TRUE(restarted) << "the file at the path was never looked up";
    EXPECT_EQ(seen, (Lines { "c", "d" }));
    append(path, "e\n");
    EXPECT_EQ(file.read(path)->lines, Lines { "e" });
}
