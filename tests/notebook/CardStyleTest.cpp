/*
 * Checks that CardStyle loads a JSON style file into CardStyleValues, keeps a current value `v`
 * and a `saved` value with change signals, and writes back only known keys that differ from the
 * defaults. It also checks the pure helpers on CardStyleValues: name lookups, the clamped limits,
 * `sanitized` and the JSON round trip. The fixture gives each test a fresh TempHome and reads and
 * writes `card-style.json` inside it, so a test starts with no file unless it writes one first.
 * CardStyle's constructor loads at once, so a test that uses `write` must call it before building
 * the style.
 */
#include "notebook/CardStyle.h"

#include "TempHome.h"
#include "TestTools.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace {

// Each test gets its own TempHome, so files from one test never reach another; `path()` is where
// CardStyle looks and `write`/`read` touch the same file by its relative name.
class CardStyleFile : public ::testing::Test
{
protected:
    QString path() const { return home.mellowinHome() + QStringLiteral("/card-style.json"); }
    void write(const QByteArray &content) const { home.write(QStringLiteral("card-style.json"), content); }
    QByteArray read() const { return home.read(QStringLiteral("card-style.json")); }
    bool exists() const { return QFile::exists(path()); }

    TempHome home;
};

// With nothing on disk the loaded value equals a default-constructed CardStyleValues and `saved`
// matches it. The spot checks pin three default numbers, so changing a default shows up here as
// well as in the file-writing tests.
TEST_F(CardStyleFile, NoFileGivesDefaultsEverywhere)
{
    CardStyle style(path());
    EXPECT_EQ(style.v(), CardStyleValues());
    EXPECT_EQ(style.saved(), style.v());
    EXPECT_EQ(style.v().width, 400);
    EXPECT_EQ(style.v().material, QStringLiteral("clearGlass"));
    EXPECT_EQ(style.v().maxShown, 3);
}

// The unknown key "sparkle" is dropped on load and never written back. Only the two changed keys
// are saved.
TEST_F(CardStyleFile, SavingKeepsOnlyChangedKnownKeysInKeyOrder)
{
    write(R"({"width": 420, "material": "solid", "sparkle": 7})");
    CardStyle style(path());
    CardStyleValues expected;
    expected.width = 420;
    expected.material = QStringLiteral("solid");
    EXPECT_EQ(style.v(), expected);

    style.save();
    const QByteArray text = read();
    const QJsonObject saved = QJsonDocument::fromJson(text).object();
    // QJsonObject keeps its keys sorted whatever the file's order, so this only checks which keys
    // were saved; the raw-text check below checks that they are written in key order.
    EXPECT_EQ(saved.keys(), (QStringList { QStringLiteral("material"), QStringLiteral("width") }));
    EXPECT_EQ(saved.value(QStringLiteral("width")).toDouble(), 420);
    EXPECT_LT(text.indexOf("material"), text.indexOf("width"));
    EXPECT_TRUE(text.contains('\n')) << "pretty-printed, one key per line";
}

// Each key is read on its own: a value of the wrong JSON type falls back to that field's default
// while its neighbours still load. For example "gap": 20 is kept even though "width": "wide" is
// rejected and width stays 400.
TEST_F(CardStyleFile, BadValuesSpoilOnlyTheirOwnField)
{
    write(R"({"width": "wide", "gap": 20, "kindColours": 1, "hoverLift": true, "accent": null, "icons": 3})");
    const CardStyleValues v = CardStyle(path()).v();
    EXPECT_EQ(v.width, 400);
    EXPECT_EQ(v.gap, 20);
    EXPECT_TRUE(v.kindColours) << "a number is not a Boolean";
    EXPECT_TRUE(v.hoverLift);
    EXPECT_EQ(v.accent, QStringLiteral("system"));
    EXPECT_EQ(v.icons, QStringLiteral("kinds"));
}

// An array, bare text, an empty file, a lone JSON string and a truncated object each give the
// defaults; the failure message prints the content that broke.
TEST_F(CardStyleFile, DocumentsThatAreNotObjectsGiveDefaults)
{
    for (const QByteArray &content : { QByteArray(R"([{"width": 420}])"), QByteArray("width: 420"), QByteArray(),
             QByteArray("\"solid\""), QByteArray("{\"width\": 420") }) {
        write(content);
        EXPECT_EQ(CardStyle(path()).v(), CardStyleValues()) << content.constData();
    }
}

