#include "platform/InputShape.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

xcb_connection_t *connection()
{
    auto *app = qGuiApp;
    if (!app)
        return nullptr;
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

bool hasShapeExtension(xcb_connection_t *conn)
{
    const xcb_query_extension_reply_t *reply = xcb_get_extension_data(conn, &xcb_shape_id);
    return reply && reply->present;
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
    std::vector<xcb_rectangle_t> shape;
    for (const QRect &r : toDevice(rects, window->devicePixelRatio())) {
        if (r.isEmpty())
            continue;
        shape.push_back({ int16_t(std::clamp(r.x(), -32768, 32767)), int16_t(std::clamp(r.y(), -32768, 32767)),
            uint16_t(std::clamp(r.width(), 0, 65535)), uint16_t(std::clamp(r.height(), 0, 65535)) });
    }
    xcb_shape_rectangles(conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
        xcb_window_t(window->winId()), 0, 0, uint32_t(shape.size()), shape.data());
    xcb_flush(conn);
    return true;
}
