/*
 * Reports left and right button presses made anywhere on the X11 display. The constructor asks the
 * XInput extension, over the shared connection, to deliver raw button presses from all master
 * devices to the root window. It keeps the extension's opcode and installs itself as an
 * application-wide native event filter only when that worked. nativeEventFilter() then picks out
 * generic events carrying that opcode and emits pressed(). A zero opcode means inactive, and in
 * that case the destructor has no filter to remove.
 */
#include "platform/GlobalClicks.h"

#include "platform/X11Connection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcClicks, "app.quarn.mellowin.dock")

namespace {

using X11::connection;

// Selects raw button presses on the root window; the extension's opcode, 0 when that is not possible.
quint8 selectRawPresses(xcb_connection_t *conn)
{
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(conn, &xcb_input_id);
    if (!ext || !ext->present)
        return 0;
    // The version was agreed by the platform's own XInput2 use; raw events need no more than 2.0.
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    if (!screen)
        return 0;
    // The XI event mask is a header followed by mask_len 32-bit words; one word holds the raw
    // button press bit, so this struct lays out the request body as one block.
    struct
    {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } mask;
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.mask = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
    // A checked request waited on with xcb_request_check makes a refused selection turn into
    // opcode 0, rather than leaving a filter that never receives anything.
    xcb_generic_error_t *error
        = xcb_request_check(conn, xcb_input_xi_select_events_checked(conn, screen->root, 1, &mask.head));
    if (error) {
        std::free(error);
        return 0;
    }
    xcb_flush(conn);
    return ext->major_opcode;
}

} // namespace

GlobalClicks::GlobalClicks(QObject *parent)
    : QObject(parent)
{
    xcb_connection_t *conn = connection();
    if (conn)
        m_opcode = selectRawPresses(conn);
    // Zero comes from a missing connection or a failed selection; no filter is installed then, so
    // active() reports false.
    if (!m_opcode) {
        qCInfo(lcClicks, "clicks outside the program are not seen on this platform: the drawer stays open");
        return;
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
}

GlobalClicks::~GlobalClicks()
{
    // Only a constructor that installed the filter left one to remove, and the application object
    // may already be gone at shutdown.
    if (m_opcode && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool GlobalClicks::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit of response_type marks events sent with SendEvent; masking it lets those match
    // as well.
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
        return false;
    auto *generic = reinterpret_cast<xcb_ge_generic_event_t *>(event);
    if (generic->extension != m_opcode || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
        return false;
    auto *raw = reinterpret_cast<xcb_input_raw_button_press_event_t *>(event);
    // Left and right only; the wheel comes as buttons 4 to 7.
    if (raw->detail == 1 || raw->detail == 3)
        emit pressed();
    // Always false, so Qt and any other filters still see every event.
    return false;
}
