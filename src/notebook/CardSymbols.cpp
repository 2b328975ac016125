/*
 * Draws a fixed set of named pictograms from Qt painter paths in a unit square, so no icon font is
 * needed. drawings() builds a static table once, mapping each name to a drawing function. Each
 * function gets a Pen holding the painter, colour and stroke width, and strokes or fills paths
 * built by small helpers or by shape builders that an outline variant and its ".fill" variant
 * share. paint() picks the named entry, or "sparkles" for an unknown name, maps the unit square
 * onto a size-by-size square centred in the box, derives the stroke width from the weight and
 * restores the painter afterwards. known() and names() read the same table, so any name added
 * there is at once paintable, known and listed.
 */
#include "notebook/CardSymbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

// A symbol is drawn in a unit square (0..1 both ways, y down); `line` is the stroke width in those units.
struct Pen
{
    // A reference to the caller's painter: a Pen must not outlive it, which is why paint() builds
    // one as a temporary for a single draw call.
    QPainter &p;
    QColor color;
    // Because paint() scales the painter by the symbol size before drawing, a width of 0.115 here
    // comes out as 0.115 × size pixels.
    double line;

    void stroke(const QPainterPath &path) const
    {
        // Round caps and joins soften line ends and corners such as the checkmark's bend, and they
        // give the exclamation mark's tiny dot its round shape.
        QPen pen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.strokePath(path, pen);
    }
    void fill(const QPainterPath &path) const { p.fillPath(path, color); }
    // A filled shape keeps the stroke's rounded edge, so it matches its outlined twin's size.
    void solid(const QPainterPath &path) const
    {
        // Filling first and then stroking adds half a line width around the filled area, so a
        // solid shape has the same outer edge as its stroked twin.
        fill(path);
        stroke(path);
    }
    // The outline of a stroked path, to cut it out of a filled shape.
    QPainterPath outline(const QPainterPath &path, double width) const
    {
        // Returns the area a stroke of `width` would cover. The filled variants subtract it to
        // knock a mark out of a solid shape, and `width` is independent of `line`.
        QPainterPathStroker stroker;
        stroker.setWidth(width);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        return stroker.createStroke(path);
    }
};

// Builds an open polyline: the first point starts the path and each later point adds a segment. An
// empty list gives an empty path, and a single point gives a bare moveTo.
QPainterPath line(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF &pt : points) {
        if (first)
            path.moveTo(pt);
        else
            path.lineTo(pt);
        first = false;
    }
    return path;
}

// Closing the subpath joins the last point back to the first, so that corner gets a round join
// instead of two caps.
QPainterPath closed(std::initializer_list<QPointF> points)
{
    QPainterPath path = line(points);
    path.closeSubpath();
    return path;
}

QPainterPath circle(QPointF centre, double r)
{
    QPainterPath path;
    path.addEllipse(centre, r, r);
    return path;
}

QPainterPath rounded(QRectF rect, double r)
{
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    return path;
}

// A four-pointed sparkle with concave sides.
QPainterPath sparkle(QPointF c, double r)
{
    QPainterPath path;
    // The control points sit only k from the centre on each diagonal, so every side bows far
    // inward. With r = 0.36, k is about 0.065.
    const double k = 0.18 * r;
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c.x() + k, c.y() - k, c.x() + r, c.y());
    path.quadTo(c.x() + k, c.y() + k, c.x(), c.y() + r);
    path.quadTo(c.x() - k, c.y() + k, c.x() - r, c.y());
    path.quadTo(c.x() - k, c.y() - k, c.x(), c.y() - r);
    path.closeSubpath();
    return path;
}

QPainterPath star(QPointF c, double outer, double inner)
{
    QPainterPath path;
    // The ten vertices alternate between outer (even i) and inner radius. The angle starts at
    // −π/2, which points straight up because y grows downward, and steps by π/5. For star({0.5,
    // 0.54}, 0.46, 0.2), the first point is (0.5, 0.08).
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2) ? inner : outer;
        const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

QPainterPath triangle()
{
    QPainterPath path;
    path.moveTo(0.5, 0.1);
    path.lineTo(0.93, 0.86);
    path.lineTo(0.07, 0.86);
    path.closeSubpath();
    return path;
}

