/*
 * Rewrites host links and, for settings links, moves the visible setup window so the host's window
 * fits beside it. open finds that window by its title and asks placedBeside for its new frame. It
 * then appends the host window's position with withPosition, swaps the scheme with withScheme, and
 * hands the parsed link to the opener.
 */
#include "setup/QuarnApp.h"

#include "core/QuarnHost.h"
#include "platform/Desktop.h"

#include <QApplication>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace {

const QString windowTitle = QStringLiteral("Bring your agent into Quarn");

QWidget *visibleSetupWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == windowTitle && w->isVisible())
            return w;
    }
    return nullptr;
}
}

QRect QuarnApp::placedBeside(const QRect &visible, const QRect &frame)
{
    // QRect's right() is one short of the right edge.
    const int visibleRight = visible.x() + visible.width();
    const int frameRight = frame.x() + frame.width();
    // Example: a screen from 0 to 1440 and a frame at x 800, 600 wide. Since 1440 < 1400 + 12 +
    // 720, the frame moves to max(12, 1440 − 12 − 720 − 12 − 600) = 96, and the host then spans
    // 708 to 1428.
    if (visibleRight >= frameRight + gap + hostWidth)
        return frame;
    QRect moved = frame;
    moved.moveLeft(std::max(visible.x() + gap, visibleRight - gap - hostWidth - gap - frame.width()));
    return moved;
}

QString QuarnApp::withPosition(const QString &url, const QRect &frame)
{
    const int left = frame.x() + frame.width() + gap;
    const int top = frame.y();
    // Uses '&' instead of '?' when the link already has a query, so existing parameters are kept.
    return url + (url.contains(u'?') ? u'&' : u'?') + QStringLiteral("left=%1&top=%2").arg(left).arg(top);
}

QString QuarnApp::withScheme(const QString &url, const QString &scheme)
{
    static const QString prefix = QStringLiteral("quarn://");
    if (!url.startsWith(prefix))
        return url;
    return scheme + QStringLiteral("://") + url.mid(prefix.size());
}

bool QuarnApp::open(const QString &url, UrlOpener &opener)
{
    QString text = url;
    if (text.startsWith(u"quarn://preferences")) {
        if (QWidget *window = visibleSetupWindow()) {
            const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
            if (screen) {
                const QRect frame = window->frameGeometry();
                const QRect placed = placedBeside(screen->availableGeometry(), frame);
                if (placed.topLeft() != frame.topLeft())
                    window->move(placed.topLeft());
                text = withPosition(text, placed);
            }
        }
    }
    text = withScheme(text, QuarnHost::current().scheme);
    // A link that strict parsing rejects returns false without ever reaching the opener.
    const QUrl link(text, QUrl::StrictMode);
    return link.isValid() && opener.openHostLink(link);
}
