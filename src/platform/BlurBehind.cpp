/*
 * Asks a compositor to blur what lies behind a window by writing a list of rectangles into a
 * property on that window. offered probes once whether the running compositor supports this and
 * caches the answer; region turns a painter path into device-pixel rectangles; set writes or
 * deletes the property. BlurBehindKeeper sits on top, remembering the last region it applied so
 * that repeated shapes cause no X traffic and an empty or unsupported shape withdraws an earlier
 * request once.
 */
#include "platform/BlurBehind.h"

#include "platform/X11Connection.h"

#include <QPolygon>
#include <QTransform>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace {

using X11::atom;
using X11::connection;

// One atom name serves both the support probe and the request itself.
constexpr const char *requestName = "_KDE_NET_WM_BLUR_BEHIND_REGION";

xcb_screen_t *firstScreen(xcb_connection_t *conn)
{
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // A remaining count of zero means the setup lists no screens.
    return it.rem ? it.data : nullptr;
}

bool compositing(xcb_connection_t *conn)
{
    const xcb_atom_t selection = atom(conn, "_NET_WM_CM_S0", true);
    if (selection == XCB_ATOM_NONE)
        return false;
    // A selection with an owner means a compositing manager is running on screen 0.
    xcb_get_selection_owner_reply_t *reply
        = xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, selection), nullptr);
    if (!reply)
        return false;
    const bool owned = reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

// The compositor names the request among the root window's properties (KWin, while its blur effect is loaded)
// or among the hints it supports.
bool announced(xcb_connection_t *conn, xcb_window_t root, xcb_atom_t request)
{
    bool found = false;
    // The root's own property list is checked first; the supported-hints list is read only when
    // that search fails.
    if (xcb_list_properties_reply_t *list = xcb_list_properties_reply(conn, xcb_list_properties(conn, root), nullptr)) {
        const xcb_atom_t *atoms = xcb_list_properties_atoms(list);
        for (int i = 0; i < xcb_list_properties_atoms_length(list) && !found; ++i)
            found = atoms[i] == request;
        std::free(list);
    }
    const xcb_atom_t supported = atom(conn, "_NET_SUPPORTED", true);
    // A match on the root, or no _NET_SUPPORTED atom to look in, ends the search here.
    if (found || supported == XCB_ATOM_NONE)
        return found;
    // Up to 4096 32-bit values of the supported list are read.
    if (xcb_get_property_reply_t *reply
        = xcb_get_property_reply(conn, xcb_get_property(conn, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr)) {
        if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
            for (int i = 0; i < count && !found; ++i)
                found = atoms[i] == request;
        }
        std::free(reply);
    }
    return found;
}

bool ask()
{
    xcb_connection_t *conn = connection();
    if (!conn)
        return false;
    xcb_screen_t *screen = firstScreen(conn);
    const xcb_atom_t request = atom(conn, requestName, true);
    // The checks short-circuit in order, so each server round trip happens only when the cheaper
    // ones before it pass.
    return screen && request != XCB_ATOM_NONE && compositing(conn) && announced(conn, screen->root, request);
}

std::optional<bool> &known()
{
    // Empty until first asked; once filled it is never asked again, so a compositor started or
    // stopped later in the run goes unseen.
    static std::optional<bool> value;
    return value;
}

} // namespace

bool BlurBehind::offered()
{
    if (!known())
        known() = ask();
    return *known();
}

QRegion BlurBehind::region(const QPainterPath &shape, double ratio)
{
    // Polygon by polygon: one polygon for several outlines would join them with seams of its own.
    QRegion area;
    // The scale turns logical into device pixels: at ratio 2 a 10 by 10 square becomes a 20 by 20
    // region.
    for (const QPolygonF &polygon : shape.toFillPolygons(QTransform::fromScale(ratio, ratio)))
        area += QRegion(polygon.toPolygon(), Qt::WindingFill);
    return area;
}

bool BlurBehind::set(QWindow *window, const QPainterPath &shape)
{
    xcb_connection_t *conn = connection();
    if (!conn || !window)
        return false;
    const xcb_atom_t request = atom(conn, requestName, false);
    if (request == XCB_ATOM_NONE)
        return false;
    const auto id = xcb_window_t(window->winId());
    // The ratio is the window's own, so a window on a high-density screen asks in its device
    // pixels.
    const QRegion area = region(shape, window->devicePixelRatio());
    if (area.isEmpty()) {
        // Deleting the property withdraws any earlier request for this window.
        xcb_delete_property(conn, id, request);
    } else {
        std::vector<uint32_t> values;
        // Each rectangle is written as four CARDINALs, x, y, width and height, so a region of two
        // rectangles becomes eight values.
        for (const QRect &r : area) {
            values.insert(
                values.end(), { uint32_t(r.x()), uint32_t(r.y()), uint32_t(r.width()), uint32_t(r.height()) });
        }
        xcb_change_property(
            conn, XCB_PROP_MODE_REPLACE, id, request, XCB_ATOM_CARDINAL, 32, uint32_t(values.size()), values.data());
    }
    xcb_flush(conn);
    return true;
}

// m_window is a QPointer, so it turns null when the window is destroyed, which set checks first.
BlurBehindKeeper::BlurBehindKeeper(QWindow *window)
    : m_window(window)
{ }

void BlurBehindKeeper::set(const QPainterPath &shape)
{
    if (!m_window)
        return;
    const bool wanted = BlurBehind::offered() && !shape.isEmpty();
    // With nothing wanted and nothing applied there is nothing to withdraw, so no traffic at all.
    if (!wanted && !m_applied)
        return;
    const QRegion area = wanted ? BlurBehind::region(shape, m_window->devicePixelRatio()) : QRegion();
    // The comparison is with the region held in m_applied, so the same region as last time sends
    // nothing.
    if (m_applied == area)
        return;
    // m_applied changes only when the property was written, so a failed attempt is tried again on
    // the next call.
    if (BlurBehind::set(m_window, wanted ? shape : QPainterPath()))
        m_applied = wanted ? std::optional<QRegion>(area) : std::nullopt;
}
