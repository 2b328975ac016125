#pragma once

#include <QLoggingCategory>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

// The keys this program ever takes: ⌘ is Ctrl and ⌥ is Alt here.
Q_DECLARE_LOGGING_CATEGORY(lcHotkeys)

enum class HotkeyKey { returnKey, keypadEnter, escape };
enum class HotkeyMods { none, ctrl, ctrlAlt };

// Registers system-wide key combinations.
class HotkeyGrabber : public QObject
{
    Q_OBJECT
public:
    virtual ~HotkeyGrabber() = default;
    // Whether global keys can be taken at all on this display.
    virtual bool available() const = 0;
    // A reference for ungrab(), or none when the combination could not be taken.
    virtual std::optional<int> grab(HotkeyKey key, HotkeyMods mods, std::uint32_t id) = 0;
    virtual void ungrab(int ref) = 0;

signals:
    // A grabbed combination was pressed (main thread).
    void pressed(std::uint32_t id);
};

// Passive grabs on the X11 root window through Qt's own connection when the platform is xcb with a live
// connection; elsewhere a grabber that takes nothing (and says so once in the log).
std::unique_ptr<HotkeyGrabber> makeSystemHotkeyGrabber();
