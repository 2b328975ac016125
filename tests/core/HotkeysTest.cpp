/*
 * Tests how hotkeySetFor picks a set of global hotkeys from a tick's inputs, and how HotkeyManager
 * registers that set through a HotkeyGrabber. CountingGrabber takes the system's place, keeping
 * the live grabs and counting grab and ungrab calls. That lets the tests see which keys each set
 * holds, that applying the same set again does nothing, and that a new set ungrabs the old keys.
 * Presses enter through the grabber's pressed signal and leave as the manager's triggered actions.
 */
#include "core/Hotkeys.h"

#include <gtest/gtest.h>

#include <map>

namespace {
struct Grabbed
{
    HotkeyKey key;
    HotkeyMods mods;
    std::uint32_t id;
};

// Refs start at 1 and grow by one per accepted grab; a refused key still counts in grabs but gets
// no ref.
class CountingGrabber final : public HotkeyGrabber
{
public:
    bool available() const override { return true; }
    std::optional<int> grab(HotkeyKey key, HotkeyMods mods, std::uint32_t id) override
    {
        ++grabs;
        if (key == refuse)
            return std::nullopt;
        live[++next] = { key, mods, id };
        return next;
    }
    void ungrab(int ref) override
    {
        ++ungrabs;
        live.erase(ref);
    }
    std::map<int, Grabbed> live;
    int grabs = 0;
    int ungrabs = 0;
    int next = 0;
    std::optional<HotkeyKey> refuse;
};
}

TEST(Hotkeys, TickChoosesTheSet)
{
    struct Case
    {
        HotkeyTickInput in;
        HotkeySet set;
        const char *name; // as the log names it
    };
    using S = HotkeySet;
    // Read from the rows: a false first field gives talk or idle by the third. A true first with a
    // false second gives none. Otherwise a true third gives talk, and the fourth then picks
    // cards+act, cards or idle for true, false and empty.
    const Case cases[] = {
        { { true, false, false, std::nullopt }, S::none, "" },
        { { true, false, true, true }, S::none, "" }, // no call: nothing, even while recording
        { { true, true, true, true }, S::talk, "talk" }, { { false, false, true, std::nullopt }, S::talk, "talk" },
        { { true, true, false, true }, S::cardsAndAct, "cards+act" },
        { { true, true, false, false }, S::cards, "cards" }, { { true, true, false, std::nullopt }, S::idle, "idle" },
        { { false, false, false, std::nullopt }, S::idle, "idle" }, // preview: talk is registered
    };
    for (const auto &c : cases) {
        EXPECT_EQ(hotkeySetFor(c.in), c.set) << c.name;
        EXPECT_EQ(hotkeySetName(hotkeySetFor(c.in)), QString::fromLatin1(c.name));
    }
}

TEST(Hotkeys, SetsRegisterOnceAndReplaceEachOther)
{
    auto grabber = std::make_unique<CountingGrabber>();
    CountingGrabber *g = grabber.get();
    HotkeyManager manager(std::move(grabber));

    manager.apply(HotkeySet::idle);
    manager.apply(HotkeySet::idle);
    EXPECT_EQ(g->grabs, 1);
    ASSERT_EQ(g->live.size(), 1u);
    EXPECT_EQ(g->live.begin()->second.mods, HotkeyMods::ctrlAlt);
    EXPECT_EQ(g->live.begin()->second.id, std::uint32_t(HotkeyAction::talk));

    // Talk does not build on idle's registration: idle's one key is ungrabbed and four new keys
    // are grabbed.
    manager.apply(HotkeySet::talk);
    EXPECT_EQ(g->ungrabs, 1);
    EXPECT_EQ(g->live.size(), 4u);
    EXPECT_EQ(manager.kind(), HotkeySet::talk);

    manager.apply(HotkeySet::cards);
    EXPECT_EQ(g->live.size(), 2u); // ⌘Escape and ⌥⌘Return only: no ⌘Return without an action
    for (const auto &[ref, k] : g->live)
        EXPECT_NE(k.id, std::uint32_t(HotkeyAction::act));

    manager.apply(HotkeySet::none);
    EXPECT_TRUE(g->live.empty());
    EXPECT_FALSE(manager.isRegistered());
    EXPECT_EQ(manager.kind(), HotkeySet::none);
}

TEST(Hotkeys, RefusedKeyIsLeftOutAndNotRetried)
{
    auto grabber = std::make_unique<CountingGrabber>();
    CountingGrabber *g = grabber.get();
    g->refuse = HotkeyKey::escape;
    HotkeyManager manager(std::move(grabber));
    manager.apply(HotkeySet::talk);
    // Talk holds four keys, so refusing escape leaves three refs while the kind still reads talk.
    EXPECT_EQ(manager.refs().size(), 3u);
    EXPECT_EQ(manager.kind(), HotkeySet::talk);
    const int before = g->grabs;
    manager.apply(HotkeySet::talk);
    EXPECT_EQ(g->grabs, before);
}

TEST(Hotkeys, PressesBecomeActions)
{
    auto grabber = std::make_unique<CountingGrabber>();
    CountingGrabber *g = grabber.get();
    HotkeyManager manager(std::move(grabber));
    std::vector<HotkeyAction> seen;
    QObject::connect(&manager, &HotkeyManager::triggered, [&](HotkeyAction a) { seen.push_back(a); });
    emit g->pressed(1);
    emit g->pressed(2); // unknown ids do nothing
    // Ids 1 and 6 come out as act and talk, per the expected list.
    emit g->pressed(6);
    EXPECT_EQ(seen, (std::vector<HotkeyAction> { HotkeyAction::act, HotkeyAction::talk }));
}

TEST(Hotkeys, OffscreenHasNoGlobalKeys)
{
    EXPECT_FALSE(makeSystemHotkeyGrabber()->available());
}
