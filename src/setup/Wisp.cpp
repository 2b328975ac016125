/*
 * Turns a painter path into a polygon, gives the press animation's scale over time, and walks a
 * closed polygon by distance. flatten keeps every move and line point and samples each cubic at
 * eight even steps of its parameter. perimeter sums the edges, including the one from the last
 * point back to the first, and along uses the same wrap, so a distance maps onto the loop exactly
 * as perimeter measured it.
 */
#include "setup/Wisp.h"

#include <QLineF>
#include <QPainterPath>

#include <cmath>

namespace {

QPointF lerp(QPointF a, QPointF b, double t)
{
    return a + (b - a) * t;
}

// De Casteljau: repeated linear interpolation of the control polygon.
QPointF cubicAt(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double t)
{
    const QPointF a = lerp(p0, p1, t), b = lerp(p1, p2, t), c = lerp(p2, p3, t);
    const QPointF d = lerp(a, b, t), e = lerp(b, c, t);
    return lerp(d, e, t);
}
}

QList<QPointF> Wisp::flatten(const QPainterPath &path)
{
    QList<QPointF> points;
    QPointF current, start;
    qsizetype subpathFirst = 0;
    // A subpath that ends on its own start was closed; that last point repeats the first.
    auto endSubpath = [&] {
        // A subpath made of a lone move point is kept, even though that point equals its start.
        if (points.size() - subpathFirst > 1 && points.last() == start)
            points.removeLast();
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            endSubpath();
            current = start = e;
            subpathFirst = points.size();
            points.append(current);
            break;
        case QPainterPath::LineToElement:
            current = e;
            points.append(current);
            break;
        case QPainterPath::CurveToElement: {
            // Qt keeps quadratic curves as cubics, so every curve is a cubic here.
            if (i + 2 >= path.elementCount())
                return points;
            const QPointF c1 = e, c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            // Samples at t = 1/8 … 1; t = 0 is the current point, which is already in the list.
            for (int step = 1; step <= 8; ++step)
                points.append(cubicAt(current, c1, c2, end, step / 8.0));
            current = end;
            // The next two elements were just read as the second control point and the end, so
            // they are skipped.
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    endSubpath();
    return points;
}

double Wisp::press(double t)
{
    if (t < 0)
        return 1;
    if (t < 0.16)
        return 1 - (1 - 0.82) * t / 0.16;
    if (t < 0.32)
        return 0.82 + (1.08 - 0.82) * (t - 0.16) / 0.16;
    if (t < 0.45)
        return 1.08 - (1.08 - 1) * (t - 0.32) / 0.13;
    return 1;
}

double Wisp::perimeter(const QList<QPointF> &points)
{
    double length = 0;
    for (qsizetype i = 0; i < points.size(); ++i)
        length += QLineF(points[i], points[(i + 1) % points.size()]).length();
    return length;
}

QPointF Wisp::along(const QList<QPointF> &points, double distance)
{
    if (points.isEmpty())
        return {};
    const double total = perimeter(points);
    if (!(total > 0) || !std::isfinite(distance))
        return points.first();
    // fmod keeps the sign of distance. For a 10-by-10 square (perimeter 40), −5 stays −5 here and
    // becomes 35 below, which lands halfway along the last edge at (0, 5).
    double rest = std::fmod(distance, total);
    if (rest < 0)
        rest += total;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF a = points[i], b = points[(i + 1) % points.size()];
        const double segment = QLineF(a, b).length();
        // A zero-length edge between repeated points never matches, so there is no division by
        // zero.
        if (rest < segment)
            return lerp(a, b, rest / segment);
        rest -= segment;
    }
    return points.first();
}
