/*
 * Picks which set of global keys the program holds from the tick's state and keeps the grabber in
 * step with it. hotkeySetFor chooses a set; apply and registerSet ungrab every held ref, then grab
 * each key from that set's table. Each action's enum value is the id handed to grab, and pressed
 * ids come back through hotkeyActionFor. That switch must therefore list the same numbers as
 * HotkeyAction. m_kind stops the same set from being grabbed again on every tick.
 */
#include "core/Hotkeys.h"

namespace {
struct SetKey
{
    HotkeyKey key;
    HotkeyMods mods;
    HotkeyAction action;
};

// Registration order matters only for the refs list; it follows the table of each set.
std::vector<SetKey> keysOf(HotkeySet set)
{
    using K = HotkeyKey;
    using M = HotkeyMods;
    using A = HotkeyAction;
    switch (set) {
    case HotkeySet::talk:
        return { { K::returnKey, M::none, A::send }, { K::keypadEnter, M::none, A::send },
            { K::escape, M::none, A::clearAlt }, { K::returnKey, M::ctrlAlt, A::send } };
    case HotkeySet::cardsAndAct:
        return { { K::returnKey, M::ctrl, A::act }, { K::escape, M::ctrl, A::clearAlt },
            { K::returnKey, M::ctrlAlt, A::talk } };
    case HotkeySet::cards:
        return { { K::escape, M::ctrl, A::clearAlt }, { K::returnKey, M::ctrlAlt, A::talk } };
    case HotkeySet::idle:
        return { { K::returnKey, M::ctrlAlt, A::talk } };
    case HotkeySet::none:
        break;
    }
    return {};
}
}

QString hotkeySetName(HotkeySet set)
{
    switch (set) {
    case HotkeySet::talk:
        return QStringLiteral("talk");
    case HotkeySet::cards:
        return QStringLiteral("cards");
    case HotkeySet::cardsAndAct:
        return QStringLiteral("cards+act");
    case HotkeySet::idle:
        return QStringLiteral("idle");
    case HotkeySet::none:
        break;
    }
    return QString();
}

std::optional<HotkeyAction> hotkeyActionFor(std::uint32_t id)
{
    switch (id) {
    case 1:
        return HotkeyAction::act;
    case 3:
        return HotkeyAction::clearAlt;
    case 5:
        return HotkeyAction::send;
    case 6:
        return HotkeyAction::talk;
    default:
        return std::nullopt;
    }
}

HotkeySet hotkeySetFor(const HotkeyTickInput &input)
{
    // Checked first: live without a call holds no keys at all, even while recording.
    if (input.live && !input.hasCall)
        return HotkeySet::none;
    if (input.recording)
        return HotkeySet::talk;
    // Reached only when not recording; a card without actions still takes Ctrl+Escape and
    // Ctrl+Alt+Return.
    if (input.fadingCardHasActions)
        return *input.fadingCardHasActions ? HotkeySet::cardsAndAct : HotkeySet::cards;
    return HotkeySet::idle;
}

HotkeyManager::HotkeyManager(std::unique_ptr<HotkeyGrabber> grabber)
    : m_grabber(std::move(grabber))
{
    connect(m_grabber.get(), &HotkeyGrabber::pressed, this, [this](std::uint32_t id) {
        if (const auto action = hotkeyActionFor(id))
            emit triggered(*action);
    });
}

void HotkeyManager::add(HotkeyAction action, HotkeyKey key, HotkeyMods mods)
{
    // A combination the grabber cannot take is skipped; the shortfall shows only in the log line's
    // "held" count.
    if (const auto ref = m_grabber->grab(key, mods, std::uint32_t(action)))
        m_refs.push_back(*ref);
}

void HotkeyManager::unregisterAll()
{
    for (const int ref : m_refs)
        m_grabber->ungrab(ref);
    m_refs.clear();
    m_isRegistered = false;
    m_kind = HotkeySet::none;
}

void HotkeyManager::registerSet(HotkeySet set)
{
    // A set that was only partly grabbed still counts as active, so failed keys are not retried
    // until the set changes.
    if (m_kind == set)
        return;
    unregisterAll();
    const std::vector<SetKey> keys = keysOf(set);
    for (const SetKey &k : keys)
        add(k.action, k.key, k.mods);
    // Whoever drives the program from outside waits for this line before pressing a key.
    qCInfo(lcHotkeys, "hot keys: %s (%zu of %zu held)", qPrintable(hotkeySetName(set)), m_refs.size(), keys.size());
    m_isRegistered = true;
    m_kind = set;
}

void HotkeyManager::apply(HotkeySet set)
{
    if (set == HotkeySet::none) {
        // Keys go back to other programs as soon as there is nothing to take them for.
        if (!m_refs.empty() || m_isRegistered)
            unregisterAll();
        return;
    }
    registerSet(set);
}
