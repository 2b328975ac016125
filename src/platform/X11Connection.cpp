/*
 * Reaches the X server through the connection Qt's xcb platform already holds, and interns atoms
 * on it with one blocking round trip each.
 */
#include "platform/X11Connection.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

xcb_connection_t *X11::connection()
{
    auto *app = qGuiApp;
    if (!app)
        return nullptr;
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t X11::atom(xcb_connection_t *conn, const char *name, bool onlyIfExists)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, onlyIfExists ? 1 : 0, uint16_t(std::strlen(name)), name), nullptr);
    // A failed request gives XCB_ATOM_NONE, as does an unknown name asked for with onlyIfExists.
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
}
