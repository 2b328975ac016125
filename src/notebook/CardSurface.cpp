#include "notebook/CardSurface.h"

#include "core/IsoTime.h"
#include "core/Theme.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QWidgetItem>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Reach of the blurred shadow beyond the shape on each side.
constexpr double shadowMargin = 2 * CardGlass::shadowRadius;

QColor grey(double level, double opacity)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(std::clamp(opacity, 0.0, 1.0)));
}

// One pass of a box blur over the alpha channel, along rows (horizontal) or columns.
void boxBlurAlpha(QImage &image, int radius, bool horizontal)
{
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    std::vector<int> source(length);
    const int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> QRgb & {
            const int x = horizontal ? i : line;
            const int y = horizontal ? line : i;
            return reinterpret_cast<QRgb *>(image.scanLine(y))[x];
        };
        for (int i = 0; i < length; ++i)
            source[i] = qAlpha(pixel(i));
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? source[i] : 0;
        for (int i = 0; i < length; ++i) {
            const int a = sum / window;
            pixel(i) = qRgba(0, 0, 0, a);
            const int out = i - radius;
            const int in = i + radius + 1;
            sum -= (out >= 0) ? source[out] : 0;
            sum += (in < length) ? source[in] : 0;
        }
    }
}

QByteArray shapeKey(const QPainterPath &shape)
{
    QByteArray key;
    key.reserve(shape.elementCount() * 20);
    for (int i = 0; i < shape.elementCount(); ++i) {
        const QPainterPath::Element e = shape.elementAt(i);
        key += QByteArray::number(int(e.type)) + ':' + QByteArray::number(e.x, 'f', 2) + ','
            + QByteArray::number(e.y, 'f', 2) + ';';
    }
    return key;
}

} // namespace

QMarginsF CardGlass::shadowMargins() const
{
    if (isSolid())
        return {};
    return { shadowMargin, shadowMargin, shadowMargin, shadowMargin + shadowOffsetY };
}

QImage CardGlass::shadowImage(const QPainterPath &shape)
{
    // A real blur every second for every card is too costly; the shadow only changes with the shape.
    static QHash<QByteArray, QImage> cache;
    const QByteArray key = shapeKey(shape);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;

    const QRectF bounds = shape.boundingRect();
    const QSize size(int(std::ceil(bounds.width() + 2 * shadowMargin)),
        int(std::ceil(bounds.height() + 2 * shadowMargin + shadowOffsetY)));
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(shadowMargin - bounds.left(), shadowMargin + shadowOffsetY - bounds.top());
        p.fillPath(shape, QColor(0, 0, 0, int(255 * shadowOpacity)));
    }
    // Three box passes come close to a Gaussian of the shadow's radius.
    const int box = int(std::lround(shadowRadius / 2));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurAlpha(image, box, true);
        boxBlurAlpha(image, box, false);
    }
    {
        // The surface may be translucent: keep the shadow from darkening it from below.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.translate(shadowMargin - bounds.left(), shadowMargin - bounds.top());
        p.fillPath(shape, Qt::black);
    }
    if (cache.size() > 64)
        cache.clear();
    cache.insert(key, image);
    return image;
}

void CardGlass::paintBelow(QPainter &painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (isSolid()) {
        painter.fillPath(shape, grey(0.14, 1));
    } else {
        const QRectF bounds = shape.boundingRect();
        painter.drawImage(bounds.topLeft() - QPointF(shadowMargin, shadowMargin), shadowImage(shape));
        // Stands in for the behind-window blur: a translucent fill of the material's tone.
        painter.fillPath(shape, dark ? QColor(38, 38, 42, 150) : QColor(236, 236, 238, 170));
    }
    painter.fillPath(shape, grey(shadeWhite, dim));
    if (tint) {
        QColor layer = *tint;
        layer.setAlphaF(float(std::clamp(layer.alphaF() * tintStrength, 0.0, 1.0)));
        painter.fillPath(shape, layer);
    }
    painter.restore();
}

void CardGlass::paintAbove(QPainter &painter) const
{
    if (isSolid())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A 2-pixel line clipped to the shape leaves exactly 1 pixel along the inside of the edge.
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(dark ? Theme::glassEdge : QColor(0, 0, 0, 26), 2));
    painter.drawPath(shape);
    painter.restore();
}

QColor cardAccentColor(CardStyleValues::AccentColor accent)
{
    using A = CardStyleValues::AccentColor;
    switch (accent) {
    case A::Blue:
        return { 10, 132, 255 };
    case A::Purple:
        return { 191, 90, 242 };
    case A::Pink:
        return { 255, 55, 95 };
    case A::Red:
        return { 255, 69, 58 };
    case A::Orange:
        return { 255, 159, 10 };
    case A::Yellow:
        return { 255, 214, 10 };
    case A::Green:
        return { 48, 209, 88 };
    case A::Teal:
        return { 64, 200, 224 };
    case A::Gray:
        return { 142, 142, 147 };
    case A::System:
        break;
    }
    return QGuiApplication::palette().color(QPalette::Highlight);
}

