/*
 * Tests the fold that turns JSON records into a NotebookState: each record goes through apply,
 * which updates the state and returns an Outcome holding change bits and, for live news, the entry
 * that landed. The helpers below parse literal records, apply lists of them in order, and read
 * back entry ids and notes. State carries over between successive fold calls inside a test, so the
 * order of calls is part of what each test checks. The later tests compare decode, which turns
 * byte lines into optional Records, against parsing each line directly. They also cover recovering
 * a record written after a cut-off line and notes kept as their raw bytes.
 */
#include "notebook/NotebookRecords.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace NotebookRecords;

namespace {

// Parses a literal record and reports a failure, naming the text, when it is not a JSON object. It
// still returns doc.object(), which Qt makes an empty object in that case, so the test goes on.
QJsonObject rec(const char *text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_TRUE(doc.isObject()) << text;
    return doc.object();
}

// Applies each record in order and returns the last outcome.
Outcome fold(NotebookState &state, std::initializer_list<const char *> records, bool news = false)
{
    // Default-constructed, so an empty list returns an Outcome with nothing changed.
    Outcome last;
    for (const char *r : records)
        last = apply(state, rec(r), news);
    return last;
}

// Entry ids carry their kind, as "note:a" or "topic:0", so one list checks the order of notes and
// topics together.
QStringList ids(const NotebookState &state)
{
    QStringList out;
    for (const PadEntry &e : state.entries)
        out.append(e.id());
    return out;
}

// Returns a reference so checks can chain on it. A missing id records a failure and yields a
// static default note instead of dereferencing null, so later checks still run.
const PadNote &noteOf(const NotebookState &state, const char *id)
{
    static const PadNote none;
    const PadNote *n = state.note(QString::fromUtf8(id));
    EXPECT_NE(n, nullptr) << id;
    return n ? *n : none;
}

} // namespace

// Note "a" holds every key with a valid value, while note "b" gives wrong-typed values that must
// fall back to defaults.
TEST(NotebookRecords, NoteReadsEveryKeyWithDefaults)
{
    NotebookState s;
    fold(s,
        { R"({"type":"note","at":1500,"id":"a","title":"T","body":"B","alert":true,"running":true,
                 "links":[{"title":"x","url":"https://x"},{"title":"ftp","url":"ftp://y"},{"title":1,"url":"http://z"},
                          {"title":"cap","url":"HTTP://w"}],
                 "sources":["s1","s2"],
                 "actions":[{"type":"copy","label":"C","text":"t"},{"type":"nope","label":"N"},{"type":"do","label":"D"}],
                 "options":[{"name":"O"}]})",
            R"({"type":"note","id":"b","title":"Plain","alert":"yes","links":[{"title":"x","url":"https://x"},"str"],
                 "sources":["s",3],"actions":{"type":"copy","label":"C"}})" });
    const PadNote &a = noteOf(s, "a");
    // "at" is in milliseconds and is read as seconds: 1500 becomes 1.5.
    EXPECT_DOUBLE_EQ(a.at, 1.5);
    EXPECT_EQ(a.title, "T");
    EXPECT_EQ(a.body, "B");
    EXPECT_TRUE(a.alert);
    EXPECT_TRUE(a.running);
    // Only the first of the four links survives: the "ftp" scheme, the numeric title and the
    // upper-case "HTTP" scheme are each dropped.
    EXPECT_EQ(a.links, (QList<PadLink> { { "x", "https://x" } }));
    EXPECT_EQ(a.sources, (QStringList { "s1", "s2" }));
    // The unknown "nope" action is dropped, and "do" becomes a run action whose text is empty
    // because the record has none.
    EXPECT_EQ(a.actions, (QList<PadAction> { PadAction::copy("C", "t"), PadAction::run("D", "") }));
    ASSERT_EQ(a.options.size(), 1);
    EXPECT_FALSE(a.vote);
    EXPECT_TRUE(a.actionStates.isEmpty());
    EXPECT_FALSE(a.share);

    const PadNote &b = noteOf(s, "b");
    EXPECT_DOUBLE_EQ(b.at, 0) << "no at reads as 1970";
    // The string "yes" is not a JSON bool, so alert stays false.
    EXPECT_FALSE(b.alert);
    // One bad element empties the whole list rather than being skipped. Sources and actions behave
    // the same way below: a numeric source, or actions given as an object instead of an array,
    // leaves them empty.
    EXPECT_TRUE(b.links.isEmpty()) << "an array holding a non-object gives no links";
    EXPECT_TRUE(b.sources.isEmpty());
    EXPECT_TRUE(b.actions.isEmpty());
}

