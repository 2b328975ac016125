#include "notebook/CardSurface.h"

#include "notebook/CardGlass.h"

#include <QList>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

QPainterPath cardShape(const QRectF &card, double radius)
{
    const double r = std::clamp(radius, 0.0, std::min(card.width(), card.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(card, r, r);
    return path;
}

QImage CardSurface::paint() const
{
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF rect = card;
    const QPainterPath shape = cardShape(rect, style.cornerRadius);

    // The card's own shadow, kept outside the shape so it never darkens the translucent surface.
    if (shadowColor.alpha() > 0 && shadowRadius > 0) {
        p.save();
        QPainterPath outside;
        outside.addRect(QRectF(QPointF(0, 0), QSizeF(size)));
        p.setClipPath(outside.subtracted(shape));
        const int steps = 6;
        for (int i = steps; i >= 1; --i) {
            const double grow = shadowRadius * i / steps;
            QColor color = shadowColor;
            color.setAlphaF(float(color.alphaF() / steps * 0.9));
            const QRectF spread = rect.adjusted(-grow, -grow, grow, grow).translated(0, shadowOffsetY);
            p.fillPath(cardShape(spread, style.cornerRadius + grow), color);
        }
        p.restore();
    }

    CardGlass glass;
    glass.shape = shape;
    glass.tint = tint;
    glass.dim = style.dim;
    glass.shadeWhite = 0;
    glass.tintStrength = style.tintStrength;
    glass.material = style.material;
    glass.dark = dark;
    glass.overBlur = overBlur;
    glass.paintBelow(p);
    glass.paintAbove(p);

    if (borderColor.alpha() > 0 && borderWidth > 0) {
        p.setPen(QPen(borderColor, borderWidth));
        p.setBrush(Qt::NoBrush);
        const double half = borderWidth / 2;
        p.drawPath(cardShape(rect.adjusted(half, half, -half, -half), style.cornerRadius - half));
    }
    return image;
}

QImage CardSurface::make() const
{
    // How far from the card's top (and bottom) edge its corners reach, with the rings of its own shadow (each ring
    // grows as much as its corners do, so they end where the card's own corners end, moved by the offset) and the
    // material's blurred shadow; past that, rows repeat.
    const int reach = int(std::ceil(std::max(0.0, style.cornerRadius)
                          + std::max(std::abs(shadowOffsetY), 2 * CardGlass::shadowRadius + CardGlass::shadowOffsetY)))
        + 2;
    const int scale = int(std::lround(ratio));
    const int below = size.height() - card.y() - card.height();
    CardSurface kept = *this;
    kept.card.setHeight(2 * reach + 1);
    kept.size.setHeight(card.y() + kept.card.height() + below);
    // A fractional scale puts the bottom rows at fractions of a pixel apart from the kept image's.
    if (size.height() <= kept.size.height() || scale < 1 || ratio != scale || card.y() < 0 || below < 0)
        return paint();

    // Main thread only, as all painting of widgets.
    static QList<std::pair<CardSurface, QImage>> cache;
    QImage source;
    for (qsizetype i = 0; i < cache.size(); ++i) {
        if (cache.at(i).first == kept) {
            source = cache.at(i).second;
            cache.move(i, 0);
            break;
        }
    }
    if (source.isNull()) {
        source = kept.paint();
        cache.prepend({ kept, source });
        if (cache.size() > 4)
            cache.removeLast();
    }

    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    if (image.width() != source.width() || image.bytesPerLine() != source.bytesPerLine())
        return paint();
    const int middle = (card.y() + reach) * scale; // the first device row of the kept card's middle row
    const int tail = source.height() - middle - scale; // device rows after that middle row
    const int height = image.height();
    const auto bytes = size_t(image.bytesPerLine());
    for (int y = 0; y < middle; ++y)
        std::memcpy(image.scanLine(y), source.constScanLine(y), bytes);
    for (int y = middle; y < height - tail; ++y)
        std::memcpy(image.scanLine(y), source.constScanLine(middle), bytes);
    for (int y = 0; y < tail; ++y)
        std::memcpy(image.scanLine(height - tail + y), source.constScanLine(source.height() - tail + y), bytes);
    return image;
}
