/*
 * Checks the notebook pad types. PadAction and PadOption are built from JSON objects and must
 * reject malformed ones. Options render as a Markdown list. A PadNote decides which of its actions
 * may run from their recorded phase and which sources repeat a link. PadEntry values get string
 * ids and behave as independent copies compared by content. Every JSON input goes through the json
 * helper, so each case is a literal text that must itself parse.
 */
#include "notebook/PadNote.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// A parse failure is recorded as a non-fatal test failure labelled with the text. The returned
// value is then undefined, since the document holds no object with a v key.
QJsonValue json(const char *text)
{
    // Wrapped so that bare values parse too.
    const QByteArray wrapped = QByteArray("{\"v\":") + text + "}";
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return doc.object().value(QStringLiteral("v"));
}

} // namespace

TEST(PadAction, ParsesEachKindAndSkipsInvalidObjects)
{
    struct Case
    {
        const char *object;
        std::optional<PadAction> expected;
    };
    // Each row pairs an object's text with the action expected, or nullopt where it must be
    // rejected. The type must be a known lower-case word: do maps to run, and run itself is
    // refused. The label must be a non-empty string. A missing or non-string url falls back to an
    // empty one instead of rejecting the action.
    const Case cases[] = {
        { R"({"type":"copy","label":"Copy","text":"abc"})", PadAction::copy("Copy", "abc") },
        { R"({"type":"email","label":"Mail","to":"a@b.c","subject":"Hi","body":"x"})",
            PadAction::email("Mail", "a@b.c", "Hi", "x") },
        { R"({"type":"open","label":"Open"})", PadAction::open("Open", "") },
        { R"({"type":"open","label":"Open","url":7})", PadAction::open("Open", "") },
        { R"({"type":"do","label":"Ask","prompt":"more"})", PadAction::run("Ask", "more") },
        { R"({"type":"run","label":"Ask","prompt":"more"})", std::nullopt },
        { R"({"type":"Copy","label":"Copy","text":"abc"})", std::nullopt },
        { R"({"type":"copy","label":"","text":"abc"})", std::nullopt },
        { R"({"type":"copy","text":"abc"})", std::nullopt },
        { R"({"type":"copy","label":3})", std::nullopt },
        { R"({"label":"Copy"})", std::nullopt },
        { R"({"type":1,"label":"Copy"})", std::nullopt },
    };
    // Streaming the object's text names the row that failed.
    for (const Case &c : cases)
        EXPECT_EQ(PadAction::from(json(c.object).toObject()), c.expected) << c.object;
}

TEST(PadOption, ParsesNameListsAndState)
{
    const auto chosen
        = PadOption::from(json(R"({"name":"A","pros":["fast"],"cons":["dear"],"state":"chosen"})").toObject());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (PadOption { "A", { "fast" }, { "dear" }, PadOption::State::chosen }));

    // A loose object still parses. A string where a list is expected and a list of non-strings
    // both give empty lists, and a capitalised state word falls back to open.
    const auto loose = PadOption::from(json(R"({"name":"B","pros":"fast","cons":[1],"state":"Chosen"})").toObject());
    ASSERT_TRUE(loose);
    EXPECT_EQ(*loose, (PadOption { "B", {}, {}, PadOption::State::open }));

    // An empty, non-string or missing name rejects the option, whatever else it holds.
    EXPECT_FALSE(PadOption::from(json(R"({"name":""})").toObject()));
    EXPECT_FALSE(PadOption::from(json(R"({"name":5})").toObject()));
    EXPECT_FALSE(PadOption::from(json(R"({"pros":["x"]})").toObject()));
}

TEST(PadOption, ListTakesOnlyAnArrayOfObjects)
{
    EXPECT_TRUE(PadOption::list(QJsonValue(QJsonValue::Undefined)).isEmpty());
    EXPECT_TRUE(PadOption::list(json(R"({"name":"A"})")).isEmpty());
    EXPECT_TRUE(PadOption::list(json(R"("A")")).isEmpty());
    // A single non-object item empties the whole list. An object with an empty name, by contrast,
    // is only dropped while its neighbours stay, as the next case shows.
    EXPECT_TRUE(PadOption::list(json(R"([{"name":"A"},"B"])")).isEmpty());

    const auto kept = PadOption::list(json(R"([{"name":"A"},{"name":""},{"name":"C","state":"dropped"}])"));
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].name, "A");
    EXPECT_EQ(kept[1].name, "C");
    EXPECT_EQ(kept[1].state, PadOption::State::dropped);
}