// Records with an empty id or an empty title are rejected. A second note with an id already used
// is ignored whole, so its title and body never reach the first. A "pinned":true on a note sets
// pinnedID.
TEST(NotebookRecords, NoteNeedsIdAndTitleAndTheFirstIdWins)
{
    NotebookState s;
    fold(s,
        { R"({"type":"note","id":"","title":"T"})", R"({"type":"note","id":"x","title":""})",
            R"({"type":"note","id":"a","title":"First"})", R"({"type":"note","id":"a","title":"Second","body":"b"})",
            R"({"type":"note","id":"b","title":"B","pinned":true})" });
    EXPECT_EQ(ids(s), (QStringList { "note:a", "note:b" }));
    EXPECT_EQ(noteOf(s, "a").title, "First");
    EXPECT_EQ(noteOf(s, "a").body, "");
    EXPECT_EQ(s.pinnedID, "b");
}

// The first topic is inserted at the front, not appended, and is dated by startedAt rather than by
// its own time. A topic with an empty title is skipped without using up a number.
TEST(NotebookRecords, FirstTopicGoesInFrontDatedByTheFirstRecord)
{
    NotebookState s;
    fold(s,
        { R"({"type":"status","at":1000,"text":"thinking"})", R"({"type":"note","at":2000,"id":"a","title":"A"})",
            R"({"type":"topic","at":3000,"title":"Intro"})", R"({"type":"topic","at":4000,"title":""})",
            R"({"type":"topic","at":5000,"title":"Next"})" });
    // startedAt comes from the first record of any kind, here the status at 1000, giving 1.0.
    EXPECT_EQ(s.startedAt, 1.0);
    EXPECT_EQ(ids(s), (QStringList { "topic:0", "note:a", "topic:1" }));
    // "Intro" arrived at 3000 but carries 1.0, while "Next" keeps its own 5.0 and is numbered 1
    // because the empty topic took no number.
    EXPECT_EQ(*s.entries[0].asTopic(), (PadTopic { 0, "Intro", 1.0 }));
    EXPECT_EQ(*s.entries[2].asTopic(), (PadTopic { 1, "Next", 5.0 }));
    EXPECT_EQ(noteOf(s, "a").title, "A") << "lookups still work after the front insert";
}

// A clear empties the entries but keeps the title, the pin, the status, the apps and the topic
// counter.
TEST(NotebookRecords, ClearKeepsTheTopicCountAndTheRest)
{
    NotebookState s;
    fold(s,
        { R"({"type":"call","title":"Weekly"})", R"({"type":"topic","title":"One"})",
            R"({"type":"topic","title":"Two"})", R"({"type":"note","id":"a","title":"A","pinned":true})",
            R"({"type":"status","text":"busy","at":9000})", R"({"type":"app","app":"com.x","capture":1})",
            R"({"type":"clear"})", R"({"type":"topic","title":"Three"})" });
    // After two topics the counter stands at 2, so the first topic after the clear is "topic:2",
    // not "topic:0".
    EXPECT_EQ(ids(s), (QStringList { "topic:2" }));
    EXPECT_EQ(s.title, "Weekly");
    EXPECT_EQ(s.pinnedID, "a");
    EXPECT_TRUE(s.status);
    EXPECT_EQ(s.apps.size(), 1);
    // The clear also drops the cleared notes from the id lookup, so the id is free again.
    EXPECT_FALSE(s.note("a"));
    fold(s, { R"({"type":"note","id":"a","title":"Again"})" });
    EXPECT_EQ(noteOf(s, "a").title, "Again") << "a cleared id may be used again";
}

// The titleChanged bit in Outcome.changed reports whether the call title actually moved.
TEST(NotebookRecords, CallTitleSetsAndClears)
{
    NotebookState s;
    EXPECT_EQ(fold(s, { R"({"type":"call","title":"Standup"})" }).changed & titleChanged, titleChanged);
    EXPECT_EQ(s.title, "Standup");
    fold(s, { R"({"type":"call","title":""})" });
    // An empty title unsets the title rather than storing "".
    EXPECT_FALSE(s.title);
    EXPECT_EQ(fold(s, { R"({"type":"call"})" }).changed & titleChanged, 0u) << "no change, no notice";
}