// CardButton

namespace {
QFont cardButtonFont()
{
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}
constexpr int buttonPadX = 9;
constexpr int buttonPadY = 4;
} // namespace

CardButton::CardButton(const QString &title, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_action(std::move(action))
{
    setText(title);
    setFont(cardButtonFont());
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

QSize CardButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(text()) + 2 * buttonPadX, metrics.height() + 2 * buttonPadY };
}

void CardButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::border, 1));
    p.setBrush(Theme::bg2);
    p.drawRoundedRect(box, 6, 6);
    p.setPen(Theme::text);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// WrapRow

QList<WrapRow::Row> WrapRow::arrange(const QList<QSizeF> &sizes, double spacing, double width)
{
    QList<Row> rows { Row {} };
    for (int i = 0; i < sizes.size(); ++i) {
        const QSizeF size = sizes[i];
        Row *row = &rows.last();
        if (!row->items.isEmpty() && row->width + spacing + size.width() > width) {
            rows.append(Row { {}, row->y + row->height + spacing, 0, 0 });
            row = &rows.last();
        }
        if (!row->items.isEmpty())
            row->width += spacing;
        row->width += size.width();
        row->height = std::max(row->height, size.height());
        row->items.append(i);
    }
    rows.removeIf([](const Row &row) { return row.items.isEmpty(); });
    return rows;
}

QSizeF WrapRow::fit(const QList<QSizeF> &sizes, double spacing, std::optional<double> width)
{
    const QList<Row> rows = arrange(sizes, spacing, width.value_or(std::numeric_limits<double>::infinity()));
    const double height = rows.isEmpty() ? 0 : rows.last().y + rows.last().height;
    double widest = 0;
    for (const Row &row : rows)
        widest = std::max(widest, row.width);
    return { width.value_or(widest), height };
}

WrapRow::WrapRow(double spacing, QWidget *parent)
    : QLayout(parent)
    , m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapRow::~WrapRow()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapRow::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *WrapRow::itemAt(int index) const
{
    return (index >= 0 && index < m_items.size()) ? m_items[index] : nullptr;
}

QLayoutItem *WrapRow::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QList<QSizeF> WrapRow::idealSizes() const
{
    QList<QSizeF> sizes;
    sizes.reserve(m_items.size());
    for (QLayoutItem *item : m_items)
        sizes.append(item->isEmpty() ? QSizeF() : QSizeF(item->sizeHint()));
    return sizes;
}

int WrapRow::heightForWidth(int width) const
{
    return int(std::ceil(fit(idealSizes(), m_gap, width).height()));
}

QSize WrapRow::sizeHint() const
{
    const QSizeF size = fit(idealSizes(), m_gap, std::nullopt);
    return { int(std::ceil(size.width())), int(std::ceil(size.height())) };
}

QSize WrapRow::minimumSize() const
{
    // Wider items overflow rather than shrink, so the narrowest useful width is any width at all.
    return { 0, 0 };
}

void WrapRow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QList<QSizeF> sizes = idealSizes();
    for (const Row &row : arrange(sizes, m_gap, rect.width())) {
        double x = rect.left();
        for (int index : row.items) {
            const QSizeF size = sizes[index];
            m_items[index]->setGeometry(
                QRect(QPoint(int(std::lround(x)), int(std::lround(rect.top() + row.y))), size.toSize()));
            x += size.width() + m_gap;
        }
    }
}

// WorkingDots

WorkingDots::WorkingDots(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void WorkingDots::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    updateTimer();
    update();
}

void WorkingDots::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void WorkingDots::setDotSize(double size)
{
    if (m_size == size)
        return;
    m_size = size;
    updateGeometry();
    update();
}

double WorkingDots::opacity(int index, double t, bool active)
{
    if (!active)
        return 0.3;
    return 0.35 + 0.65 * std::max(0.0, std::sin(4 * t - 0.9 * index));
}

double WorkingDots::referenceTime(double secondsSince1970)
{
    constexpr double referenceDate = 978307200; // 2001-01-01T00:00:00Z
    return secondsSince1970 - referenceDate;
}

QSize WorkingDots::sizeHint() const
{
    return { int(std::ceil(m_size * 4.5)), int(std::ceil(m_size)) };
}

void WorkingDots::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double t = referenceTime(IsoTime::now());
    const double rowWidth = m_size * 4.5;
    const double left = (width() - rowWidth) / 2;
    const double top = (height() - m_size) / 2;
    for (int i = 0; i < 3; ++i) {
        QColor dot = m_color;
        dot.setAlphaF(float(m_color.alphaF() * opacity(i, t, m_active)));
        p.setBrush(dot);
        p.drawEllipse(QRectF(left + i * m_size * 1.75, top, m_size, m_size));
    }
}

void WorkingDots::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void WorkingDots::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void WorkingDots::updateTimer()
{
    const bool run = m_active && isVisible();
    if (run && !m_timer.isActive())
        m_timer.start();
    else if (!run && m_timer.isActive())
        m_timer.stop();
}
