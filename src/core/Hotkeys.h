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

// Which set of keys the 0.1 s tick wants. An empty name is "no keys".
struct HotkeyTickInput
{
    bool live = false;
    bool hasCall = false;
    bool recording = false;
    // Set when a fading card is shown: whether it has at least one action.
    std::optional<bool> fadingCardHasActions;
};
QString hotkeySetFor(const HotkeyTickInput &input);

class HotkeyManager : public QObject
{
    Q_OBJECT
public:
    explicit HotkeyManager(std::unique_ptr<HotkeyGrabber> grabber = makeSystemHotkeyGrabber());

    void add(HotkeyAction action, HotkeyKey key, HotkeyMods mods);
    void unregisterAll();
    // Moves to the named set ("", "talk", "cards", "cards+act", "idle"); nothing when it is already active.
    void apply(const QString &set);

    const std::vector<int> &refs() const { return m_refs; }
    bool isRegistered() const { return m_isRegistered; }
    const QString &kind() const { return m_kind; }
    HotkeyGrabber &grabber() { return *m_grabber; }

signals:
    // A registered key combination was pressed.
    void triggered(HotkeyAction action);

private:
    void registerSet(const QString &name);

    std::unique_ptr<HotkeyGrabber> m_grabber;
    std::vector<int> m_refs;
    bool m_isRegistered = false;
    QString m_kind;
};
