#include "notebook/CardGlass.h"

#include "core/Theme.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <vector>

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
    // Straight to the pixels: scanLine() per pixel checks for sharing every time.
    QRgb *bits = reinterpret_cast<QRgb *>(image.bits());
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    const qsizetype step = horizontal ? 1 : stride;
    std::vector<int> source(length);
    const int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        QRgb *first = horizontal ? bits + line * stride : bits + line;
        for (int i = 0; i < length; ++i)
            source[i] = qAlpha(first[i * step]);
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? source[i] : 0;
        for (int i = 0; i < length; ++i) {
            first[i * step] = qRgba(0, 0, 0, sum / window);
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
        QColor material = dark ? QColor(38, 38, 42, 150) : QColor(236, 236, 238, 170);
        // Sharp text behind a translucent fill reads through the layers above it, however dark they are.
        if (!overBlur)
            material.setAlpha(255);
        painter.fillPath(shape, material);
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
    case A::blue:
        return { 10, 132, 255 };
    case A::purple:
        return { 191, 90, 242 };
    case A::pink:
        return { 255, 55, 95 };
    case A::red:
        return { 255, 69, 58 };
    case A::orange:
        return { 255, 159, 10 };
    case A::yellow:
        return { 255, 214, 10 };
    case A::green:
        return { 48, 209, 88 };
    case A::teal:
        return { 64, 200, 224 };
    case A::gray:
        return { 142, 142, 147 };
    case A::system:
        break;
    }
    return QGuiApplication::palette().color(QPalette::Highlight);
}
