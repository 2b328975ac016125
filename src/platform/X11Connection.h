#pragma once

#include <xcb/xcb.h>

namespace X11 {
// The application's own connection to the X server; none when the program does not run on X11.
xcb_connection_t *connection();
// The atom of `name` on that server; with `onlyIfExists`, none unless some client has made it already.
xcb_atom_t atom(xcb_connection_t *conn, const char *name, bool onlyIfExists = false);
}
