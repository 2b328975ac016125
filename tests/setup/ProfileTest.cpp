/*
 * Tests the profile page helpers: Accounts fills the identity table of a markdown page from
 * account records and a machine name, AboutDefaults finds a work company in mail domains and
 * appends default bullets to empty sections, and WikiSections reads, writes and commits wiki
 * pages. Each fill returns an optional page that has no value when the page would stay unchanged,
 * which is how the tests prove that a second fill does nothing. Profile::fill is run against a
 * wiki on disk that an environment variable points at, and that page's bytes must survive exactly,
 * even where they are not UTF-8.
 */
#include "setup/Accounts.h"
#include "setup/WikiSections.h"

#include "core/ShellPath.h"
#include "setup/SetupChecks.h"

#include "TempHome.h"
#include "TestTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using Accounts::Who;

// Two account records in Who field order: env, label, CLI name, id, email and name. Only prod's
// label matches the page's placeholder row, so staging has to be added as a new row after it.
const Who prod { "prod", "Production", "quarn", "4242", "sam@acme.com", "Sam" };
const Who staging { "staging", "Staging", "quarn-staging", "77", "sam@gmail.com", "Sam" };

// A minimal profile page: an identity table whose only data row is an empty Production
// placeholder, then the machine marker that fill replaces with the machine name.
const QString page = QStringLiteral("# Me\n\n"
                                    "## Identity & accounts\n\n"
                                    "| label | user_id | email | CLI |\n"
                                    "|---|---|---|---|\n"
                                    "| Production | | | |\n\n"
                                    "**<this machine>**\n\n"
                                    "## Role & working style\n");

TEST(Profile, PlaceholderRowIsFilledOnce)
{
    // An empty machine name leaves the marker alone, so only the placeholder row is completed,
    // with the CLI name written in backticks.
    const std::optional<QString> filled = Accounts::fill(page, { prod }, QString());
    ASSERT_TRUE(filled);
    EXPECT_TRUE(filled->contains("\n| Production | 4242 | sam@acme.com | CLI `quarn` |\n\n**<this machine>**"))
        << filled->toStdString();
    EXPECT_FALSE(filled->contains("| Production | |"));
    // ids maps each row label to the ids found in the identity table, so the row just written is
    // read back here.
    EXPECT_EQ(Accounts::ids(*filled).value("Production"), QStringList({ "4242" }));
    // Filling again with the same account finds its id already present and reports no change.
    EXPECT_FALSE(Accounts::fill(*filled, { prod }, QString()));
}

TEST(Profile, VariantsInOrderAndTheMachineLine)
{
    // Rows are written in the order given, the second directly below the first, and the marker
    // becomes the machine name in bold.
    const std::optional<QString> filled = Accounts::fill(page, { prod, staging }, QStringLiteral("desk-7"));
    ASSERT_TRUE(filled);
    EXPECT_TRUE(filled->contains("| Production | 4242 | sam@acme.com | CLI `quarn` |\n"
                                 "| Staging | 77 | sam@gmail.com | CLI `quarn-staging` |\n\n**desk-7**"))
        << filled->toStdString();

    // Known ids and the marker still there: only the machine line changes.
    QString known = *filled;
    known.replace("**desk-7**", "**<this machine>**");
    const std::optional<QString> machineOnly = Accounts::fill(known, { prod, staging }, QStringLiteral("desk-7"));
    // Equality with the first result shows the known account rows were not written a second time.
    EXPECT_EQ(machineOnly, filled);
    EXPECT_FALSE(Accounts::fill(*filled, { prod, staging }, QStringLiteral("desk-7")));
}

TEST(Profile, PagesTheFillLeavesAlone)
{
    // No identity section: nothing at all, the machine name included.
    const QString noIdentity = QStringLiteral("# Me\n\n**<this machine>**\n\n## Role & working style\n");
    EXPECT_FALSE(Accounts::fill(noIdentity, { prod }, QStringLiteral("desk-7")));
    // An identity section without a table: no account added, the machine still filled.
    const QString noTable = QStringLiteral("## Identity & accounts\n\n**<this machine>**\n");
    EXPECT_EQ(Accounts::fill(noTable, { prod }, QStringLiteral("desk-7")),
        QStringLiteral("## Identity & accounts\n\n**desk-7**\n"));
    // Without a machine name there is nothing left to write on this page, so fill returns no
    // value.
    EXPECT_FALSE(Accounts::fill(noTable, { prod }, QString()));
    // Header and separator rows are no ids; rows elsewhere are not identity lines.
    const QString other = page + QStringLiteral("| Production | 9 | x | y |\n");
    // The extra row sits after the next heading, outside the identity section, so it gives no ids.
    // The placeholder's empty id cell gives none either.
    EXPECT_TRUE(Accounts::ids(other).isEmpty());
    // The three lines are the header, the separator and the placeholder row.
    EXPECT_EQ(Accounts::identityLines(page).size(), 3);
}

