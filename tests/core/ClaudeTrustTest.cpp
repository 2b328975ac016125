/*
 * Tests ClaudeTrust, which reads and sets a per-folder "hasTrustDialogAccepted" flag under
 * "projects" in a JSON file in the temporary home. Each test gets a fresh TempHome and a folder
 * inside it, and the fixture helpers write the file raw, read it back raw, or parse it with
 * nlohmann ordered_json so key order can be compared too. The cases check that trusted() gives no
 * value when the file is missing, unreadable or not an object, and false for any other shape
 * without a true flag. They also check that trust() adds the flag under both the given and the
 * canonical path and leaves every other byte, number and permission as it was. A hook run just
 * before the file is replaced stands in for a concurrent rewrite by the file's owner.
 */
#include "core/ClaudeTrust.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

using ordered_json = nlohmann::ordered_json;

namespace {

class ClaudeTrustTest : public ::testing::Test
{
protected:
    // Declared before folder because members are built in order and folder's initializer calls
    // home.root().
    TempHome home;
    QString folder = home.root() + "/work/app";

    // The folder must exist: canonicalFilePath, used for the expected keys, returns an empty
    // string for a path that does not exist.
    void SetUp() override { QDir().mkpath(folder); }

    QString file() const { return home.home() + "/.claude.json"; }
    void write(const QByteArray &text) const
    {
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    }
    QByteArray read() const
    {
        QFile in(file());
        // A file that cannot be opened reads as "<missing>", so it never passes for the empty file
        // that one case writes on purpose.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }
    ordered_json json() const
    {
        const QByteArray text = read();
        // parse throws on invalid text, so this is only called where the file is expected to hold
        // valid JSON.
        return ordered_json::parse(text.cbegin(), text.cend());
    }
    // Keys under "projects" are the folder path exactly as given, with no trailing slash.
    static std::string key(const QString &path) { return path.toStdString(); }
};

TEST_F(ClaudeTrustTest, NoFile)
{
    EXPECT_EQ(ClaudeTrust::file(), file());
    EXPECT_FALSE(ClaudeTrust::trusted(folder).has_value());
    // With no file present, trust creates one that holds nothing but the projects entry.
    ClaudeTrust::trust(folder);
    const ordered_json expected = { { "projects", { { key(folder), { { "hasTrustDialogAccepted", true } } } } } };
    EXPECT_EQ(json(), expected);
    EXPECT_EQ(ClaudeTrust::trusted(folder), true);
}

TEST_F(ClaudeTrustTest, FilesThatAreNotObjectsAreLeftByteForByte)
{
    // Truncated JSON, an array, a bare string and an empty file: for each, trusted is unknown and
    // trust leaves the bytes unchanged.
    for (const QByteArray &text :
        { QByteArray("{\"projects\": "), QByteArray("[1, 2]"), QByteArray("\"x\""), QByteArray("") }) {
        write(text);
        EXPECT_FALSE(ClaudeTrust::trusted(folder).has_value()) << text.constData();
        ClaudeTrust::trust(folder);
        EXPECT_EQ(read(), text);
    }
}

TEST_F(ClaudeTrustTest, TrustedReadsTheFlag)
{
    // Only the boolean true counts. The string "true", the number 1, a missing flag and a
    // non-object entry are a definite false, not an unknown.
    const struct
    {
        const char *entry;
        bool expected;
    } cases[] = {
        { R"({"hasTrustDialogAccepted": true})", true },
        { R"({"hasTrustDialogAccepted": false})", false },
        { R"({"hasTrustDialogAccepted": "true"})", false },
        { R"({"hasTrustDialogAccepted": 1})", false },
        { R"({})", false },
        { R"(true)", false },
    };
    for (const auto &c : cases) {
        write(QByteArray(R"({"projects": {")") + folder.toUtf8() + "\": " + c.entry + "}}");
        EXPECT_EQ(ClaudeTrust::trusted(folder), c.expected) << c.entry;
    }
    // A projects value that is not an object, or no projects key at all, still gives false rather
    // than no value.
    write(R"({"projects": []})");
    EXPECT_EQ(ClaudeTrust::trusted(folder), false);
    write(R"({"other": 1})");
    EXPECT_EQ(ClaudeTrust::trusted(folder), false);
}

TEST_F(ClaudeTrustTest, SymlinkedFolderGivesTwoKeys)
{
    const QString linked = home.root() + "/linked";
    ASSERT_TRUE(QFile::link(folder, linked));
    // keys lists the path as given first and its canonical form second, even when the two are the
    // same folder reached by a link.
    EXPECT_EQ(ClaudeTrust::keys(linked), QStringList({ linked, QFileInfo(folder).canonicalFilePath() }));
    // A trailing slash is dropped from the first key, so folder + "/" yields folder.
    EXPECT_EQ(ClaudeTrust::keys(folder + "/").first(), folder);
    EXPECT_EQ(ClaudeTrust::keys(folder + "/").last(), QFileInfo(folder).canonicalFilePath());

    write("{}");
    // Trusting through the link writes two entries, one for each key.
    ClaudeTrust::trust(linked);
    const ordered_json projects = json()["projects"];
    EXPECT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[key(linked)]["hasTrustDialogAccepted"], true);
    EXPECT_EQ(projects[key(QFileInfo(folder).canonicalFilePath())]["hasTrustDialogAccepted"], true);