// Each case starts from a fresh copy of the same note, so the cases do not affect one another. A
// revise only touches title, body and options; links and alert always survive.
TEST(NotebookRecords, Revise)
{
    const char *note = R"({"type":"note","id":"a","title":"T","body":"B","options":[{"name":"O"}],
                            "links":[{"title":"l","url":"https://l"}],"alert":true})";
    struct Case
    {
        const char *revise;
        QString title;
        QString body;
        QStringList options;
    };
    // A revise applies a key only when its value is valid. An empty title or a numeric body is
    // ignored, but an empty body is taken. Options must be a non-empty array of named options, and
    // a bad options value drops the whole record: "T3" never lands. A revise naming an unknown
    // note does nothing.
    const Case cases[] = {
        { R"({"type":"revise","note":"a","title":"T2"})", "T2", "B", { "O" } },
        { R"({"type":"revise","note":"a","body":""})", "T", "", { "O" } },
        { R"({"type":"revise","note":"a","title":"","body":5})", "T", "B", { "O" } },
        { R"({"type":"revise","note":"a","options":[{"name":"P"},{"name":"Q"}]})", "T", "B", { "P", "Q" } },
        { R"({"type":"revise","note":"a","title":"T3","options":[]})", "T", "B", { "O" } },
        { R"({"type":"revise","note":"a","title":"T3","options":[{"name":""}]})", "T", "B", { "O" } },
        { R"({"type":"revise","note":"a","title":"T3","options":"P"})", "T", "B", { "O" } },
        { R"({"type":"revise","note":"zz","title":"T3"})", "T", "B", { "O" } },
    };
    for (const Case &c : cases) {
        NotebookState s;
        fold(s, { note, c.revise });
        const PadNote &n = noteOf(s, "a");
        EXPECT_EQ(n.title, c.title) << c.revise;
        EXPECT_EQ(n.body, c.body) << c.revise;
        QStringList names;
        for (const PadOption &o : n.options)
            names.append(o.name);
        EXPECT_EQ(names, c.options) << c.revise;
        EXPECT_EQ(n.links.size(), 1);
        EXPECT_TRUE(n.alert);
    }
}

// Per case, the votes are applied in order to a fresh note "a", then the vote, reason and source
// are checked.
TEST(NotebookRecords, Votes)
{
    struct Case
    {
        std::vector<const char *> votes;
        std::optional<bool> vote;
        QString reason;
        QString source;
    };
    // "up" reads as true, and any other value, or none at all, reads as false. "none" clears the
    // vote, reason and source. Per the expectations, a later up from read_aloud leaves a thumb
    // down standing, but an up from share replaces it. An up from action keeps an earlier share
    // up, and a down from read_aloud replaces a link up.
    const Case cases[] = {
        { { R"({"type":"vote","note":"a","vote":"up","source":"link"})" }, true, "", "link" },
        { { R"({"type":"vote","note":"a","vote":"sideways","source":"thumb"})" }, false, "", "thumb" },
        { { R"({"type":"vote","note":"a","source":"thumb","reason":"wrong"})" }, false, "wrong", "thumb" },
        { { R"({"type":"vote","note":"a","vote":"down","source":"thumb","reason":"too_late"})",
              R"({"type":"vote","note":"a","vote":"up","source":"read_aloud"})" },
            false, "too_late", "thumb" },
        { { R"({"type":"vote","note":"a","vote":"up","source":"share"})",
              R"({"type":"vote","note":"a","vote":"up","source":"action"})" },
            true, "", "share" },
        { { R"({"type":"vote","note":"a","vote":"down","source":"thumb"})",
              R"({"type":"vote","note":"a","vote":"up","source":"share"})" },
            true, "", "share" },
        { { R"({"type":"vote","note":"a","vote":"up","source":"link"})",
              R"({"type":"vote","note":"a","vote":"down","source":"read_aloud","reason":"r"})" },
            false, "r", "read_aloud" },
        { { R"({"type":"vote","note":"a","vote":"down","source":"thumb","reason":"wrong"})",
              R"({"type":"vote","note":"a","vote":"none","source":"read_aloud"})" },
            std::nullopt, "", "" },
        { { R"({"type":"vote","note":"zz","vote":"up","source":"thumb"})" }, std::nullopt, "", "" },
    };
    for (const Case &c : cases) {
        NotebookState s;
        fold(s, { R"({"type":"note","id":"a","title":"A"})" });
        for (const char *v : c.votes)
            apply(s, rec(v), false);
        const PadNote &n = noteOf(s, "a");
        EXPECT_EQ(n.vote, c.vote) << c.votes.back();
        EXPECT_EQ(n.reason, c.reason) << c.votes.back();
        EXPECT_EQ(n.voteSource, c.source) << c.votes.back();
    }
}

