/*
 * Draws each named symbol as painter paths. The symbol is scaled to the box's width and height and
 * placed at the box's top-left corner, between save and restore, so the caller's painter comes
 * back unchanged. The two status circles use fixed theme colours and ignore the colour passed in.
 */
#include "setup/SetupSymbols.h"

#include "core/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Round caps and joins keep the short strokes of these small pictures from looking clipped at
// their ends and corners.
QPen line(const QColor &color, double width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

}

void SetupSymbols::draw(QPainter &p, const QString &name, const QRectF &box, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    const double w = box.width(), h = box.height();
    // The stroke grows with the box, a twelfth of its width, and is never thinner than 1.2 px. A
    // 24 px box gets a 2 px stroke.
    const double stroke = std::max(1.2, w / 12);
    if (name == u"terminal") {
        p.setPen(line(color, stroke));
        p.setBrush(Qt::NoBrush);
        // The frame is inset horizontally by half the stroke, so the outer edge of the line stays
        // inside the box.
        const QRectF frame(stroke / 2, h * 0.12, w - stroke, h * 0.76);
        p.drawRoundedRect(frame, w * 0.14, w * 0.14);
        QPainterPath prompt;
        prompt.moveTo(w * 0.24, h * 0.36);
        prompt.lineTo(w * 0.40, h * 0.50);
        prompt.lineTo(w * 0.24, h * 0.64);
        p.drawPath(prompt);
        p.drawLine(QPointF(w * 0.48, h * 0.66), QPointF(w * 0.72, h * 0.66));
    } else if (name == u"sparkle") {
        // A four-pointed star with hollow sides.
        QPainterPath star;
        const QPointF c(w / 2, h / 2);
        // Each quadTo runs from one tip to the next, with its control point 6% of the size away
        // from the centre, so the sides bow inwards between the points.
        star.moveTo(c.x(), 0);
        star.quadTo(c.x() + w * 0.06, c.y() - h * 0.06, w, c.y());
        star.quadTo(c.x() + w * 0.06, c.y() + h * 0.06, c.x(), h);
        star.quadTo(c.x() - w * 0.06, c.y() + h * 0.06, 0, c.y());
        star.quadTo(c.x() - w * 0.06, c.y() - h * 0.06, c.x(), 0);
        // The star is filled, not stroked, so unlike the other outlines it has no line width.
        p.fillPath(star, color);
    } else if (name == u"books.vertical") {
        p.setPen(line(color, stroke));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(w * 0.08, h * 0.14, w * 0.22, h * 0.74), 1.5, 1.5);
        p.drawRoundedRect(QRectF(w * 0.36, h * 0.14, w * 0.22, h * 0.74), 1.5, 1.5);
        // The third book leans against the others.
        p.save();
        // The pivot is the third book's bottom edge. Rotating by −14° tilts its top to the left,
        // towards the other two books, while its foot stays on the shelf line at 88% of the
        // height.
        p.translate(w * 0.70, h * 0.88);
        p.rotate(-14);
        p.drawRoundedRect(QRectF(0, -h * 0.70, w * 0.20, h * 0.70), 1.5, 1.5);
        p.restore();
    } else if (name == u"mic") {
        p.setPen(line(color, stroke));
        p.setBrush(Qt::NoBrush);
        // The corner radius is half the capsule's width, so the microphone head has fully round
        // ends.
        p.drawRoundedRect(QRectF(w * 0.34, h * 0.04, w * 0.32, h * 0.54), w * 0.16, w * 0.16);
        QPainterPath cup;
        cup.moveTo(w * 0.18, h * 0.42);
        // The curve starts and ends at 42% of the height, beside the capsule. Its control points
        // sit at 86% of the height, so the cup hangs below the head.
        cup.cubicTo(w * 0.18, h * 0.86, w * 0.82, h * 0.86, w * 0.82, h * 0.42);
        p.drawPath(cup);
        p.drawLine(QPointF(w * 0.5, h * 0.76), QPointF(w * 0.5, h * 0.94));
        p.drawLine(QPointF(w * 0.34, h * 0.94), QPointF(w * 0.66, h * 0.94));
    } else if (name == u"arrow.up.right") {
        // The arrow has a heavier stroke (a sixth of the width, at least 1.4 px) than the other
        // outlines, because it is usually drawn smaller.
        p.setPen(line(color, std::max(1.4, w / 6)));
        p.drawLine(QPointF(w * 0.2, h * 0.8), QPointF(w * 0.8, h * 0.2));
        QPainterPath head;
        head.moveTo(w * 0.32, h * 0.2);
        head.lineTo(w * 0.8, h * 0.2);
        head.lineTo(w * 0.8, h * 0.68);
        p.drawPath(head);
    } else if (name == u"checkmark.circle.fill") {
        // The translation must be undone first: the circle functions work in the box's own
        // coordinates, and under the translation they would be offset twice.
        p.restore();
        drawCheckCircle(p, box);
        return;
    } else if (name == u"exclamationmark.circle.fill") {
        p.restore();
        drawExclamationCircle(p, box);
        return;
    }
    // An unknown name reaches this point having drawn nothing; the restore still balances the save
    // made above.
    p.restore();
}

void SetupSymbols::drawCheckCircle(QPainter &p, const QRectF &box)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The fill comes from the theme and ignores any caller's colour, so every check mark looks the
    // same.
    p.setBrush(Quarn::green);
    // The one-pixel inset on each side keeps the antialiased edge of the circle inside the box.
    p.drawEllipse(box.adjusted(1, 1, -1, -1));
    const double w = box.width(), h = box.height();
    QPainterPath check;
    check.moveTo(box.left() + w * 0.29, box.top() + h * 0.52);
    check.lineTo(box.left() + w * 0.44, box.top() + h * 0.66);
    check.lineTo(box.left() + w * 0.71, box.top() + h * 0.36);
    // The check's stroke is a tenth of the box width, so at 16 px it is 1.6 px.
    p.setPen(line(Qt::white, w / 10));
    p.setBrush(Qt::NoBrush);
    p.drawPath(check);
    p.restore();
}

void SetupSymbols::drawExclamationCircle(QPainter &p, const QRectF &box)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Quarn::orange);
    p.drawEllipse(box.adjusted(1, 1, -1, -1));
    const double w = box.width(), h = box.height();
    p.setPen(line(Qt::white, w / 9));
    // The bar runs from 27% to 56% of the height; the dot at 72% sits below it with a gap.
    p.drawLine(QPointF(box.left() + w / 2, box.top() + h * 0.27), QPointF(box.left() + w / 2, box.top() + h * 0.56));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The dot's radius is 6.5% of the width, about 1 px in a 16 px box.
    p.drawEllipse(QPointF(box.left() + w / 2, box.top() + h * 0.72), w * 0.065, w * 0.065);
    p.restore();
}
