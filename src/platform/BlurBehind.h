#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QWindow>

#include <optional>

// Blur of what lies behind a window, done by the compositor where it offers it (a KWin-style compositor reads
// the window's _KDE_NET_WM_BLUR_BEHIND_REGION). Elsewhere a translucent surface shows whatever is behind it
// sharp, so what paints one must fill it opaque enough that nothing behind can be read.
namespace BlurBehind {
// Whether the running compositor blurs behind a window that asks: it announces the request on the root window
// and holds the compositing-manager selection. Asked of the server once a run.
bool offered();
// The device-pixel region a shape (logical pixels) covers at a device pixel ratio; what set() asks blurred.
QRegion region(const QPainterPath &shape, double ratio);
// Asks the compositor to blur behind the window over the shape (logical pixels, window coordinates); an empty
// shape takes the request back (an empty region would ask for the whole window). False when nothing was set.
bool set(QWindow *window, const QPainterPath &shape);
}

// Keeps a window's blur request over the shape of its glass, made only where the compositor offers blur.
class BlurBehindKeeper
{
public:
    explicit BlurBehindKeeper(QWindow *window);
    // Sets the request when the shape differs from the one set last.
    void set(const QPainterPath &shape);

private:
    QPointer<QWindow> m_window;
    std::optional<QRegion> m_applied;
};
