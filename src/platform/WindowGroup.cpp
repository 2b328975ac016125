/*
 * Clears the window-group hint from a window's WM_HINTS property over the application's xcb
 * connection. It reads the property and writes it back only when the group flag is set, with that
 * flag cleared and the group field zeroed; every other hint is kept as it was.
 */
#include "platform/WindowGroup.h"

#include "platform/X11Connection.h"

#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// WM_HINTS as ICCCM lays it out: flags, then eight fields; the last is the window group.
constexpr uint32_t fieldCount = 9;
constexpr uint32_t windowGroupHint = 1u << 6;
constexpr size_t groupField = 8;

} // namespace

bool WindowGroup::leave(QWindow *window)
{
    xcb_connection_t *conn = X11::connection();
    if (!window || !conn)
        return false;
    const auto id = xcb_window_t(window->winId());
    if (id == XCB_NONE)
        return false;
    // Asks for at most nine 32-bit values. The answer's length is in bytes, hence the clamp to the
    // array's byte size below.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, fieldCount), nullptr);
    if (!reply)
        return false;
    std::array<uint32_t, fieldCount> hints {};
    if (reply->type == XCB_ATOM_WM_HINTS && reply->format == 32) {
        const size_t length = std::min(size_t(xcb_get_property_value_length(reply)), sizeof(hints));
        std::memcpy(hints.data(), xcb_get_property_value(reply), length);
    }
    std::free(reply);
    // A window without the property, or with one of another type or format, leaves hints all zero,
    // so nothing is written and the call still succeeds.
    if (!(hints[0] & windowGroupHint))
        return true;
    hints[0] &= ~windowGroupHint;
    hints[groupField] = XCB_NONE;
    xcb_change_property(
        conn, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, fieldCount, hints.data());
    xcb_flush(conn);
    return true;
}
