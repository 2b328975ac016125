#pragma once

#include "platform/HotkeyGrabber.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum class HotkeyAction : std::uint32_t { act = 1, clearAlt = 3, send = 5, talk = 6 };

std::optional<HotkeyAction> hotkeyActionFor(std::uint32_t id);

// The sets of global keys the program holds, one at a time.
enum class HotkeySet { none, talk, cards, cardsAndAct, idle };
// "talk", "cards", "cards+act", "idle"; empty for none.
QString hotkeySetName(HotkeySet set);

// What the 0.1 s tick knows when it picks the set of keys.
struct HotkeyTickInput
{
    bool live = false;
    bool hasCall = false;
    bool recording = false;
    // Set when a fading card is shown: whether it has at least one action.
    std::optional<bool> fadingCardHasActions;
};
HotkeySet hotkeySetFor(const HotkeyTickInput &input);

class HotkeyManager : public QObject
{
    Q_OBJECT
public:
    explicit HotkeyManager(std::unique_ptr<HotkeyGrabber> grabber = makeSystemHotkeyGrabber());

    void add(HotkeyAction action, HotkeyKey key, HotkeyMods mods);
    void unregisterAll();
    // Moves to the set; nothing when it is already active.
    void apply(HotkeySet set);

    const std::vector<int> &refs() const { return m_refs; }
    bool isRegistered() const { return m_isRegistered; }
    HotkeySet kind() const { return m_kind; }
    HotkeyGrabber &grabber() { return *m_grabber; }

signals:
    // A registered key combination was pressed.
    void triggered(HotkeyAction action);

private:
    void registerSet(HotkeySet set);

    std::unique_ptr<HotkeyGrabber> m_grabber;
    std::vector<int> m_refs;
    bool m_isRegistered = false;
    HotkeySet m_kind = HotkeySet::none;
};