QPainterPath exclamation()
{
    QPainterPath path = line({ { 0.5, 0.38 }, { 0.5, 0.6 } });
    // The dot is an ellipse of radius 0.01 that only the stroke makes visible. In the filled
    // variant, its 0.1-wide outline cuts a round hole.
    path.addEllipse(QPointF(0.5, 0.73), 0.01, 0.01);
    return path;
}

QPainterPath pinShape()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0.3, 0.06, 0.4, 0.14), 0.05, 0.05);
    path.addRect(QRectF(0.38, 0.2, 0.24, 0.24));
    path.addRoundedRect(QRectF(0.2, 0.44, 0.6, 0.12), 0.05, 0.05);
    // The head, neck and base only touch edge to edge. simplified() merges them into one outline,
    // so stroking draws no lines across the joins.
    return path.simplified();
}

// A hand giving a thumbs-up: cuff at the left, palm with the fingers, thumb rising from its top.
QPainterPath thumbShape()
{
    // The palm and the cuff are two separate subpaths in one path. They do not overlap, since the
    // cuff ends at x 0.27 and the palm starts at 0.34.
    QPainterPath palm;
    palm.moveTo(0.34, 0.44);
    palm.lineTo(0.46, 0.2);
    palm.quadTo(0.5, 0.08, 0.58, 0.12);
    palm.quadTo(0.64, 0.16, 0.6, 0.3);
    palm.lineTo(0.56, 0.42);
    palm.lineTo(0.82, 0.42);
    palm.quadTo(0.92, 0.44, 0.88, 0.56);
    palm.lineTo(0.8, 0.84);
    palm.quadTo(0.77, 0.9, 0.7, 0.9);
    palm.lineTo(0.34, 0.9);
    palm.closeSubpath();
    palm.addRoundedRect(QRectF(0.1, 0.44, 0.17, 0.46), 0.04, 0.04);
    return palm;
}

using Draw = std::function<void(const Pen &)>;

