/*
 * Sets an X11 window's background pixel to 0 so unpainted areas show transparent; it does so only
 * for a created window whose format has alpha.
 */
#include "platform/TransparentBackground.h"

#include "platform/X11Connection.h"

#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

bool TransparentBackground::set(QWindow *window)
{
    xcb_connection_t *conn = X11::connection();
    if (!conn || !window || !window->handle() || !window->format().hasAlpha())
        return false;
    const auto id = xcb_window_t(window->winId());
    // Pixel 0 of a visual with alpha is transparent black.
    const uint32_t transparent = 0;
    // The checked request reports whether the server accepted the change, and the error reply is
    // freed in either case.
    xcb_generic_error_t *error
        = xcb_request_check(conn, xcb_change_window_attributes_checked(conn, id, XCB_CW_BACK_PIXEL, &transparent));
    const bool set = !error;
    std::free(error);
    return set;
}
