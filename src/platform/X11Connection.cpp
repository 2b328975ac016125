#include "platform/X11Connection.h"

#include <QGuiApplication>

xcb_connection_t *X11::connection()
{
    auto *app = qGuiApp;
    if (!app)
        return nullptr;
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}