// The table is built on the first call by the initializer of a function-local static, and every
// later call returns the same instance.
const QHash<QString, Draw> &drawings()
{
    static const QHash<QString, Draw> table = [] {
        QHash<QString, Draw> t;
        t.insert(QStringLiteral("xmark"), [](const Pen &p) {
            p.stroke(line({ { 0.22, 0.22 }, { 0.78, 0.78 } }));
            p.stroke(line({ { 0.78, 0.22 }, { 0.22, 0.78 } }));
        });
        t.insert(QStringLiteral("checkmark"), [](const Pen &p) {
            p.stroke(line({ { 0.16, 0.54 }, { 0.4, 0.78 }, { 0.86, 0.24 } }));
        });
        t.insert(QStringLiteral("circle"), [](const Pen &p) { p.stroke(circle({ 0.5, 0.5 }, 0.42)); });
        t.insert(QStringLiteral("checkmark.circle.fill"), [](const Pen &p) {
            const QPainterPath check = line({ { 0.3, 0.52 }, { 0.45, 0.66 }, { 0.7, 0.36 } });
            // The disc's radius is 0.46 rather than the outline circle's 0.42 because a fill has
            // no stroke to widen it. The check is cut out, so whatever lies beneath shows through.
            p.fill(circle({ 0.5, 0.5 }, 0.46).subtracted(p.outline(check, 0.1)));
        });
        t.insert(QStringLiteral("exclamationmark.triangle"), [](const Pen &p) {
            p.stroke(triangle());
            p.stroke(exclamation());
        });
        t.insert(QStringLiteral("exclamationmark.triangle.fill"), [](const Pen &p) {
            // The stroke's outline is united with the triangle itself, giving the same outer edge
            // as the stroked variant. simplified() merges the union before the exclamation mark is
            // subtracted.
            QPainterPath shape = p.outline(triangle(), p.line);
            shape.addPath(triangle());
            p.fill(shape.simplified().subtracted(p.outline(exclamation(), 0.1)));
        });
        t.insert(QStringLiteral("pin"), [](const Pen &p) {
            p.stroke(pinShape());
            // Both pin variants stroke the needle from the base's bottom edge at y 0.56 downward.
            p.stroke(line({ { 0.5, 0.56 }, { 0.5, 0.95 } }));
        });
        t.insert(QStringLiteral("pin.fill"), [](const Pen &p) {
            p.solid(pinShape());
            p.stroke(line({ { 0.5, 0.56 }, { 0.5, 0.95 } }));
        });
        t.insert(QStringLiteral("hand.thumbsup"), [](const Pen &p) { p.stroke(thumbShape()); });
        t.insert(QStringLiteral("hand.thumbsup.fill"), [](const Pen &p) { p.solid(thumbShape()); });
        // This transform maps y to 1 − y and leaves x alone. For example, the thumb's tip at y
        // 0.12 lands at 0.88, so the hand points down inside the same unit square.
        auto down = [](const QPainterPath &path) { return QTransform(1, 0, 0, -1, 0, 1).map(path); };
        t.insert(QStringLiteral("hand.thumbsdown"), [down](const Pen &p) { p.stroke(down(thumbShape())); });
        t.insert(QStringLiteral("hand.thumbsdown.fill"), [down](const Pen &p) { p.solid(down(thumbShape())); });
        t.insert(QStringLiteral("doc.on.doc"), [](const Pen &p) {
            // The back sheet is an open polyline that stops at x 0.22 and y 0.2, short of the
            // front sheet's 0.32 and 0.26, so no line shows behind the front page.
            p.stroke(line({ { 0.22, 0.7 }, { 0.14, 0.7 }, { 0.14, 0.08 }, { 0.6, 0.08 }, { 0.6, 0.2 } }));
            p.stroke(rounded(QRectF(0.32, 0.26, 0.54, 0.66), 0.06));
        });
        t.insert(QStringLiteral("envelope"), [](const Pen &p) {
            p.stroke(rounded(QRectF(0.08, 0.2, 0.84, 0.6), 0.08));
            p.stroke(line({ { 0.12, 0.26 }, { 0.5, 0.56 }, { 0.88, 0.26 } }));
        });
        t.insert(QStringLiteral("arrow.up.right"), [](const Pen &p) {
            p.stroke(line({ { 0.24, 0.76 }, { 0.76, 0.24 } }));
            p.stroke(line({ { 0.34, 0.24 }, { 0.76, 0.24 }, { 0.76, 0.66 } }));
        });
        // The bolt path is built once with the table and copied into both lambdas.
        const QPainterPath bolt
            = closed({ { 0.6, 0.04 }, { 0.18, 0.56 }, { 0.47, 0.56 }, { 0.4, 0.96 }, { 0.82, 0.42 }, { 0.53, 0.42 } });
        t.insert(QStringLiteral("bolt.fill"), [bolt](const Pen &p) { p.solid(bolt); });
        t.insert(QStringLiteral("bolt"), [bolt](const Pen &p) { p.stroke(bolt); });
        t.insert(QStringLiteral("square.and.arrow.up"), [](const Pen &p) {
            // The box outline leaves an opening at the top between x 0.36 and 0.64, where the
            // arrow's shaft passes through.
            p.stroke(line({ { 0.36, 0.4 }, { 0.2, 0.4 }, { 0.2, 0.92 }, { 0.8, 0.92 }, { 0.8, 0.4 }, { 0.64, 0.4 } }));
            p.stroke(line({ { 0.5, 0.06 }, { 0.5, 0.62 } }));
            p.stroke(line({ { 0.33, 0.22 }, { 0.5, 0.06 }, { 0.67, 0.22 } }));
        });
        t.insert(QStringLiteral("arrow.triangle.branch"), [](const Pen &p) {
            p.stroke(line({ { 0.5, 0.94 }, { 0.5, 0.56 }, { 0.22, 0.2 } }));
            p.stroke(line({ { 0.5, 0.56 }, { 0.78, 0.2 } }));
            p.stroke(line({ { 0.14, 0.34 }, { 0.18, 0.14 }, { 0.38, 0.14 } }));
            p.stroke(line({ { 0.62, 0.14 }, { 0.82, 0.14 }, { 0.86, 0.34 } }));
        });
        t.insert(QStringLiteral("list.bullet.clipboard"), [](const Pen &p) {
            p.stroke(rounded(QRectF(0.16, 0.12, 0.68, 0.82), 0.1));
            p.fill(rounded(QRectF(0.34, 0.04, 0.32, 0.16), 0.05));
            // Each row has a filled dot at x 0.34 and a stroked line from x 0.46 to 0.68.
            for (const double y : { 0.42, 0.6, 0.78 }) {
                p.fill(circle({ 0.34, y }, 0.045));
                p.stroke(line({ { 0.46, y }, { 0.68, y } }));
            }
        });
        t.insert(QStringLiteral("folder"), [](const Pen &p) {
            p.stroke(closed(
                { { 0.08, 0.22 }, { 0.38, 0.22 }, { 0.46, 0.32 }, { 0.92, 0.32 }, { 0.92, 0.84 }, { 0.08, 0.84 } }));
            p.stroke(line({ { 0.08, 0.42 }, { 0.92, 0.42 } }));
        });
        t.insert(QStringLiteral("checklist"), [](const Pen &p) {
            for (const double y : { 0.22, 0.5, 0.78 }) {
                // Each tick dips 0.07 below the row, then rises to 0.08 above it, and its line
                // starts at x 0.42.
                p.stroke(line({ { 0.08, y }, { 0.15, y + 0.07 }, { 0.28, y - 0.08 } }));
                p.stroke(line({ { 0.42, y }, { 0.92, y } }));
            }
        });
        t.insert(QStringLiteral("chevron.right"), [](const Pen &p) {
            p.stroke(line({ { 0.36, 0.14 }, { 0.68, 0.5 }, { 0.36, 0.86 } }));
        });
        t.insert(QStringLiteral("command"), [](const Pen &p) {
            QPainterPath path;
            // The centre square spans a..b. The four loops of radius r are centred diagonally
            // outside its corners, for example at (a − r, a − r) = (0.22, 0.22).
            const double a = 0.36, b = 0.64, r = 0.14;
            path.addRect(QRectF(a, a, b - a, b - a));
            path.addEllipse(QPointF(a - r, a - r), r, r);
            path.addEllipse(QPointF(b + r, a - r), r, r);
            path.addEllipse(QPointF(a - r, b + r), r, r);
            path.addEllipse(QPointF(b + r, b + r), r, r);
            p.stroke(path);
        });
        t.insert(QStringLiteral("return"), [](const Pen &p) {
            p.stroke(line({ { 0.84, 0.2 }, { 0.84, 0.62 }, { 0.18, 0.62 } }));
            p.stroke(line({ { 0.36, 0.44 }, { 0.18, 0.62 }, { 0.36, 0.8 } }));
        });
        t.insert(QStringLiteral("sparkles"), [](const Pen &p) {
            // This is also the drawing paint() uses for any unknown name.
            p.fill(sparkle({ 0.4, 0.58 }, 0.36));
            p.fill(sparkle({ 0.78, 0.2 }, 0.16));
            p.fill(sparkle({ 0.82, 0.8 }, 0.11));
        });
        t.insert(QStringLiteral("lightbulb"), [](const Pen &p) {
            QPainterPath bulb;
            bulb.moveTo(0.38, 0.72);
            bulb.cubicTo(0.38, 0.56, 0.2, 0.5, 0.2, 0.34);
            bulb.cubicTo(0.2, 0.16, 0.34, 0.05, 0.5, 0.05);
            bulb.cubicTo(0.66, 0.05, 0.8, 0.16, 0.8, 0.34);
            bulb.cubicTo(0.8, 0.5, 0.62, 0.56, 0.62, 0.72);
            bulb.closeSubpath();
            p.stroke(bulb);
            p.stroke(line({ { 0.4, 0.84 }, { 0.6, 0.84 } }));
            p.stroke(line({ { 0.43, 0.95 }, { 0.57, 0.95 } }));
        });
        t.insert(QStringLiteral("info.circle"), [](const Pen &p) {
            p.stroke(circle({ 0.5, 0.5 }, 0.42));
            p.fill(circle({ 0.5, 0.3 }, 0.06));
            p.stroke(line({ { 0.5, 0.46 }, { 0.5, 0.74 } }));
        });
        t.insert(QStringLiteral("text.bubble"), [](const Pen &p) {
            QPainterPath bubble;
            bubble.addRoundedRect(QRectF(0.06, 0.1, 0.88, 0.62), 0.14, 0.14);
            bubble.moveTo(0.26, 0.72);
            bubble.lineTo(0.22, 0.92);
            bubble.lineTo(0.44, 0.72);
            // simplified() treats the open tail as a closed triangle and unites it with the
            // rounded rectangle, so the stroke runs around both without a line across the tail's
            // base.
            p.stroke(bubble.simplified());
            p.stroke(line({ { 0.24, 0.32 }, { 0.76, 0.32 } }));
            p.stroke(line({ { 0.24, 0.5 }, { 0.6, 0.5 } }));
        });
        t.insert(QStringLiteral("star"), [](const Pen &p) { p.stroke(star({ 0.5, 0.54 }, 0.46, 0.2)); });
        t.insert(QStringLiteral("wand.and.stars"), [](const Pen &p) {
            // The wand's handle gets its own pen, 1.6 times the weight's width. At weight 500 that
            // is 0.115 × 1.6 = 0.184.
            QPen thick(p.color, p.line * 1.6, Qt::SolidLine, Qt::RoundCap);
            p.p.strokePath(line({ { 0.12, 0.9 }, { 0.6, 0.42 } }), thick);
            p.fill(sparkle({ 0.74, 0.26 }, 0.2));
            p.fill(sparkle({ 0.36, 0.16 }, 0.12));
            p.fill(sparkle({ 0.86, 0.62 }, 0.1));
        });
        t.insert(QStringLiteral("brain"), [](const Pen &p) {
            QPainterPath left;
            left.moveTo(0.48, 0.12);
            left.cubicTo(0.3, 0.04, 0.14, 0.16, 0.18, 0.32);
            left.cubicTo(0.04, 0.4, 0.06, 0.62, 0.2, 0.68);
            left.cubicTo(0.2, 0.86, 0.38, 0.94, 0.48, 0.86);
            p.stroke(left);
            // This transform maps x to 1 − x, mirroring the left hemisphere about x = 0.5 to draw
            // the right one.
            p.stroke(QTransform(-1, 0, 0, 1, 1, 0).map(left));
            p.stroke(line({ { 0.5, 0.14 }, { 0.5, 0.86 } }));
            p.stroke(line({ { 0.2, 0.42 }, { 0.34, 0.44 } }));
            p.stroke(line({ { 0.8, 0.42 }, { 0.66, 0.44 } }));
        });
        return t;
    }();
    return table;
}

} // namespace