// Each rejected record here leaves actionStates empty: an index of 1.5, the string "1" or no index
// at all, the state "Done" (case matters), and an unknown note.
TEST(NotebookRecords, ActionStates)
{
    NotebookState s;
    fold(s,
        { R"({"type":"note","id":"a","title":"A","actions":[{"type":"copy","label":"C"},{"type":"do","label":"D"}]})",
            R"({"type":"action","note":"a","index":1.5,"state":"done"})",
            R"({"type":"action","note":"a","index":"1","state":"done"})",
            R"({"type":"action","note":"a","state":"done"})",
            R"({"type":"action","note":"a","index":0,"state":"Done"})",
            R"({"type":"action","note":"zz","index":0,"state":"done"})" });
    EXPECT_TRUE(noteOf(s, "a").actionStates.isEmpty());

    // Integral numbers count as indexes, so 2.0 becomes 2. Index 7 is kept although the note has
    // two actions. A later state for the same index replaces the earlier one, so index 1 ends up
    // failed with "boom".
    fold(s,
        { R"({"type":"action","note":"a","index":1,"state":"running"})",
            R"({"type":"action","note":"a","index":1,"state":"failed","text":"boom"})",
            R"({"type":"action","note":"a","index":7,"state":"done","text":"Copied"})",
            R"({"type":"action","note":"a","index":2.0,"state":"running"})" });
    using P = PadActionState::Phase;
    const QMap<int, PadActionState> expected { { 1, { P::failed, "boom" } }, { 2, { P::running, "" } },
        { 7, { P::done, "Copied" } } };
    EXPECT_EQ(noteOf(s, "a").actionStates, expected);
}

// Only "posted" gives a posted share. Any other state, "failed" or unknown, gives a failed share
// carrying the record's text, or "" when it has none.
TEST(NotebookRecords, Shares)
{
    NotebookState s;
    fold(s,
        { R"({"type":"note","id":"a","title":"A"})", R"({"type":"note","id":"b","title":"B"})",
            R"({"type":"note","id":"c","title":"C"})", R"({"type":"share","note":"a","state":"posted"})",
            R"({"type":"share","note":"b","state":"failed"})",
            R"({"type":"share","note":"c","state":"odd","text":"not on a call"})" });
    EXPECT_EQ(noteOf(s, "a").share, PadShare::makePosted());
    EXPECT_EQ(noteOf(s, "b").share, PadShare::makeFailed(""));
    EXPECT_EQ(noteOf(s, "c").share, PadShare::makeFailed("not on a call"));
}

// Pinning or deleting an unknown id is ignored. Deleting the pinned note keeps its id in pinnedID.
// A vote on "c" after "b" is gone checks that the lookup follows the entries that shifted.
TEST(NotebookRecords, PinAndDelete)
{
    NotebookState s;
    fold(s,
        { R"({"type":"note","id":"a","title":"A"})", R"({"type":"note","id":"b","title":"B"})",
            R"({"type":"note","id":"c","title":"C"})", R"({"type":"pin","note":"b"})",
            R"({"type":"pin","note":"nobody"})" });
    EXPECT_EQ(s.pinnedID, "b");
    fold(s, { R"({"type":"delete","note":"b"})", R"({"type":"delete","note":"nobody"})" });
    EXPECT_EQ(ids(s), (QStringList { "note:a", "note:c" }));
    EXPECT_EQ(s.pinnedID, "b") << "a deleted pinned note stays named";
    fold(s, { R"({"type":"vote","note":"c","vote":"up","source":"thumb"})" });
    EXPECT_EQ(noteOf(s, "c").vote, true) << "lookups after a delete find the moved note";
}

