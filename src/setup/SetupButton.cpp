/*
 * Paints a capsule button by hand inside a margin of glowRoom on every side. sizeHint reserves
 * that margin around the label, the padding and the optional arrow. paintEvent draws, in order,
 * the glow, the gradient fill and edge highlights clipped to the capsule, a dark outer stroke, the
 * pressed tint and the label. Whether the button glows depends on the window being active, so
 * activation and enablement changes trigger a repaint.
 */
#include "setup/SetupButton.h"

#include "setup/SetupSymbols.h"

#include <QColorSpace>
#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

QColor white(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

QFont labelFont(bool small)
{
    QFont font;
    font.setPixelSize(small ? 12 : 13);
    font.setWeight(QFont::Medium);
    return font;
}

QPainterPath capsulePath(const QRectF &r)
{
    QPainterPath path;
    const double radius = std::min(r.width(), r.height()) / 2;
    path.addRoundedRect(r, radius, radius);
    return path;
}

}

SetupButton::SetupButton(const QString &title, Kind kind, bool small, QWidget *parent)
    : QAbstractButton(parent)
    , m_kind(kind)
    , m_small(small)
{
    setText(title);
    setFont(labelFont(small));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

QColor SetupButton::accent()
{
    // Converted once on first use and kept for every later call.
    static const QColor color = [] {
        QColor c = QColor::fromRgbF(118 / 255.f, 105 / 255.f, 242 / 255.f);
        // The accent is given in Display P3; the screen is taken to be sRGB.
        const QColorSpace p3(QColorSpace::DisplayP3);
        return p3.transformationToColorSpace(QColorSpace::SRgb).map(c);
    }();
    return color;
}

void SetupButton::setKind(Kind kind)
{
    if (m_kind == kind)
        return;
    m_kind = kind;
    update();
}

void SetupButton::setLeaves(bool leaves)
{
    if (m_leaves == leaves)
        return;
    m_leaves = leaves;
    // The arrow changes sizeHint, so the layout is told to measure again.
    updateGeometry();
    update();
}

QSize SetupButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Example, full size with an arrow: a 40-point label, plus 5 + 10 for the arrow, plus 2 × 18
    // padding gives 91. With glowRoom 4 the hint is 99 wide. A small button's capsule is at least
    // 44 wide.
    double width = metrics.horizontalAdvance(text());
    if (m_leaves)
        width += 5 + 10;
    width += 2 * (m_small ? 12 : 18);
    if (m_small)
        width = std::max(width, 44.0);
    const double height = metrics.height() + 2 * (m_small ? 6 : 10);
    return QSize(int(std::ceil(width)) + 2 * glowRoom, int(std::ceil(height)) + 2 * glowRoom);
}

bool SetupButton::lit() const
{
    return m_kind == Kind::primary && isActiveWindow();
}

QRectF SetupButton::capsule() const
{
    return QRectF(rect()).adjusted(glowRoom, glowRoom, -glowRoom, -glowRoom);
}

void SetupButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    // Disabled buttons paint at half opacity, so a change in enablement needs a repaint.
    if (event->type() == QEvent::EnabledChange)
        update();
}

bool SetupButton::event(QEvent *event)
{
    // Only the window itself gets ActivationChange; the widgets inside it are told through these two.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        update();
    return QAbstractButton::event(event);
}

void SetupButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half opacity applies to everything drawn below, glow included.
    p.setOpacity(isEnabled() ? 1 : 0.5);
    const QRectF r = capsule();
    const QColor accentColor = accent();

    if (lit()) {
        // A soft accent glow: rings fading outward stand in for a blurred shadow.
        for (int i = glowRoom; i >= 1; --i) {
            QColor c = accentColor;
            // Rings are drawn outermost first and each fills the whole widened capsule, so they
            // stack. Alpha runs from 0.0144 at i = 4 to 0.0576 at i = 1, darkest next to the
            // capsule.
            c.setAlphaF(float(0.6 * 0.12 * (1 - double(i) / (glowRoom + 1))));
            p.fillPath(capsulePath(r.adjusted(-i, -i, i, i)), c);
        }
    }

    p.save();
    // The clip keeps the fill and both highlight strokes inside the capsule; the dark outline
    // drawn after restore is unclipped.
    p.setClipPath(capsulePath(r));
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    auto stop = [&](double at, const QColor &base, double alpha) {
        QColor c = base;
        c.setAlphaF(float(alpha));
        fill.setColorAt(at, c);
    };
    if (lit()) {
        stop(0, accentColor, 0.7);
        stop(0.5, accentColor, 0.4);
        stop(1, accentColor, 0.6);
    } else {
        stop(0, Qt::white, 0.2);
        stop(0.5, Qt::white, 0.1);
        stop(1, Qt::white, 0.2);
    }
    p.fillPath(capsulePath(r.adjusted(0, 0, 0, -1)), fill);

    QLinearGradient topLight(r.topLeft(), r.bottomLeft());
    topLight.setColorAt(0, white(0.2));
    topLight.setColorAt(1, white(0));
    p.strokePath(capsulePath(r.adjusted(0.5, 1, 0.5, 0)), QPen(QBrush(topLight), 1));
    QLinearGradient bottomLight(r.bottomLeft(), r.topLeft());
    bottomLight.setColorAt(0, white(0.1));
    bottomLight.setColorAt(1, white(0));
    p.strokePath(capsulePath(r.adjusted(-0.5, 0, 0.5, -1.5)), QPen(QBrush(bottomLight), 1));
    p.restore();
    p.strokePath(capsulePath(r.adjusted(-0.5, -1.5, 0.5, -0.5)), QPen(QColor::fromRgbF(0, 0, 0, 0.2f), 1));

    // Pressing lays a faint white veil over the whole capsule.
    if (isDown())
        p.fillPath(capsulePath(r), white(0.1));

    // The label, raised by a point.
    const QRectF label = r.adjusted(0, -1, 0, -1);
    p.setPen(Qt::white);
    p.setFont(font());
    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(text());
    const double total = textWidth + (m_leaves ? 5 + 10 : 0);
    // Label and arrow are centred as one unit; the arrow sits 5 after the text in a 10 × 10 box
    // centred vertically.
    const double x = label.center().x() - total / 2;
    p.drawText(QRectF(x, label.top(), textWidth + 1, label.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (m_leaves) {
        const QRectF arrow(x + textWidth + 5, label.center().y() - 5, 10, 10);
        SetupSymbols::draw(p, QStringLiteral("arrow.up.right"), arrow, Qt::white);
    }
}