// mkfifo puts a named pipe where the file should be, and opening one for reading can wait for a
// writer. The load is therefore run through TestTools::returnsBesideFifo, whose result must be
// true. The pipe is then replaced by a directory of the same name.
TEST_F(CardStyleFile, FifoOrFolderInPlaceOfTheFileGivesDefaults)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    EXPECT_TRUE(TestTools::returnsBesideFifo(path(), [&] { EXPECT_EQ(CardStyle::load(path()), CardStyleValues()); }));
    QFile::remove(path());
    ASSERT_TRUE(QDir().mkpath(path()));
    EXPECT_EQ(CardStyle(path()).v(), CardStyleValues());
}

// When every value equals its default, save removes the file rather than writing an empty object.
TEST_F(CardStyleFile, AllDefaultsDeletesTheFile)
{
    write(R"({"width": 420})");
    CardStyle style(path());
    style.setV(CardStyleValues());
    style.save();
    EXPECT_FALSE(exists());
    // Deleting a file that is already gone is no failure.
    style.save();
    EXPECT_FALSE(exists());
    EXPECT_EQ(style.saved(), CardStyleValues());
}

// dim 0.68 equals its default and is left out; lifetime 45 and keyHints false differ and are the
// only keys written. Reading the file back must rebuild the same values.
TEST_F(CardStyleFile, ValueEqualToDefaultIsNotWritten)
{
    CardStyle style(path());
    CardStyleValues v;
    v.dim = 0.68;
    v.lifetime = 45;
    v.keyHints = false;
    style.setV(v);
    style.save();
    const QJsonObject saved = QJsonDocument::fromJson(read()).object();
    EXPECT_EQ(saved.keys(), (QStringList { QStringLiteral("keyHints"), QStringLiteral("lifetime") }));
    EXPECT_EQ(CardStyle(path()).v(), v) << "what was saved loads back";
}

// The intermediate folders "new/home" do not exist; save has to create them before it writes.
TEST_F(CardStyleFile, SaveCreatesMissingHomeFolder)
{
    const QString nested = home.root() + QStringLiteral("/new/home/card-style.json");
    CardStyle style(nested);
    CardStyleValues v;
    v.gap = 4;
    style.setV(v);
    style.save();
    EXPECT_TRUE(QFile::exists(nested));
}

// "card-style.json" is a plain file here, so a path beneath it can never be created and the write
// fails.
TEST_F(CardStyleFile, SaveIntoUnwritablePlaceKeepsValues)
{
    write("x");
    CardStyle style(home.mellowinHome() + QStringLiteral("/card-style.json/inside"));
    CardStyleValues v;
    v.gap = 4;
    style.setV(v);
    style.save();
    // Even though writing failed, `saved` takes the new values and `v` is left as set.
    EXPECT_EQ(style.saved(), v);
    EXPECT_EQ(style.v(), v);
}

// Loading keeps out-of-range numbers exactly as written; clamping lives only in `sanitized` and
// the limit helpers, so a save writes 5 and -2 back unchanged.
TEST_F(CardStyleFile, OutOfRangeValuesStayInTheFile)
{
    write(R"({"width": 5, "maxShown": -2, "lifetime": -1})");
    CardStyle style(path());
    EXPECT_EQ(style.v().width, 5);
    style.save();
    const QJsonObject saved = QJsonDocument::fromJson(read()).object();
    EXPECT_EQ(saved.value(QStringLiteral("width")).toDouble(), 5);
    EXPECT_EQ(saved.value(QStringLiteral("maxShown")).toDouble(), -2);
}

// Both setters compare before emitting: assigning the current value emits nothing, and setting the
// same changed value twice emits `vChanged` once.
TEST(CardStyle, AssigningAnEqualValueIsSilent)
{
    TempHome home;
    CardStyle style(home.mellowinHome() + QStringLiteral("/card-style.json"));
    int vChanges = 0;
    int savedChanges = 0;
    QObject::connect(&style, &CardStyle::vChanged, [&] { ++vChanges; });
    QObject::connect(&style, &CardStyle::savedChanged, [&] { ++savedChanges; });
    style.setV(CardStyleValues());
    style.setSaved(CardStyleValues());
    EXPECT_EQ(vChanges, 0);
    EXPECT_EQ(savedChanges, 0);
    CardStyleValues v;
    v.hoverLift = true;
    style.setV(v);
    style.setV(v);
    EXPECT_EQ(vChanges, 1);
}

// Weight names match exactly and case-sensitively; "Bold", the empty string and an unknown name
// all give 600.
TEST(CardStyleValues, WeightByName)
{
    const struct
    {
        const char *name;
        int weight;
    } cases[] = { { "regular", 400 }, { "medium", 500 }, { "semibold", 600 }, { "bold", 700 }, { "heavy", 800 },
        { "Bold", 600 }, { "", 600 }, { "black", 600 } };
    for (const auto &c : cases) {
        CardStyleValues v;
        v.titleWeight = QString::fromLatin1(c.name);
        EXPECT_EQ(v.weight(), c.weight) << c.name;
    }
}