TEST(PadOption, MarkdownListsOptionsWithMarksProsAndCons)
{
    EXPECT_EQ(PadOption::markdown({}), "");
    const QList<PadOption> options {
        { "Rent", {}, {}, PadOption::State::open },
        { "Buy", { "cheaper later", "ours" }, { "deposit" }, PadOption::State::chosen },
        { "Wait", {}, { "prices rise" }, PadOption::State::dropped },
    };
    // The expected text shows the format. Each option is one bold bullet, with a check mark after
    // a chosen one and (dropped) after a dropped one. Two-space-indented sub-bullets follow, with
    // + for each pro and U+2212 for each con, pros first. Lines are joined by newlines, with no
    // trailing newline.
    EXPECT_EQ(PadOption::markdown(options),
        QString::fromUtf8("- **Rent**\n"
                          "- **Buy** \u2713\n"
                          "  - + cheaper later\n"
                          "  - + ours\n"
                          "  - \u2212 deposit\n"
                          "- **Wait** (dropped)\n"
                          "  - \u2212 prices rise"));
}

TEST(PadNote, CanPerformFollowsPhaseAndKind)
{
    PadNote note;
    note.actions = { PadAction::open("Open", "https://a"), PadAction::run("Ask", "p"), PadAction::copy("C", "t") };
    using P = PadActionState::Phase;
    EXPECT_TRUE(note.canPerform(0));
    // Both -1 and 3 fall outside the three actions, so both are refused.
    EXPECT_FALSE(note.canPerform(-1));
    EXPECT_FALSE(note.canPerform(3));

    // actionStates is keyed like actions, so these set the open, run and copy entries in that
    // order.
    note.actionStates[0] = { P::done, "Opened" };
    note.actionStates[1] = { P::done, "" };
    note.actionStates[2] = { P::running, "" };
    EXPECT_TRUE(note.canPerform(0)) << "a done open may run again";
    EXPECT_FALSE(note.canPerform(1)) << "a follow-up is handed over once";
    EXPECT_FALSE(note.canPerform(2)) << "running";

    note.actionStates[1] = { P::failed, "no" };
    EXPECT_TRUE(note.canPerform(1)) << "a failed run may be retried";
}

TEST(PadNote, ExtraSourcesHideWhatRepeatsALink)
{
    PadNote note;
    note.links = { { "Doc", "https://www.Example.com/a/" } };
    note.sources = {
        "example.com/a", // equal
        "http://example.com/a/b", // begins with the link
        "example.com/ab", // begins with the link too
        "EXAMPLE.com", // the link's host
        "www.example.com/", // the host with www and a slash
        "exam", // a prefix, but not at a boundary
        "other.com/a",
        "",
        "///",
        "   ",
        "\texample.com/a\t",
        "Meeting notes",
    };
    EXPECT_EQ(note.extraSources(), (QStringList { "exam", "other.com/a", "Meeting notes" }));

    PadNote query;
    query.links = { { "Q", "https://host/page?x=1" }, { "F", "https://host2/page#part" } };
    query.sources = { "host/page", "host2/page", "host/pag" };
    // A link's query and fragment are ignored, so host/page and host2/page are hidden. host/pag is
    // only a prefix of the link and is kept.
    EXPECT_EQ(query.extraSources(), (QStringList { "host/pag" }));
}

TEST(PadEntry, IdsNameTopicsByIndexAndNotesById)
{
    // Topic ids come from the index passed first, not from the title or the last argument. Note
    // ids come from the note's id field.
    EXPECT_EQ(PadEntry::topic(0, "Intro", 1).id(), "topic:0");
    EXPECT_EQ(PadEntry::topic(12, "Later", 1).id(), "topic:12");
    PadNote note;
    note.id = "n-1";
    EXPECT_EQ(PadEntry::note(note).id(), "note:n-1");
}

TEST(PadEntry, CopiesAreValuesAndCompareByContent)
{
    PadNote note;
    note.id = QStringLiteral("n1");
    note.title = QStringLiteral("Before");
    const PadEntry original = PadEntry::note(note);
    PadEntry copy = original;
    QList<PadEntry> list { original };
    QList<PadEntry> listCopy = list;

    // Edits through asNote on a copy must not reach the original or the list, so each copy must
    // own its note. A shared note would show After in the original.
    copy.asNote()->title = QStringLiteral("After");
    listCopy[0].asNote()->vote = true;
    EXPECT_EQ(original.asNote()->title, QStringLiteral("Before"));
    EXPECT_EQ(list.at(0).asNote()->title, QStringLiteral("Before"));
    EXPECT_FALSE(list.at(0).asNote()->vote);
    EXPECT_EQ(copy.asNote()->title, QStringLiteral("After"));

    // Equality compares content, not identity. A separately built entry equals the original, the
    // edited copy does not, and a topic never equals a note entry even when its title matches the
    // note's id.
    EXPECT_EQ(PadEntry::note(note), original) << "separately made, equal content";
    EXPECT_FALSE(copy == original);
    EXPECT_FALSE(PadEntry::topic(0, QStringLiteral("n1"), 0) == original);
    EXPECT_EQ(PadEntry::topic(0, QStringLiteral("T"), 1), PadEntry::topic(0, QStringLiteral("T"), 1));
}
