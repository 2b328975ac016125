/*
 * Puts a window on every virtual desktop by setting its desktop number to "all" and adding the
 * sticky state. keep picks the route by map state: a mapped window gets client messages sent to
 * its root window, while an unmapped one has its properties written directly, keeping the states
 * already present. Each helper makes one round trip to the X server and frees the reply it gets.
 */
#include "platform/AllDesktops.h"

#include "platform/X11Connection.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using X11::atom;
using X11::connection;

bool isMapped(xcb_connection_t *conn, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t *reply
        = xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, window), nullptr);
    // A failed query, as for a window already gone, counts as unmapped, so keep falls back to
    // writing properties.
    if (!reply)
        return false;
    const bool mapped = reply->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(reply);
    return mapped;
}

xcb_window_t rootOf(xcb_connection_t *conn, xcb_window_t window)
{
    // The root is looked up per window because the request messages must go to the root of the
    // window's own screen.
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, window), nullptr);
    if (!tree)
        return XCB_NONE;
    const xcb_window_t root = tree->root;
    std::free(tree);
    return root;
}

// The states already set on an unmapped window, so that adding ours keeps the others (stay on top).
std::vector<xcb_atom_t> states(xcb_connection_t *conn, xcb_window_t window, xcb_atom_t property)
{
    std::vector<xcb_atom_t> out;
    xcb_get_property_reply_t *reply
        = xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (!reply)
        return out;
    // A property of another type or format is ignored, leaving the list empty, so the sticky state
    // alone gets written.
    if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        out.assign(data, data + xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t)));
    }
    std::free(reply);
    return out;
}

void request(
    xcb_connection_t *conn, xcb_window_t root, xcb_window_t window, xcb_atom_t type, const std::vector<uint32_t> &data)
{
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    // A client message carries at most five 32-bit values; extra values are dropped and missing
    // ones stay zero from the value-initialised event.
    for (size_t i = 0; i < data.size() && i < 5; ++i)
        event.data.data32[i] = data[i];
    // The mask directs the message to whoever selects substructure redirection on the root, which
    // is the window manager.
    xcb_send_event(conn, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&event));
}

} // namespace

bool AllDesktops::keep(QWindow *window)
{
    xcb_connection_t *conn = connection();
    if (!window || !conn)
        return false;
    // Asking for winId creates the native window if there is none yet.
    const auto id = xcb_window_t(window->winId());
    if (id == XCB_NONE)
        return false;
    const xcb_atom_t desktop = atom(conn, "_NET_WM_DESKTOP");
    const xcb_atom_t state = atom(conn, "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(conn, "_NET_WM_STATE_STICKY");
    // Any atom that cannot be had ends the call with false before anything is sent.
    if (desktop == XCB_ATOM_NONE || state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE)
        return false;

    if (isMapped(conn, id)) {
        const xcb_window_t root = rootOf(conn, id);
        if (root == XCB_NONE)
            return false;
        // Source indication 1: a request from an ordinary application.
        constexpr uint32_t fromApplication = 1;
        constexpr uint32_t add = 1;
        // The desktop request carries the new desktop number followed by the source indication.
        request(conn, root, id, desktop, { all, fromApplication });
        // The state request carries the action, the first state to change, an empty second state
        // and the source.
        request(conn, root, id, state, { add, sticky, XCB_ATOM_NONE, fromApplication });
    } else {
        const uint32_t everyDesktop = all;
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
        std::vector<xcb_atom_t> current = states(conn, id, state);
        // The property is rewritten only when sticky is missing, so calling keep twice adds no
        // duplicate.
        if (std::find(current.begin(), current.end(), sticky) == current.end()) {
            current.push_back(sticky);
            xcb_change_property(
                conn, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(current.size()), current.data());
        }
    }
    // Flushing sends the buffered requests now rather than with the next round trip.
    xcb_flush(conn);
    return true;
}