    // Either entry is enough.
    write(QByteArray(R"({"projects": {")") + QFileInfo(folder).canonicalFilePath().toUtf8()
        + R"(": {"hasTrustDialogAccepted": true}}})");
    EXPECT_EQ(ClaudeTrust::trusted(linked), true);
}

TEST_F(ClaudeTrustTest, EverythingElseSurvives)
{
    // The two large integers sit at the uint64 and int64 maxima, where a round trip through double
    // would change the digits.
    const QByteArray before = QByteArray(R"({
  "numStartups": 18446744073709551615,
  "userID": 9223372036854775807,
  "ratio": 0.1,
  "zeta": {"b": 1, "a": 2},
  "projects": {
    "/elsewhere": {"allowedTools": ["Bash"], "hasTrustDialogAccepted": false},
    ")") + folder.toUtf8()
        + R"(": {"lastCost": 1.25, "hasTrustDialogAccepted": "no", "mcpServers": {}}
  },
  "alpha": null
})";
    write(before);
    ::chmod(QFile::encodeName(file()).constData(), 0600);
    // The file was set to mode 0600 just before, so the checks below also show the replacement
    // keeps permission bits.
    ClaudeTrust::trust(folder);

    const QByteArray after = read();
    // Big integers, key order and foreign entries are kept exactly.
    EXPECT_TRUE(after.contains("18446744073709551615"));
    EXPECT_TRUE(after.contains("9223372036854775807"));
    EXPECT_LT(after.indexOf("\"numStartups\""), after.indexOf("\"userID\""));
    EXPECT_LT(after.indexOf("\"projects\""), after.indexOf("\"alpha\""));
    EXPECT_LT(after.indexOf("\"b\""), after.indexOf("\"a\""));
    const ordered_json parsed = json();
    EXPECT_EQ(parsed["projects"]["/elsewhere"]["hasTrustDialogAccepted"], false);
    EXPECT_EQ(parsed["projects"]["/elsewhere"]["allowedTools"][0], "Bash");
    const ordered_json &entry = parsed["projects"][key(folder)];
    EXPECT_EQ(entry["hasTrustDialogAccepted"], true);
    EXPECT_EQ(entry["lastCost"], 1.25);
    EXPECT_TRUE(entry.contains("mcpServers"));
    EXPECT_TRUE(parsed["alpha"].is_null());
    EXPECT_EQ(parsed["numStartups"].get<std::uint64_t>(), 18446744073709551615ull);

    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ClaudeTrustTest, NoRewriteWhenAlreadyTrusted)
{
    const QByteArray text
        = QByteArray(R"({"projects":{")") + folder.toUtf8() + R"(":{"hasTrustDialogAccepted":true}}})";
    write(text);
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &before), 0);
    ClaudeTrust::trust(folder);
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &after), 0);
    EXPECT_EQ(read(), text);
    // A replacement by rename gives a new inode, so an equal inode shows the file was never
    // rewritten.
    EXPECT_EQ(before.st_ino, after.st_ino); // not replaced
}

