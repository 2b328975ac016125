#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWindow>

#include <optional>

// Where a window takes pointer input. Set through the X11 input shape, which leaves the drawing whole
// (a window mask would cut it too); on a platform without X11 nothing is done.
namespace InputShape {
// Whether input shapes can be set here (an X11 connection with the shape extension).
bool available();
// Limits the window's pointer input to these rectangles (logical pixels, window coordinates); an empty list
// lets every click pass through. A window manager's frame around the window gets the same shape, or it
// would catch the clicks the window lets through. False when the shape could not be set.
bool set(QWindow *window, const QList<QRect> &rects);
// Rectangles in device pixels for a device pixel ratio, rounded outwards so no edge pixel is lost.
QList<QRect> toDevice(const QList<QRect> &rects, double ratio);
}

// Keeps a window's input shape, setting it again when a window manager puts a new frame around the window.
class InputShapeKeeper : public QAbstractNativeEventFilter
{
public:
    explicit InputShapeKeeper(QWindow *window);
    ~InputShapeKeeper() override;
    InputShapeKeeper(const InputShapeKeeper &) = delete;
    InputShapeKeeper &operator=(const InputShapeKeeper &) = delete;

    // Sets the shape when it differs from the one set last.
    void set(const QList<QRect> &rects);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void apply();

    QPointer<QWindow> m_window;
    QList<QRect> m_rects;
    std::optional<QList<QRect>> m_applied;
};