// Stresses the note lookup through deletes, a front insert that shifts every position, and an id
// added again after its delete.
TEST(NotebookRecords, LookupsStayRightThroughDeletesTopicsAndReadds)
{
    NotebookState s;
    auto record = [](const QString &type, const QString &key, const QString &value) {
        return QJsonObject { { "type", type }, { key, value }, { "title", "T " + value } };
    };
    for (int i = 0; i < 40; ++i) {
        apply(s, record("note", "id", QString::number(i)), false);
        if (i == 10)
            apply(s, record("topic", "title", "first"), false); // goes in front: every position moves
        if (i % 3 == 2)
            apply(s, record("delete", "note", QString::number(i - 1)), false);
    }
    apply(s, record("delete", "note", "0"), false);
    apply(s, record("note", "id", "1"), false); // a deleted id may come back, at the end
    for (int i = 0; i < 40; ++i) {
        const QString id = QString::number(i);
        // Worked out from the loop: id 0 is deleted afterwards, ids with i % 3 == 1 below 39 are
        // deleted, except id 1, which was added again.
        const bool gone = i == 0 || (i % 3 == 1 && i != 1 && i < 39);
        const PadNote *n = s.note(id);
        EXPECT_EQ(n == nullptr, gone) << i;
        if (n) {
            EXPECT_EQ(n->id, id);
        }
    }
    EXPECT_EQ(s.entries.last().id(), "note:1");
    EXPECT_EQ(s.entries.first().id(), "topic:0");
}

// Each capture number lists one app. "com.b" reuses capture 3 and is dropped, and the empty app id
// is dropped. A missing capture or 1.5 gives 0, and both of those apps are listed. A numeric name
// gives "". Only the first app record has an "at", read as 1.0.
TEST(NotebookRecords, AppsAreListedOncePerCapture)
{
    NotebookState s;
    fold(s,
        { R"({"type":"app","at":1000,"app":"com.a","name":"A","capture":3})",
            R"({"type":"app","app":"com.b","name":"B","capture":3})", R"({"type":"app","app":"","capture":4})",
            R"({"type":"app","app":"com.c"})", R"({"type":"app","app":"com.d","name":5,"capture":1.5})" });
    ASSERT_EQ(s.apps.size(), 3);
    EXPECT_EQ(s.apps[0], (SharedApp { "com.a", "A", 3, 1.0 }));
    EXPECT_EQ(s.apps[1], (SharedApp { "com.c", "", 0, 0 }));
    EXPECT_EQ(s.apps[2], (SharedApp { "com.d", "", 0, 0 }));
    fold(s, { R"({"type":"clear"})", R"({"type":"app","app":"com.e","capture":3})" });
    // com.e reuses capture 3, which the clear kept, so it is still dropped.
    EXPECT_EQ(s.apps.size(), 3) << "a clear keeps the apps and their captures";
    s.reset();
    fold(s, { R"({"type":"app","app":"com.e","capture":3})" });
    EXPECT_EQ(s.apps.size(), 1) << "after a reset a capture may be listed again";
}

// A status with empty text unsets the status line.
TEST(NotebookRecords, StatusLineAndItsClearingByLandings)
{
    NotebookState s;
    fold(s, { R"({"type":"status","at":1000,"text":"looking"})" });
    EXPECT_EQ(s.status, (NotebookStatus { "looking", 1.0 }));
    fold(s, { R"({"type":"status","text":""})" });
    EXPECT_FALSE(s.status);

    // A silent load clears an older line when a note lands; a later one stays.
    fold(s, { R"({"type":"status","at":5000,"text":"later"})", R"({"type":"note","at":4000,"id":"a","title":"A"})" });
    EXPECT_TRUE(s.status);
    const Outcome landed = fold(s, { R"({"type":"topic","at":5000,"title":"T"})" });
    EXPECT_FALSE(s.status);
    EXPECT_TRUE(landed.changed & statusChanged);

    // Live news leaves the clearing to the caller and hands the note on.
    fold(s, { R"({"type":"status","at":6000,"text":"again"})" });
    // With news set, the status is left alone, and Outcome.landed carries the note and its time in
    // seconds, 7.0, for clearStatus to use.
    const Outcome live = fold(s, { R"({"type":"note","at":7000,"id":"b","title":"B"})" }, true);
    EXPECT_TRUE(s.status);
    ASSERT_TRUE(live.landed);
    ASSERT_TRUE(live.landed->note);
    EXPECT_EQ(live.landed->note->id, "b");
    EXPECT_DOUBLE_EQ(live.landed->at, 7.0);
    EXPECT_TRUE(clearStatus(s, live.landed->at));
    EXPECT_FALSE(s.status);

    const Outcome topic = fold(s, { R"({"type":"topic","at":8000,"title":"U"})" }, true);
    ASSERT_TRUE(topic.landed);
    // A landed topic is marked isTopic and carries no note.
    EXPECT_TRUE(topic.landed->isTopic);
    EXPECT_FALSE(topic.landed->note);
}

