/*
 * Limits where a window takes pointer input by setting the X11 shape extension's input region,
 * leaving its drawing untouched. set() converts logical rectangles to device pixels with
 * toDevice() and clamps them to the protocol's 16-bit fields. It shapes the window, then the
 * root's child above it found by topLevel(), at the window's offset inside that ancestor.
 * InputShapeKeeper stores the wanted rectangles and applies them through set() only when they
 * differ from the last successful ones. It also watches reparent notifications so it can reapply
 * after a window manager frames the window.
 */
#include "platform/InputShape.h"

#include "platform/X11Connection.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using X11::connection;

bool hasShapeExtension(xcb_connection_t *conn)
{
    const xcb_query_extension_reply_t *reply = xcb_get_extension_data(conn, &xcb_shape_id);
    return reply && reply->present;
}

// The ancestor of a window that is a child of the root: the window manager's frame, or the window itself.
xcb_window_t topLevel(xcb_connection_t *conn, xcb_window_t window)
{
    xcb_window_t current = window;
    // The walk goes at most 16 levels up; a deeper tree yields the window reached by then.
    for (int depth = 0; depth < 16; ++depth) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, current), nullptr);
        if (!tree)
            return current;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        std::free(tree);
        // Stops at the child of the root, whose parent is the root, or at a window with no parent.
        if (parent == XCB_NONE || parent == root)
            return current;
        current = parent;
    }
    return current;
}

void shape(xcb_connection_t *conn, xcb_window_t window, int16_t x, int16_t y, const std::vector<xcb_rectangle_t> &rects)
{
    // SO_SET replaces the whole input region, so an empty list gives an empty region and every
    // click passes through; x and y shift the rectangles into the target window's coordinates.
    xcb_shape_rectangles(conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window, x, y,
        uint32_t(rects.size()), rects.data());
}

} // namespace

bool InputShape::available()
{
    xcb_connection_t *conn = connection();
    return conn && hasShapeExtension(conn);
}

QList<QRect> InputShape::toDevice(const QList<QRect> &rects, double ratio)
{
    QList<QRect> out;
    out.reserve(rects.size());
    for (const QRect &r : rects) {
        // Example: ratio 1.5, x 3, width 5 gives left floor(4.5) = 4 and right ceil(12) = 12, so
        // width 8; rounding outwards keeps every partly covered pixel.
        const int left = int(std::floor(r.x() * ratio));
        const int top = int(std::floor(r.y() * ratio));
        const int right = int(std::ceil((r.x() + r.width()) * ratio));
        const int bottom = int(std::ceil((r.y() + r.height()) * ratio));
        out.append(QRect(left, top, right - left, bottom - top));
    }
    return out;
}

bool InputShape::set(QWindow *window, const QList<QRect> &rects)
{
    xcb_connection_t *conn = connection();
    if (!window || !conn || !hasShapeExtension(conn))
        return false;
    std::vector<xcb_rectangle_t> device;
    for (const QRect &r : toDevice(rects, window->devicePixelRatio())) {
        // Zero-size rectangles add nothing to the region and are dropped.
        if (r.isEmpty())
            continue;
        // xcb_rectangle_t has signed 16-bit positions and unsigned 16-bit sizes, so larger values
        // are clamped instead of wrapping.
        device.push_back({ int16_t(std::clamp(r.x(), -32768, 32767)), int16_t(std::clamp(r.y(), -32768, 32767)),
            uint16_t(std::clamp(r.width(), 0, 65535)), uint16_t(std::clamp(r.height(), 0, 65535)) });
    }
    const auto id = xcb_window_t(window->winId());
    shape(conn, id, 0, 0, device);
    const xcb_window_t frame = topLevel(conn, id);
    if (frame != id) {
        // The window's origin in the frame's coordinates; the same rectangles shifted by it cover
        // the same screen area on the frame.
        xcb_translate_coordinates_reply_t *offset
            = xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, id, frame, 0, 0), nullptr);
        // Without an answer the frame keeps its old shape, yet the call still reports success.
        if (offset) {
            shape(conn, frame, offset->dst_x, offset->dst_y, device);
            std::free(offset);
        }
    }
    // All shape requests are unchecked; flushing sends them now instead of whenever the connection
    // is next flushed.
    xcb_flush(conn);
    return true;
}

InputShapeKeeper::InputShapeKeeper(QWindow *window)
    : m_window(window)
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

InputShapeKeeper::~InputShapeKeeper()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void InputShapeKeeper::set(const QList<QRect> &rects)
{
    m_rects = rects;
    // m_applied starts empty, so the first call always applies, even with an empty list; m_rects
    // is stored first so a later reparent reapplies the newest rectangles.
    if (m_applied != rects)
        apply();
}

void InputShapeKeeper::apply()
{
    // m_applied changes only on success, so a failed attempt is tried again on the next set() even
    // with the same rectangles.
    if (InputShape::set(m_window, m_rects))
        m_applied = m_rects;
}

bool InputShapeKeeper::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    // The QPointer becomes null once the window is destroyed, and from then on every event is
    // ignored.
    if (eventType != "xcb_generic_event_t" || !m_window)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_REPARENT_NOTIFY)
        return false;
    const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
    // A new frame has the default shape and would catch every click over the window.
    if (reparent->window == xcb_window_t(m_window->winId()))
        apply();
    return false;
}
