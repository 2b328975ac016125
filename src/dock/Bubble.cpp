/*
 * Draws a rounded glass panel around a content widget, offset from the dock edge it points toward.
 * The width is fixed. The height is fixed, or taken from the content's height-for-width. The panel
 * resizes itself whenever the content's layout asks for it. resizeEvent places the content inside
 * the surface, inset by `padding`. The file also holds the small round dismiss button, the rounded
 * text button and a factory for plain-text labels in the bubble's colours.
 */
#include "dock/Bubble.h"

#include "dock/DockSymbols.h"
#include "notebook/CardGlass.h"
#include "platform/BlurBehind.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>

Bubble::Bubble(
    int width, std::optional<int> height, QWidget *content, bool dark, DockGeometry::Edge edge, QWidget *parent)
    : QWidget(parent)
    , m_width(width)
    , m_height(height)
    , m_content(content)
    , m_dark(dark)
    , m_edge(edge)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The content is reparented so it lives inside the bubble. The event filter lets the bubble
    // see the content's layout requests.
    content->setParent(this);
    content->installEventFilter(this);
    resize(sizeHint());
}

QMargins Bubble::insets(DockGeometry::Edge edge)
{
    using E = DockGeometry::Edge;
    // The side facing the dock edge gets a 12 px inset, and the other three get 20. For example,
    // the left edge gives (12, 20, 20, 20). An unknown edge falls back to the right-edge insets.
    switch (edge) {
    case E::left:
        return { 12, 20, 20, 20 };
    case E::right:
        return { 20, 20, 12, 20 };
    case E::top:
        return { 20, 12, 20, 20 };
    case E::bottom:
        return { 20, 20, 20, 12 };
    }
    return { 20, 20, 12, 20 };
}

QColor Bubble::primary(bool dark, double opacity)
{
    QColor c = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    // Alpha is the base opacity times `opacity`. For example, dark with 0.6 gives 0.92 × 0.6 =
    // 0.552.
    c.setAlphaF(float((dark ? 0.92 : 0.85) * opacity));
    return c;
}

int Bubble::contentHeight() const
{
    // A fixed height leaves the content that height minus the top and bottom padding.
    if (m_height)
        return *m_height - 2 * padding;
    const int inner = m_width - 2 * padding;
    // The content's height is found by trying, in order: the widget's own height-for-width, then
    // its layout's, then its size hint.
    if (m_content->hasHeightForWidth())
        return m_content->heightForWidth(inner);
    if (QLayout *layout = m_content->layout(); layout && layout->hasHeightForWidth())
        return layout->heightForWidth(inner);
    return m_content->sizeHint().height();
}

QSize Bubble::sizeHint() const
{
    const QMargins m = insets(m_edge);
    // For example, the left edge, width 300 and content 100 tall give 12+300+20 = 332 wide and
    // 20+100+2·padding+20 tall.
    return { m.left() + m_width + m.right(), m.top() + contentHeight() + 2 * padding + m.bottom() };
}

QRect Bubble::surface() const
{
    // The glass is drawn on this rectangle. The content sits `padding` further inside it.
    return rect().marginsRemoved(insets(m_edge));
}

QPainterPath Bubble::glassShape() const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(surface()), 22, 22);
    return shape;
}

void Bubble::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(surface().adjusted(padding, padding, -padding, -padding));
}

bool Bubble::eventFilter(QObject *watched, QEvent *event)
{
    // The content's layout changed (new text, a row more): the bubble takes its new size.
    if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        // Resizing the bubble then re-places the content through resizeEvent.
        resize(sizeHint());
    }
    return QWidget::eventFilter(watched, event);
}

void Bubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    CardGlass glass;
    glass.shape = glassShape();
    glass.dim = m_dark ? 0.92 : 0.82;
    glass.shadeWhite = m_dark ? 0.18 : 0.97;
    glass.tintStrength = 0.22;
    glass.material = QStringLiteral("glass");
    glass.dark = m_dark;
    // Whether the glass is painted over a blurred backdrop depends on BlurBehind::offered().
    glass.overBlur = BlurBehind::offered();
    glass.paintBelow(p);
    glass.paintAbove(p);
}

DismissButton::DismissButton(bool dark, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_dark(dark)
{
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Dismiss"));
    setAccessibleName(QStringLiteral("Dismiss"));
    setFixedSize(22, 22);
    // The callback is copied into the lambda, so it outlives the caller's copy.
    connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

void DismissButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The fill darkens from 0.12 to 0.2 while the button is held down.
    p.setBrush(Bubble::primary(m_dark, isDown() ? 0.2 : 0.12));
    p.drawEllipse(QRectF(rect()));
    DockSymbols::paint(p, QStringLiteral("xmark"), QRectF(rect()), 10, Bubble::primary(m_dark, 0.8), 700);
}

BubbleButton::BubbleButton(const QString &title, bool dark, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_dark(dark)
{
    setText(title);
    setFocusPolicy(Qt::NoFocus);
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

QSize BubbleButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Text width plus 10 px on each side, and text height plus 4 px above and below.
    return { metrics.horizontalAdvance(text()) + 20, metrics.height() + 8 };
}

void BubbleButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A disabled button multiplies both its fill and its text by 0.4, so it fades as a whole.
    const double fade = isEnabled() ? 1.0 : 0.4;
    p.setPen(Qt::NoPen);
    p.setBrush(Bubble::primary(m_dark, (isDown() ? 0.22 : 0.12) * fade));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setPen(Bubble::primary(m_dark, fade));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

QLabel *Bubble::label(
    const QString &text, int pixelSize, QFont::Weight weight, const QColor &color, Wrap wrap, QWidget *parent)
{
    auto *l = new QLabel(parent);
    // Plain text, so markup-like characters in a transcript or message are shown literally.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setWordWrap(wrap == Wrap::yes);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}
