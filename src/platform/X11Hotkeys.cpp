/*
 * Provides global hot keys. On X11 a grabber grabs key combinations on the root window and watches
 * Qt's native xcb events for their presses, emitting pressed with the caller's id; elsewhere a
 * grabber that is never available refuses every grab. Each grab returns a reference that ungrab
 * takes back, and the destructor releases whatever is still held.
 */
#include "platform/HotkeyGrabber.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <map>
#include <set>

Q_LOGGING_CATEGORY(lcHotkeys, "app.quarn.mellowin.hotkeys")

namespace {

class NullGrabber final : public HotkeyGrabber
{
public:
    bool available() const override { return false; }
    std::optional<int> grab(HotkeyKey, HotkeyMods, std::uint32_t) override { return std::nullopt; }
    void ungrab(int) override { }
};

class X11Grabber final : public HotkeyGrabber, public QAbstractNativeEventFilter
{
public:
    X11Grabber(Display *display, xcb_connection_t *connection)
        : m_display(display)
        , m_connection(connection)
    {
        // The first screen's root window: a grab there catches the key whichever window has the
        // focus.
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_numLock = numLockMask();
        qApp->installNativeEventFilter(this);
    }

    ~X11Grabber() override
    {
        if (qApp)
            qApp->removeNativeEventFilter(this);
        for (const auto &[ref, g] : m_grabs)
            ungrabCombination(g);
    }

    bool available() const override { return true; }

    std::optional<int> grab(HotkeyKey key, HotkeyMods mods, std::uint32_t id) override
    {
        Grab g;
        g.keycode = XKeysymToKeycode(m_display, keysym(key));
        g.modifiers = modifierMask(mods);
        g.id = id;
        // Zero means the keysym has no key on the current keyboard map.
        if (g.keycode == 0)
            return std::nullopt;
        bool ok = true;
        // Each combination is grabbed four times, with and without Caps Lock and Num Lock, because
        // the server matches modifier state exactly. The checked request makes a clash with
        // another client's grab show up as an error here.
        for (const std::uint16_t lock : lockVariants()) {
            const auto cookie = xcb_grab_key_checked(m_connection, 1, m_root, std::uint16_t(g.modifiers | lock),
                g.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
                ok = false;
                free(error);
            }
        }
        if (!ok) {
            // Another program holds the combination; say so once per combination.
            const auto combo = std::make_pair(g.keycode, g.modifiers);
            if (m_reported.insert(combo).second)
                qCInfo(
                    lcHotkeys, "hot key %u+%u is held by another program", unsigned(g.keycode), unsigned(g.modifiers));
            // Drops the variants that did succeed, so a combination is held either in all four
            // lock states or in none.
            ungrabCombination(g);
            return std::nullopt;
        }
        // References start at 1 and are never reused; ungrab finds the combination by this key.
        const int ref = ++m_next;
        m_grabs[ref] = g;
        return ref;
    }

    void ungrab(int ref) override
    {
        const auto it = m_grabs.find(ref);
        if (it == m_grabs.end())
            return;
        ungrabCombination(it->second);
        m_grabs.erase(it);
        // Ungrab requests are unchecked, so they only reach the server once flushed.
        xcb_flush(m_connection);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        // The top bit marks events sent by another client; masking it lets those presses match
        // too.
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
        // Removes Caps Lock, Num Lock and the pointer-button bits above the low byte, so a press
        // made with Num Lock on matches a grab made without it. For example, state Control|Mod2
        // with Num Lock on Mod2 becomes Control.
        const std::uint16_t state = press->state & ~(XCB_MOD_MASK_LOCK | m_numLock) & 0xff;
        for (const auto &[ref, g] : m_grabs) {
            if (g.keycode == press->detail && g.modifiers == state) {
                emit pressed(g.id);
                // A matched press is consumed, so Qt does not deliver it to any window.
                return true;
            }
        }
        return false;
    }

private:
    struct Grab
    {
        xcb_keycode_t keycode = 0;
        std::uint16_t modifiers = 0;
        std::uint32_t id = 0;
    };

    static KeySym keysym(HotkeyKey key)
    {
        switch (key) {
        case HotkeyKey::returnKey:
            return XK_Return;
        case HotkeyKey::keypadEnter:
            return XK_KP_Enter;
        case HotkeyKey::escape:
            return XK_Escape;
        }
        // Unlisted keys give NoSymbol, which maps to keycode 0 and makes grab fail.
        return NoSymbol;
    }

    static std::uint16_t modifierMask(HotkeyMods mods)
    {
        // Xlib defines None as a macro, so the plain case is the fall-through.
        if (mods == HotkeyMods::ctrl)
            return XCB_MOD_MASK_CONTROL;
        if (mods == HotkeyMods::ctrlAlt)
            return XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
        return 0;
    }

    std::uint16_t numLockMask() const
    {
        // Mod2 is the fallback when Num Lock is not found in the modifier map. When Num Lock sits
        // under several modifiers, the last one found wins.
        std::uint16_t mask = XCB_MOD_MASK_2;
        if (XModifierKeymap *map = XGetModifierMapping(m_display)) {
            const KeyCode numLock = XKeysymToKeycode(m_display, XK_Num_Lock);
            for (int mod = 0; mod < 8; ++mod)
                for (int k = 0; k < map->max_keypermod; ++k)
                    if (numLock != 0 && map->modifiermap[mod * map->max_keypermod + k] == numLock)
                        mask = std::uint16_t(1u << mod);
            XFreeModifiermap(map);
        }
        return mask;
    }

    std::vector<std::uint16_t> lockVariants() const
    {
        return { 0, XCB_MOD_MASK_LOCK, m_numLock, std::uint16_t(XCB_MOD_MASK_LOCK | m_numLock) };
    }

    void ungrabCombination(const Grab &g)
    {
        for (const std::uint16_t lock : lockVariants())
            xcb_ungrab_key(m_connection, g.keycode, m_root, std::uint16_t(g.modifiers | lock));
    }

    Display *m_display;
    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    std::uint16_t m_numLock = 0;
    std::map<int, Grab> m_grabs;
    std::set<std::pair<xcb_keycode_t, std::uint16_t>> m_reported;
    int m_next = 0;
};

} // namespace

std::unique_ptr<HotkeyGrabber> makeSystemHotkeyGrabber()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            // The interface can exist with no connection behind it; using that would crash.
            if (x11->connection() && x11->display())
                return std::make_unique<X11Grabber>(x11->display(), x11->connection());
        }
    }
    qCInfo(lcHotkeys, "global hot keys are off: this display is not X11");
    return std::make_unique<NullGrabber>();
}
