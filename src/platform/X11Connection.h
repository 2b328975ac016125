#pragma once

#include <xcb/xcb.h>

namespace X11 {
// The application's own connection to the X server; none when the program does not run on X11.
xcb_connection_t *connection();
}