TEST(Profile, ValuesCannotBreakTheTable)
{
    // The id and email carry cell bars, line breaks and what looks like a whole extra table row.
    Who odd = prod;
    odd.id = QStringLiteral("a|b\nc");
    odd.email = QStringLiteral("x|y@acme.com\r\n| Production | 1 |");
    const std::optional<QString> filled = Accounts::fill(page, { odd }, QString());
    ASSERT_TRUE(filled);
    // The page keeps its line count, so no line break from the values reached the page.
    EXPECT_EQ(filled->count('\n'), page.count('\n'));
    const QStringList lines = Accounts::identityLines(*filled);
    ASSERT_EQ(lines.size(), 3);
    // The row still splits into six cells, so no bar inside the values became an extra column
    // edge.
    EXPECT_EQ(Accounts::cells(lines.at(2)).size(), 6) << lines.at(2).toStdString();
    EXPECT_FALSE(Accounts::fill(*filled, { odd }, QString())); // found again as known
}

TEST(Profile, Whoami)
{
    // Variant fields are env, CLI name and label; the expected Who below shows them copied into
    // env, cli and label.
    const Accounts::Variant variant { "prod", "quarn", "Production" };
    // A numeric id is turned into its decimal text, and the missing email and name stay empty.
    const auto numeric = Accounts::parseWhoami(R"({"id":42})", variant);
    ASSERT_TRUE(numeric);
    EXPECT_EQ(*numeric, (Who { "prod", "Production", "quarn", "42", "", "" }));
    const auto full = Accounts::parseWhoami(R"({"id":"u-1","email":"a@b.c","full_name":"Ann Lee"})", variant);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->name, "Ann Lee");
    // When both are present, short_name is used before full_name.
    EXPECT_EQ(Accounts::parseWhoami(R"({"id":1,"short_name":"Ann","full_name":"Ann Lee"})", variant)->name, "Ann");
    // Input with no id, JSON that is not an object, and empty input all give no account.
    EXPECT_FALSE(Accounts::parseWhoami(R"({"email":"a@b.c"})", variant));
    EXPECT_FALSE(Accounts::parseWhoami("[1]", variant));
    EXPECT_FALSE(Accounts::parseWhoami("", variant));
}

TEST(Profile, Company)
{
    // Each case's text is wrapped in an identity section. The company name is the first label of a
    // work mail domain, capitalised, followed by the lowercased domain in brackets. Personal mail
    // domains give none, and any text in the section is searched, not just table rows: a doubled @
    // and a trailing dot are still taken.
    const struct
    {
        const char *identity;
        std::optional<QString> company;
    } cases[] = {
        { "| Production | 1 | sam@gmail.com | x |\n| Staging | 2 | sam@Acme.com | y |", QString("Acme (acme.com)") },
        { "| P | 1 | a@gmail.com | x |\n| S | 2 | b@icloud.com | y |", std::nullopt },
        { "mail me at x@@beta.io.", QString("Beta (beta.io.)") },
        { "", std::nullopt },
    };
    for (const auto &c : cases) {
        const QString text
            = QStringLiteral("## Identity & accounts\n\n") + c.identity + "\n\n## Role & working style\n";
        EXPECT_EQ(AboutDefaults::company(text), c.company) << c.identity;
    }
    const QString personalOnly = QStringLiteral("## Identity & accounts\n| P | 1 | a@gmail.com | x |\n"
                                                "## Role & working style\n");
    // With no company found, only the not-yet-known bullet is appended, after a blank line, to the
    // empty role section at the end of the page.
    EXPECT_EQ(AboutDefaults::fill(personalOnly),
        QStringLiteral("## Identity & accounts\n| P | 1 | a@gmail.com | x |\n## Role & working style\n\n"
                       "- Not yet known: the agent fills this in from your tools and calls.\n"));
}

TEST(Profile, DefaultsKeepGuidanceAndEndThePage)
{
    const QString text = QStringLiteral("## Identity & accounts\n| P | 1 | sam@acme.com | x |\n\n"
                                        "## Role & working style\n\n<!-- tell the agent\nabout you -->\n\n"
                                        "*A hint*\nstill the hint\n\n"
                                        "## Standing constraints\n\n\n");
    // The role section holds only an HTML comment and an italic hint, so it counts as empty: the
    // bullets go after that guidance instead of replacing it. The three trailing newlines of the
    // last section become a single bullet line that ends the page.
    const std::optional<QString> filled = AboutDefaults::fill(text);
    ASSERT_TRUE(filled);
    EXPECT_EQ(*filled,
        QStringLiteral("## Identity & accounts\n| P | 1 | sam@acme.com | x |\n\n"
                       "## Role & working style\n\n<!-- tell the agent\nabout you -->\n\n*A hint*\nstill the hint\n\n"
                       "- Works at Acme (acme.com).\n"
                       "- Not yet known: the agent fills this in from your tools and calls.\n\n"
                       "## Standing constraints\n\n"
                       "- Never post, comment, send or edit anything outside the wiki (Slack, Linear, GitHub, email) "
                       "without asking first.\n"));
    // A filled page gives no value, so the defaults are written at most once.
    EXPECT_FALSE(AboutDefaults::fill(*filled));
    EXPECT_FALSE(AboutDefaults::fill(QStringLiteral("# Me\n"))); // missing sections are never added
}