TEST_F(ClaudeTrustTest, ForeignShapesAreNotReplaced)
{
    // A projects array, or an entry for this folder that is a string, is left byte for byte
    // instead of being overwritten.
    for (const QByteArray &text :
        { QByteArray(R"({"projects": [1]})"), QByteArray(R"({"projects": {")") + folder.toUtf8() + R"(": "x"}})" }) {
        write(text);
        ClaudeTrust::trust(folder);
        EXPECT_EQ(read(), text);
    }
}

TEST_F(ClaudeTrustTest, UnreadableFileIsLeftAlone)
{
    // Mode 0200 makes the file write-only, which does not stop root from reading it.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    write(R"({"projects": {}})");
    ::chmod(QFile::encodeName(file()).constData(), 0200);
    EXPECT_FALSE(ClaudeTrust::trusted(folder).has_value());
    ClaudeTrust::trust(folder);
    ::chmod(QFile::encodeName(file()).constData(), 0600);
    EXPECT_EQ(read(), R"({"projects": {}})");
}

TEST(ClaudeTrustRace, RewriteBetweenReadAndReplaceIsMergedAgainOnce)
{
    TempHome home;
    const QString folder = home.root() + "/work/app";
    QDir().mkpath(folder);
    const QString file = home.home() + "/.claude.json";
    // Writes a sibling ".new" file and renames it over the target, so every put creates a new file
    // at the path.
    const auto put = [&](const QByteArray &text) {
        QFile out(file + ".new");
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.close();
        ASSERT_EQ(::rename(QFile::encodeName(file + ".new").constData(), QFile::encodeName(file).constData()), 0);
    };
    const auto parsed = [&] {
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray text = in.readAll();
        return ordered_json::parse(text.cbegin(), text.cend());
    };
    put(R"({"numStartups": 1})");

    // Claude Code rewrites the file once while the trust is being written: its change is kept, the flag added.
    int rewrites = 0;
    // The hook runs before each attempt to replace the file. Its first call rewrites the file, so
    // trust reads again and merges once more, which makes two calls in all.
    ClaudeTrust::setBeforeReplaceForTesting([&] {
        if (rewrites++ == 0)
            put(R"({"numStartups": 2, "tipsHistory": {"a": 12345678901234567}})");
    });
    ClaudeTrust::trust(folder);
    EXPECT_EQ(rewrites, 2);
    ordered_json json = parsed();
    EXPECT_EQ(json["numStartups"], 2);
    EXPECT_EQ(json["tipsHistory"]["a"].get<std::int64_t>(), 12345678901234567);
    EXPECT_EQ(json["projects"][folder.toStdString()]["hasTrustDialogAccepted"], true);

    // A file that changes again on the second try is left to its owner.
    const QString other = home.root() + "/work/other";
    QDir().mkpath(other);
    rewrites = 0;
    ClaudeTrust::setBeforeReplaceForTesting(
        [&] { put(QByteArray(R"({"numStartups": )") + QByteArray::number(10 + rewrites++) + "}"); });
    ClaudeTrust::trust(other);
    // Cleared so later tests replace the file without the hook.
    ClaudeTrust::setBeforeReplaceForTesting(nullptr);
    EXPECT_EQ(rewrites, 2);
    json = parsed();
    EXPECT_EQ(json, ordered_json::parse(R"({"numStartups": 11})"));
}

} // namespace
