#include "platform/ActiveScreen.h"

#include "platform/X11Connection.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> own(T *reply)
{
    return Reply<T>(reply, &std::free);
}

xcb_atom_t activeAtom(xcb_connection_t *conn)
{
    // Interned once: the name never changes its atom on a server.
    static const char name[] = "_NET_ACTIVE_WINDOW";
    static xcb_atom_t atom = XCB_ATOM_NONE;
    static xcb_connection_t *internedOn = nullptr;
    if (internedOn != conn) {
        atom = X11::atom(conn, name, true);
        internedOn = conn;
    }
    return atom;
}

QScreen *fallback()
{
    if (QScreen *primary = QGuiApplication::primaryScreen())
        return primary;
    const QList<QScreen *> screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

} // namespace

namespace ActiveScreen {

std::optional<QRect> activeWindowFrame()
{
    xcb_connection_t *conn = X11::connection();
    if (!conn)
        return std::nullopt;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const xcb_atom_t atom = activeAtom(conn);
    if (!screen || atom == XCB_ATOM_NONE)
        return std::nullopt;
    const xcb_window_t root = screen->root;
    auto property
        = own(xcb_get_property_reply(conn, xcb_get_property(conn, 0, root, atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!property || property->type != XCB_ATOM_WINDOW || property->format != 32
        || xcb_get_property_value_length(property.get()) < int(sizeof(xcb_window_t)))
        return std::nullopt;
    const xcb_window_t window = *static_cast<const xcb_window_t *>(xcb_get_property_value(property.get()));
    if (window == XCB_NONE)
        return std::nullopt;
    // Both asked at once: one wait for the two answers.
    const xcb_get_geometry_cookie_t size = xcb_get_geometry(conn, window);
    const xcb_translate_coordinates_cookie_t place = xcb_translate_coordinates(conn, window, root, 0, 0);
    // The window may be gone by now: its errors are taken here, not left to the toolkit's log.
    xcb_generic_error_t *sizeError = nullptr;
    xcb_generic_error_t *placeError = nullptr;
    auto geometry = own(xcb_get_geometry_reply(conn, size, &sizeError));
    auto origin = own(xcb_translate_coordinates_reply(conn, place, &placeError));
    std::free(sizeError);
    std::free(placeError);
    if (!geometry || !origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

std::optional<int> holding(const QList<QRect> &screens, const QRect &window)
{
    std::optional<int> best;
    qint64 most = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect common = screens[i].intersected(window);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > most) {
            most = area;
            best = i;
        }
    }
    return best;
}

QScreen *current()
{
    // With one screen there is nothing to choose, and nothing to ask the X server twenty times a second.
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        return fallback();
    const std::optional<QRect> window = activeWindowFrame();
    if (!window)
        return fallback();
    QList<QRect> rects;
    for (const QScreen *screen : screens) {
        // The window's frame is in the server's pixels; a screen keeps its origin there and scales its size.
        const QRect logical = screen->geometry();
        rects.append(QRect(logical.topLeft(), (QSizeF(logical.size()) * screen->devicePixelRatio()).toSize()));
    }
    const std::optional<int> index = holding(rects, *window);
    return index ? screens[*index] : fallback();
}

} // namespace ActiveScreen