// A page need not be UTF-8: every byte outside the section the fill writes stays as it was.
TEST(Profile, BytesThatAreNotUtf8AreKept)
{
    // TempHome gives the test a private home, and the wiki path reaches the code through the
    // environment variable below, which is set for this scope only.
    TempHome home;
    const QString wiki = home.root() + "/wiki";
    ScopedEnv env("MELLOWIN_WIKI", QFile::encodeName(wiki));
    // Latin-1 letters, cut and overlong sequences, an encoded surrogate, a code point past the last one, a byte
    // order mark and real UTF-8, one of whose letters is written with the very code units the kept bytes use.
    const QByteArray head = "\xef\xbb\xbf# Jos\xe9 M\xfcller\n\n"
                            "## Identity & accounts\n| P | 1 | jose@acme.com | \xc3\xa9t\xc3\xa9 \xf0\x9f\x92\x80 |\n\n"
                            "Caf\xe9 \xe2\x82 \xc0\x80 \xed\xa0\x80 \xf4\x90\x80\x80 \x80\xff\r\n\n"
                            "## Role & working style\n";
    const QByteArray tail = "## Other\n\xa9 2024 Fran\xe7ois\n";
    ASSERT_TRUE(TestTools::writeFile(wiki + "/me.md", head + "\n" + tail, false));
    // The file starts out readable by group and others, so the mask check after fill shows that
    // fill narrowed the permissions.
    QFile::setPermissions(wiki + "/me.md", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    Profile::fill(false);
    // In Qt's permission flags, 0x7077 keeps the owner, group and other bits and drops the user
    // bits; 0x6000 means only ReadOwner and WriteOwner are left.
    EXPECT_EQ(int(QFileInfo(wiki + "/me.md").permissions()) & 0x7077, 0x6000); // the profile is the user's alone

    QFile page(wiki + "/me.md");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // The company line and the default bullet land after the role heading, while head and tail
    // come back byte for byte, invalid sequences included.
    EXPECT_EQ(page.readAll(),
        head + "\n- Works at Acme (acme.com).\n- Not yet known: the agent fills this in from your tools and calls.\n\n"
            + tail);

    // Read and written back unchanged, every such page is the same bytes.
    for (const QByteArray &bytes : { head, tail, QByteArray("\xf0\x9f\x92"), QByteArray("\xdc\x80 \xed\xb2\x80") }) {
        ASSERT_TRUE(TestTools::writeFile(wiki + "/page.md", bytes, false));
        // write returns no value on success. Writing back exactly what was read must reproduce
        // each of these sequences, including a cut multi-byte one.
        ASSERT_EQ(WikiSections::write("page.md", WikiSections::read("page.md")), std::nullopt);
        QFile again(wiki + "/page.md");
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_EQ(again.readAll(), bytes);
    }
}

// Fixture for commit tests. git runs through SetupChecks::execute with -C, so every command
// targets the given folder whatever the working directory is.
class WikiCommit : public ::testing::Test
{
protected:
    TempHome home;
    static SetupChecks::ShellResult git(const QString &root, const QStringList &args)
    {
        // The result of ShellPath::find is dereferenced unchecked, so every test must skip first
        // when no git is found.
        return SetupChecks::execute(*ShellPath::find("git"), QStringList { "-C", root } + args, 20);
    }
};

TEST_F(WikiCommit, CommitsWithTheMessageInAnyFolderName)
{
    if (!ShellPath::find("git"))
        GTEST_SKIP() << "no git";
    // The folder name holds an apostrophe, double quotes and a command substitution, so the commit
    // has to pass the path to git as a literal argument.
    const QString root = home.root() + QStringLiteral("/it's a \"wiki\" $(x)");
    QDir().mkpath(root);
    ASSERT_EQ(git(root, { "init", "-q" }).status, 0);
    // The private home has no git identity, so this repository gets one of its own.
    git(root, { "config", "user.email", "t@example.com" });
    git(root, { "config", "user.name", "Test" });
    TestTools::writeFile(root + "/me.md", "# Me\n", false);
    TestTools::writeFile(root + "/other.md", "x\n", false);
    EXPECT_TRUE(WikiSections::commit(root, { "me.md" }, "me.md accounts", "2025-03-07"));
    // The subject is the given date in brackets, then setup, a bar and the message.
    EXPECT_EQ(git(root, { "log", "-1", "--format=%s" }).out, QStringLiteral("[2025-03-07] setup | me.md accounts"));
    EXPECT_EQ(git(root, { "status", "--porcelain" }).out, QStringLiteral("?? other.md")); // only the named file
    // The same file, unchanged, leaves nothing to commit, so the second commit returns false.
    EXPECT_FALSE(WikiSections::commit(root, { "me.md" }, "again", "2025-03-07")); // nothing to commit

    const QString plain = home.root() + QStringLiteral("/plain");
    TestTools::writeFile(plain + "/me.md", "# Me\n", false);
    // A folder that is not a git repository gives false.
    EXPECT_FALSE(WikiSections::commit(plain, { "me.md" }, "me.md accounts", "2025-03-07"));
}

} // namespace
