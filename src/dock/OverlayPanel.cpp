#include "dock/OverlayPanel.h"

#include "platform/AllDesktops.h"
#include "platform/BlurBehind.h"
#include "platform/InputShape.h"
#include "platform/WindowGroup.h"

#include <QWindow>

OverlayPanel::OverlayPanel(QWidget *content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_content(content)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Qt shows tool tips only over the active window unless asked: this one is never activated.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    content->setParent(this);
    content->setGeometry(rect());
    // The native window exists before it is mapped, so its input shape is set before the first click.
    winId();
    if (InputShape::available())
        m_shape = std::make_unique<InputShapeKeeper>(windowHandle());
    m_blur = std::make_unique<BlurBehindKeeper>(windowHandle());
}

OverlayPanel::~OverlayPanel() = default;

void OverlayPanel::setInputRects(const QList<QRect> &rects)
{
    m_rects = rects;
    applyInput();
}

void OverlayPanel::setGlass(const QPainterPath &shape)
{
    m_blur->set(shape);
}

void OverlayPanel::applyInput()
{
    if (m_shape) {
        m_shape->set(m_rects);
        return;
    }
    // Without input shapes the panel takes clicks everywhere or nowhere.
    if (QWindow *window = windowHandle())
        window->setFlag(Qt::WindowTransparentForInput, m_rects.isEmpty());
}

void OverlayPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
}

void OverlayPanel::showEvent(QShowEvent *event)
{
    // Every time, before the window is mapped: a window manager drops the hints of a window it withdrew.
    AllDesktops::keep(windowHandle());
    WindowGroup::leave(windowHandle());
    QWidget::showEvent(event);
}
