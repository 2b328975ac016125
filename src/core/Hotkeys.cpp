#include "core/Hotkeys.h"

namespace {
struct SetKey
{
    HotkeyKey key;
    HotkeyMods mods;
    HotkeyAction action;
};

// Registration order matters only for the refs list; it follows the table of each set.
std::vector<SetKey> keysOf(const QString &set)
{
    using K = HotkeyKey;
    using M = HotkeyMods;
    using A = HotkeyAction;
    if (set == QLatin1String("talk"))
        return { { K::Return, M::None, A::send }, { K::KeypadEnter, M::None, A::send },
            { K::Escape, M::None, A::clearAlt }, { K::Return, M::CtrlAlt, A::send } };
    if (set == QLatin1String("cards+act"))
        return { { K::Return, M::Ctrl, A::act }, { K::Escape, M::Ctrl, A::clearAlt },
            { K::Return, M::CtrlAlt, A::talk } };
    if (set == QLatin1String("cards"))
        return { { K::Escape, M::Ctrl, A::clearAlt }, { K::Return, M::CtrlAlt, A::talk } };
    if (set == QLatin1String("idle"))
        return { { K::Return, M::CtrlAlt, A::talk } };
    return {};
}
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

QString hotkeySetFor(const HotkeyTickInput &input)
{
    if (input.live && !input.hasCall)
        return QString();
    if (input.recording)
        return QStringLiteral("talk");
    if (input.fadingCardHasActions)
        return *input.fadingCardHasActions ? QStringLiteral("cards+act") : QStringLiteral("cards");
    return QStringLiteral("idle");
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
    if (const auto ref = m_grabber->grab(key, mods, std::uint32_t(action)))
        m_refs.push_back(*ref);
}

void HotkeyManager::unregisterAll()
{
    for (const int ref : m_refs)
        m_grabber->ungrab(ref);
    m_refs.clear();
    m_isRegistered = false;
    m_kind.clear();
}

void HotkeyManager::registerSet(const QString &name)
{
    if (m_kind == name)
        return;
    unregisterAll();
    const std::vector<SetKey> keys = keysOf(name);
    for (const SetKey &k : keys)
        add(k.action, k.key, k.mods);
    // Whoever drives the program from outside waits for this line before pressing a key.
    qCInfo(lcHotkeys, "hot keys: %s (%zu of %zu held)", qPrintable(name), m_refs.size(), keys.size());
    m_isRegistered = true;
    m_kind = name;
}

void HotkeyManager::apply(const QString &set)
{
    if (set.isEmpty()) {
        // Keys go back to other programs as soon as there is nothing to take them for.
        if (!m_refs.empty() || m_isRegistered)
            unregisterAll();
        return;
    }
    registerSet(set);
}
