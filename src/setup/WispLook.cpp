/*
 * Paints the mark in layers and moves it along a slow vertical float. drawAt lays down the blurred
 * shadow and glow, then the back pane offset by 160 design units, then the front pane's shadow,
 * then the front pane, all placed by transform(). With a cache, draw uses placement() to split the
 * float's offset into whole device pixels and a quarter-pixel phase. It paints each phase once, at
 * rest plus its fraction, and afterwards only blits that picture shifted. framesUntilMoved uses
 * the same placement to tell how many frames stay unchanged.
 */
#include "setup/WispLook.h"

#include "core/Theme.h"
#include "setup/GlassPanes.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// The mark's clock counts from 1 January 2001.
constexpr double referenceDate = 978307200;

QColor withAlpha(QColor color, double factor)
{
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

struct Colors
{
    QColor glow, core, back;
};

}

QPointF WispLook::centre(QSizeF size, double now) const
{
    const double t = now - referenceDate;
    // sin(2t) repeats every π seconds, and the offset stays within ±4·scale points.
    return { size.width() / 2, size.height() / 2 + 4 * scale * std::sin(2 * t) };
}

QTransform WispLook::transform(QPointF centre) const
{
    const double k = 42 * scale / 533;
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.scale(k, k);
    // Applied last to first: the design point (1023/2, 1005/2) is scaled by k = 42·scale/533 and
    // then moved onto the centre.
    t.translate(-1023.0 / 2, -1005.0 / 2);
    return t;
}

namespace {

QImage canvasImage(QSizeF size, double dpr)
{
    // Rounded up so the whole logical size is covered in device pixels; for example, 100.5 points
    // at ratio 2 gives 201.
    QImage image(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))),
        QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

// The blurred layers below the back pane: shadow disk and both glows, then the back pane's shadow.
void drawUnder(const WispLook &look, QPainter &painter, QPointF c, const Colors &colors, bool tinted)
{
    const double s = look.scale;
    const QTransform t = look.transform(c);
    {
        QImage layer = GlassPanes::layerFor(painter);
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(painter.transform());
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Qt::black, 0.22));
        p.drawEllipse(c, 26 * s, 26 * s);
        p.end();
        GlassPanes::drawBlurred(painter, std::move(layer), 10 * s);
    }
    // An alarmed mark glows stronger, so the red reads from afar.
    const double glowFactor = tinted ? 1.6 : 1.0;
    QImage glow = GlassPanes::layerFor(painter);
    {
        QPainter p(&glow);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(painter.transform());
        // The back pane (offset 160) goes first and then the front, both into one layer, so a
        // single blur covers them.
        for (const double offset : { 160.0, 0.0 }) {
            const QPainterPath b = QTransform(t).translate(offset, offset).map(GlassPanes::body());
            // For a tinted mark the fill alpha becomes 0.28 · 1.6 = 0.448 and the stroke alpha
            // 0.576 of the glow colour's own.
            p.fillPath(b, withAlpha(colors.glow, 0.28 * glowFactor));
            p.strokePath(b, QPen(withAlpha(colors.glow, 0.36 * glowFactor), 3 * s));
        }
    }
    GlassPanes::drawBlurred(painter, std::move(glow), 7 * s);
    GlassPanes::shadow(painter, QTransform(t).translate(160, 160), 0.5);
}

void drawPane(const WispLook &look, QPainter &painter, QPointF c, double offset, double weight, const QColor &line,
    const std::optional<QColor> &tint)
{
    const double s = look.scale;
    const QTransform tp = QTransform(look.transform(c)).translate(offset, offset);
    GlassPanes::pane(painter, tp, tint, weight, withAlpha(Theme::orbRim, 0.85), 0);
    const QPainterPath b = tp.map(GlassPanes::body());
    QPen pen(withAlpha(Theme::orbRim, 0.95), 3.2 * s, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The wide rim stroke goes first and the thinner line colour over it, so the rim shows as a
    // border on both sides of the line.
    painter.strokePath(b, pen);
    pen.setColor(withAlpha(line, 0.95));
    pen.setWidthF(1.4 * s);
    painter.strokePath(b, pen);
    painter.restore();
}

}