// Any object, even one without a type, sets startedAt while it is unset, and reports only
// startedAtChanged: 2500 becomes 2.5.
TEST(NotebookRecords, AnyObjectDatesTheNotebookButOnlyKnownKindsAct)
{
    NotebookState s;
    const Outcome first = fold(s, { R"({"at":2500})" });
    EXPECT_EQ(first.changed, unsigned(startedAtChanged));
    EXPECT_EQ(s.startedAt, 2.5);
    // Types match exactly, so "Note" and "mystery" do nothing and report no change, and startedAt
    // is not moved once set.
    EXPECT_EQ(fold(s, { R"({"type":"Note","id":"a","title":"A"})", R"({"type":"mystery"})" }).changed, 0u);
    EXPECT_TRUE(s.entries.isEmpty());
    EXPECT_EQ(s.startedAt, 2.5);

    s.reset();
    s.pinnedID = "kept";
    // A non-numeric "at" gives 0, and a note without "pinned" leaves pinnedID as it was.
    fold(s, { R"({"type":"note","id":"a","title":"A","at":"soon"})" });
    EXPECT_EQ(s.startedAt, 0.0);
    EXPECT_EQ(s.pinnedID, "kept");
}

TEST(NotebookRecords, ABatchOfLinesFoldsAsTheLinesOneByOne)
{
    // Enough lines to be read on several threads; every kind, each referring back to earlier notes, so any
    // change of order shows in the fold.
    QList<QByteArray> lines;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray n = QByteArray::number(i);
        // i / 2 names a note from an earlier line, so votes, deletes and revises hit notes that
        // may exist, may be deleted, or may not exist yet.
        const QByteArray earlier = QByteArray::number(i / 2);
        const QByteArray at = R"(,"at":)" + QByteArray::number(1000 + i);
        switch (i % 9) {
        case 0:
            lines.append(R"({"type":"topic","title":"Topic )" + n + '"' + at + '}');
            break;
        case 1:
            lines.append(R"({"type":"vote","note":")" + earlier + R"(","vote":"down","source":"thumb")" + at + '}');
            break;
        case 2:
            lines.append(R"({"type":"delete","note":")" + earlier + '"' + at + '}');
            break;
        case 3:
            lines.append(R"({"type":"revise","note":")" + earlier + R"(","body":"Revised )" + n + '"' + at + '}');
            break;
        case 4:
            // Non-object lines: "not json" fails to parse and "[1]" is an array. Both must decode
            // to nullopt.
            lines.append(i % 4 ? QByteArray("not json") : QByteArray("[1]"));
            break;
        case 5:
            lines.append(R"({"type":"status","text":"Working )" + n + '"' + at + '}');
            break;
        default:
            // Some ids come back after their deletion.
            lines.append(R"({"type":"note","id":")" + QByteArray::number(i % 7 ? i : i / 3) + R"(","title":"T )" + n
                + '"' + at + '}');
        }
    }
    NotebookState batch;
    unsigned batchChanges = 0;
    // Records are moved into apply, so each decoded record is used once.
    for (std::optional<Record> &record : decode(lines)) {
        if (record)
            batchChanges |= apply(batch, std::move(*record), false).changed;
    }
    NotebookState single;
    unsigned singleChanges = 0;
    for (const QByteArray &line : lines) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            singleChanges |= apply(single, doc.object(), false).changed;
    }
    // decode returns one entry per input line, empty for failures, so results stay aligned with
    // their lines.
    EXPECT_EQ(decode(lines).size(), lines.size());
    // A short batch is read in place, every line of it.
    const QList<QByteArray> few = lines.mid(0, 200);
    qsizetype objects = 0;
    for (const std::optional<Record> &record : decode(few))
        objects += record.has_value();
    // In the short batch, decoded records must equal the number of lines that parse as JSON
    // objects.
    EXPECT_EQ(objects, few.size() - std::count_if(few.begin(), few.end(), [](const QByteArray &line) {
        return !QJsonDocument::fromJson(line).isObject();
    }));
    EXPECT_EQ(batch.entries, single.entries);
    EXPECT_EQ(batch.status, single.status);
    EXPECT_EQ(batch.startedAt, single.startedAt);
    EXPECT_EQ(batchChanges, singleChanges);
    // Guards against the two folds agreeing only because both came out nearly empty.
    EXPECT_GT(batch.entries.size(), 500);
}

