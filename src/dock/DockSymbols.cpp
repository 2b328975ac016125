/*
 * Draws a few pictograms as paths in a unit square with y pointing down, then scales that square
 * to `size` pixels centred on the box. Any name outside the own list goes unchanged to
 * CardSymbols::paint. The stroke width grows with the weight. The size and colour checks cover
 * only the own pictograms, since unknown names return before them.
 */
#include "dock/DockSymbols.h"

#include "notebook/CardSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// Drawn in a unit square (y down) with a stroke `line` units wide.
void draw(QPainter &p, const QString &name, const QColor &color, double line)
{
    const QPen pen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // mic.fill shares the outline of mic and only adds a filled capsule under the same stroke.
    if (name == QLatin1String("mic") || name == QLatin1String("mic.fill")) {
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(0.33, 0.04, 0.34, 0.56), 0.17, 0.17);
        if (name == QLatin1String("mic.fill"))
            p.fillPath(capsule, color);
        p.strokePath(capsule, pen);
        QPainterPath cup;
        cup.moveTo(0.2, 0.42);
        cup.cubicTo(0.2, 0.86, 0.8, 0.86, 0.8, 0.42);
        p.strokePath(cup, pen);
        QPainterPath stem;
        stem.moveTo(0.5, 0.76);
        stem.lineTo(0.5, 0.94);
        stem.moveTo(0.36, 0.94);
        stem.lineTo(0.64, 0.94);
        p.strokePath(stem, pen);
    } else if (name == QLatin1String("rectangle.stack")) {
        QPainterPath front;
        front.addRoundedRect(QRectF(0.08, 0.36, 0.84, 0.56), 0.1, 0.1);
        p.strokePath(front, pen);
        QPainterPath behind;
        behind.moveTo(0.16, 0.24);
        behind.lineTo(0.84, 0.24);
        behind.moveTo(0.26, 0.1);
        behind.lineTo(0.74, 0.1);
        p.strokePath(behind, pen);
    } else if (name == QLatin1String("ellipsis")) {
        for (double x : { 0.18, 0.5, 0.82 }) {
            QPainterPath dot;
            // The dots widen with the stroke because they are filled, not stroked: at weight 400
            // the line is 0.104 units and each radius is 0.075 + 0.026 = 0.101.
            dot.addEllipse(QPointF(x, 0.5), 0.075 + line / 4, 0.075 + line / 4);
            p.fillPath(dot, color);
        }
    } else if (name == QLatin1String("rectangle.portrait.and.arrow.forward")) {
        QPainterPath door;
        door.moveTo(0.56, 0.3);
        door.lineTo(0.56, 0.1);
        door.lineTo(0.12, 0.1);
        door.lineTo(0.12, 0.9);
        door.lineTo(0.56, 0.9);
        door.lineTo(0.56, 0.7);
        p.strokePath(door, pen);
        QPainterPath arrow;
        arrow.moveTo(0.34, 0.5);
        arrow.lineTo(0.92, 0.5);
        arrow.moveTo(0.76, 0.34);
        arrow.lineTo(0.92, 0.5);
        arrow.lineTo(0.76, 0.66);
        p.strokePath(arrow, pen);
    }
}

} // namespace

namespace DockSymbols {

bool known(const QString &name)
{
    static const QStringList own { QStringLiteral("mic"), QStringLiteral("mic.fill"), QStringLiteral("rectangle.stack"),
        QStringLiteral("ellipsis"), QStringLiteral("rectangle.portrait.and.arrow.forward") };
    return own.contains(name);
}

void paint(QPainter &painter, const QString &name, const QRectF &box, double size, const QColor &color, int weight)
{
    if (!known(name)) {
        CardSymbols::paint(painter, name, box, size, color, weight);
        return;
    }
    if (!(size > 0) || !color.isValid())
        return;
    // The weight is clamped to 100 to 900 before it sets the stroke: 400 gives 0.06 + 0.044 =
    // 0.104 units, and 50 counts as 100, giving 0.071.
    const double line = 0.06 + 0.00011 * std::clamp(weight, 100, 900);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Translating before scaling puts the unit square's origin at the top left of a size-by-size
    // square centred in the box, so a box larger than size leaves an even margin on each side.
    painter.translate(box.center().x() - size / 2, box.center().y() - size / 2);
    painter.scale(size, size);
    draw(painter, name, color, line);
    painter.restore();
}

} // namespace DockSymbols