namespace CardSymbols {

bool known(const QString &name)
{
    // True only for names with their own entry, not those that fall back to the sparkle.
    return drawings().contains(name);
}

QStringList names()
{
    // QHash keys come in no defined order, so sorting gives callers a stable list.
    QStringList list = drawings().keys();
    list.sort();
    return list;
}

bool paint(QPainter &painter, const QString &name, const QRectF &box, double size, const QColor &color, int weight)
{
    const bool isKnown = known(name);
    // The fallback is chosen up front, so the return value still reports whether the name was
    // known even when nothing is drawn.
    const Draw &draw = isKnown ? drawings()[name] : drawings()[QStringLiteral("sparkles")];
    // `!(size > 0)` also rejects NaN. A bad size or an invalid colour draws nothing but still
    // returns whether the name is known.
    if (!(size > 0) || !color.isValid())
        return isKnown;
    // Heavier weights draw thicker lines; the unit square's stroke is a fraction of the symbol size.
    const double line = 0.06 + 0.00011 * std::clamp(weight, 100, 900);
    // Weight is clamped to 100..900, which puts line between 0.071 and 0.159. At weight 500 and
    // size 14, that is 0.115 × 14, about 1.6 px. save() and restore() undo the render hint,
    // translation and scale for the caller.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The translation is applied before the scale, so the offset is in pixels. For example, a box
    // centred at (50, 20) with size 16 puts the unit square's corner at (42, 12).
    painter.translate(box.center().x() - size / 2, box.center().y() - size / 2);
    painter.scale(size, size);
    draw(Pen { painter, color, line });
    painter.restore();
    return isKnown;
}

} // namespace CardSymbols