// A writer cut short leaves half a line; the next record written after it is still read.
TEST(NotebookRecords, ARecordGluedAfterHalfALineIsRead)
{
    const QByteArray note = R"({"type":"note","id":"n","title":"T","links":[{"title":"a","url":"https://x"}],"at":1})";
    struct Case
    {
        const char *what;
        QByteArray line;
        bool read; // the note is recovered
    };
    // A record is recovered when a complete object with a type follows the cut, even when the cut
    // leaves braces inside an open string, an escaped quote, or an open nested object. Nothing is
    // recovered from a lone fragment, a typeless object, an array, or a stray brace.
    const Case cases[] = {
        { "cut between keys", R"({"type":"vote","note":"a","vo)" + note, true },
        { "cut inside a string holding braces", R"({"type":"vote","reason":"a {b} [c)" + note, true },
        { "cut after an escaped quote", R"({"type":"vote","reason":"say \"hi\" {)" + note, true },
        { "cut inside a nested object", R"({"type":"note","links":[{"title":"a)" + note, true },
        { "two broken halves", R"({"type":"vo{"type":"note","ti)" + note, true },
        { "half a line alone", R"({"type":"vote","note":"a","vo)", false },
        { "an object without a kind after garbage", "garbage{}", false },
        { "an array after garbage", R"(garbage[{"type":"note"}])", false },
        { "a stray closing brace", R"(x"}")", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The single-view form of decode returns one optional Record.
        const std::optional<Record> record = decode(QByteArrayView(c.line));
        ASSERT_EQ(record.has_value(), c.read);
        if (!c.read)
            continue;
        // Record.value is a variant, and a note decodes to a NoteRecord holding the entry.
        const auto *n = std::get_if<NoteRecord>(&record->value);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->entry.asNote()->id, QStringLiteral("n"));
        EXPECT_EQ(n->entry.asNote()->links.size(), 1);
    }
}

// A note read from a line is kept as its bytes; what the user's handling adds meanwhile is there once it is looked
// at, and a copy of the notebook taken before keeps its own.
TEST(NotebookRecords, ANoteKeptAsItsLineIsTheSameNoteOnceLookedAt)
{
    // A note line followed by a vote, an action state and a share on that note, each applied both
    // from the decoded record and from the parsed object.
    const QList<QByteArray> lines = {
        R"({"type":"note","id":"n","title":"T","body":"B","links":[{"title":"L","url":"https://x"}],)"
        R"("actions":[{"type":"copy","label":"C","text":"t"}],"at":1000})",
        R"({"type":"vote","note":"n","vote":"down","reason":"no","source":"thumb","at":2000})",
        R"({"type":"action","note":"n","index":0,"state":"done","text":"Copied","at":3000})",
        R"({"type":"share","note":"n","state":"posted","at":4000})",
    };
    NotebookState kept;
    NotebookState made;
    NotebookState before;
    const QList<std::optional<Record>> records = decode(lines);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == 1)
            before = kept;
        apply(kept, *records.at(i), false);
        apply(made, QJsonDocument::fromJson(lines.at(i)).object(), false);
    }
    EXPECT_EQ(noteOf(kept, "n"), noteOf(made, "n"));
    // "down" is stored as false, which is not the same as an unset vote.
    EXPECT_EQ(noteOf(kept, "n").vote, false);
    EXPECT_EQ(noteOf(kept, "n").actionStates.value(0).text, QStringLiteral("Copied"));
    EXPECT_EQ(noteOf(kept, "n").links.size(), 1);
    // Here the vote is unset, because the copy was taken before the vote line.
    EXPECT_FALSE(noteOf(before, "n").vote);
    EXPECT_TRUE(noteOf(before, "n").actionStates.isEmpty());

    // Handled again once made.
    apply(kept, rec(R"({"type":"vote","note":"n","vote":"none","at":5000})"), false);
    EXPECT_FALSE(noteOf(kept, "n").vote);
}