// "graphite" maps to the `gray` enumerator, while the literal name "gray" is unknown and falls
// back to `system`, as does "Blue" because matching is case-sensitive.
TEST(CardStyleValues, AccentByName)
{
    using A = CardStyleValues::AccentColor;
    const struct
    {
        const char *name;
        A accent;
    } cases[] = { { "system", A::system }, { "blue", A::blue }, { "teal", A::teal }, { "graphite", A::gray },
        { "gray", A::system }, { "Blue", A::system }, { "", A::system } };
    for (const auto &c : cases) {
        CardStyleValues v;
        v.accent = QString::fromLatin1(c.name);
        EXPECT_EQ(v.accentColor(), c.accent) << c.name;
    }
}

// `toJson` writes all 33 fields, defaults included, unlike `save`. `fromJson` must invert it
// exactly, keeping a fractional maxShown such as 2.7 as a double.
TEST(CardStyleValues, JsonRoundTripCarriesAll33Fields)
{
    const QJsonObject all = CardStyleValues().toJson();
    EXPECT_EQ(all.size(), 33);
    CardStyleValues changed;
    changed.fontDesign = QStringLiteral("serif");
    changed.kindColours = false;
    changed.maxShown = 2.7;
    EXPECT_EQ(CardStyleValues::fromJson(changed.toJson()), changed);
}

// shownLimit truncates toward zero (2.7 gives 2), raises negatives to 0, caps 1000 at 50 and turns
// infinity or NaN into 3. lifetimeLimit keeps fractions such as 0.5, raises negatives to 0 and
// turns any non-finite value, either sign, into 30.
TEST(CardStyleValues, ShownLimitAndLifetimeAreSane)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double maxShown;
        int limit;
    } shown[] = { { 3, 3 }, { 2.7, 2 }, { 0, 0 }, { -1, 0 }, { 1000, 50 }, { inf, 3 }, { nan, 3 } };
    for (const auto &c : shown) {
        CardStyleValues v;
        v.maxShown = c.maxShown;
        EXPECT_EQ(v.shownLimit(), c.limit) << c.maxShown;
    }
    const struct
    {
        double lifetime;
        double limit;
    } lives[] = { { 30, 30 }, { 0.5, 0.5 }, { -4, 0 }, { nan, 30 }, { inf, 30 }, { -inf, 30 } };
    for (const auto &c : lives) {
        CardStyleValues v;
        v.lifetime = c.lifetime;
        EXPECT_EQ(v.lifetimeLimit(), c.limit) << c.lifetime;
    }
}

// `sanitized` clamps only numbers: width -50 becomes positive, NaN titleSize becomes 16, dim 7
// becomes 1 and maxShown 4.9 drops to 4. Strings are left alone, so an unknown material survives.
// Default values pass through unchanged.
TEST(CardStyleValues, SanitizedKeepsSizesDrawable)
{
    CardStyleValues v;
    v.width = -50;
    v.titleSize = std::numeric_limits<double>::quiet_NaN();
    v.dim = 7;
    v.maxShown = 4.9;
    v.material = QStringLiteral("whatever");
    const CardStyleValues sane = v.sanitized();
    EXPECT_GT(sane.width, 0);
    EXPECT_EQ(sane.titleSize, 16);
    EXPECT_EQ(sane.dim, 1);
    EXPECT_EQ(sane.maxShown, 4);
    EXPECT_EQ(sane.material, QStringLiteral("whatever"));
    EXPECT_EQ(CardStyleValues().sanitized(), CardStyleValues());
}

// widthLimit must agree with the width `sanitized` gives for ordinary, fractional, zero, negative
// and non-finite inputs alike.
TEST(CardStyleValues, WidthLimitIsTheSanitizedWidth)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (const double width : { 400.0, 120.0, 2000.0, 119.0, 5000.0, -50.0, 0.0, 333.5, inf, -inf,
             std::numeric_limits<double>::quiet_NaN() }) {
        CardStyleValues v;
        v.width = width;
        EXPECT_EQ(v.widthLimit(), v.sanitized().width) << width;
    }
}

// `changes` yields the text a save would write. An infinite lifetime is left out, and every other
// field is at its default, so nothing remains but "{}".
TEST(CardStyleValues, NonFiniteNumbersAreNeverWritten)
{
    CardStyleValues v;
    v.lifetime = std::numeric_limits<double>::infinity();
    EXPECT_EQ(CardStyle::changes(v), QByteArray("{}"));
}

} // namespace