void WispLook::drawAt(QPainter &painter, QPointF c) const
{
    const Colors colors = hushed ? Colors { Theme::hushGlow, Theme::hushCore, Theme::hushBack }
                                 : Colors { Theme::orbGlow, Theme::orbCore, Theme::orbBack };
    const bool alarmed = mode == OrbMode::error || attention;
    const std::optional<QColor> tint = alarmed ? std::optional<QColor>(Theme::escalationRed) : std::nullopt;
    painter.save();
    // The fade multiplies the painter's current opacity and is undone by the restore below.
    if (mode == OrbMode::idle)
        painter.setOpacity(painter.opacity() * 0.7);
    drawUnder(*this, painter, c, colors, alarmed);
    drawPane(*this, painter, c, 160, 0.55, colors.back, tint);
    // This sits between the panes so that the front pane's shadow falls on the back pane and the
    // front pane then covers it.
    GlassPanes::shadow(painter, transform(c), 0.5);
    drawPane(*this, painter, c, 0, 1.0, colors.core, tint);
    painter.restore();
}

WispLook::Placement WispLook::placement(QSizeF size, double now, double dpr) const
{
    const double shift = (centre(size, now).y() - size.height() / 2) * dpr;
    Placement placed { int(std::floor(shift)), 0 };
    // The shift is counted in quarters of a device pixel: a shift of 2.6 gives whole 2 and phase
    // lround(2.4) = 2, and −0.3 gives whole −1 and phase lround(2.8) = 3.
    placed.phase = int(std::lround((shift - placed.whole) * Cache::phaseCount));
    // A fraction that rounds up to a full pixel, such as 2.9 (lround(3.6) = 4), becomes the next
    // whole pixel at phase 0.
    if (placed.phase == Cache::phaseCount) {
        placed.phase = 0;
        ++placed.whole;
    }
    return placed;
}

int WispLook::framesUntilMoved(QSizeF size, double now, double dpr, double frame, int most) const
{
    const Placement from = placement(size, now, dpr);
    int frames = 1;
    // The count starts at 1, so the result is at least 1 even when most is smaller.
    while (frames < most && placement(size, now + frames * frame, dpr) == from)
        ++frames;
    return frames;
}

void WispLook::draw(QPainter &painter, QSizeF size, double now, Cache *cache) const
{
    if (!cache) {
        drawAt(painter, centre(size, now));
        return;
    }
    // The mark only floats up and down, so a frame is one finished picture moved by whole device pixels: four
    // pictures, a quarter pixel apart, are drawn once per size and pixel ratio and only composed afterwards.
    const double dpr = painter.device()->devicePixelRatioF();
    if (cache->size != size || cache->dpr != dpr) {
        cache->size = size;
        cache->dpr = dpr;
        // A fresh cache has dpr 0, so its first draw comes through here and starts with empty
        // phases.
        cache->phases = {};
    }
    const QPointF rest(size.width() / 2, size.height() / 2);
    const auto [whole, phase] = placement(size, now, dpr);
    QImage &picture = cache->phases[size_t(phase)];
    if (picture.isNull()) {
        picture = canvasImage(size, dpr);
        QPainter p(&picture);
        if (cache->background.isValid())
            p.fillRect(QRectF(QPointF(), size), cache->background);
        // The phase offset is measured in device pixels, so it is divided by dpr into points; the
        // float itself comes from the whole-pixel move below.
        drawAt(p, rest + QPointF(0, double(phase) / Cache::phaseCount / dpr));
    }
    const double top = whole / dpr;
    painter.drawImage(QPointF(0, top), picture);
    // The strip the picture moved away from.
    if (cache->background.isValid() && whole != 0) {
        // When whole > 0 the picture moves down and uncovers a strip of height top at the top;
        // when whole < 0 it uncovers a strip of height −top at the bottom.
        const QRectF strip
            = whole > 0 ? QRectF(0, 0, size.width(), top) : QRectF(0, size.height() + top, size.width(), -top);
        painter.fillRect(strip, cache->background);
    }
}
