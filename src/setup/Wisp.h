#pragma once

#include <QList>
#include <QPointF>

class QPainterPath;

// Small geometry routines of the mark: a path as points, the press bounce, and walking a closed polygon.
namespace Wisp {
// The path's end points, with each curve replaced by points along it (eight per cubic). Closing a subpath
// adds nothing: the closing line back to the subpath's start is dropped.
QList<QPointF> flatten(const QPainterPath &path);
// A scale over `t` seconds: 1 before 0, down to 0.82 at 0.16 s, up to 1.08 at 0.32 s, back to 1 at 0.45 s.
double press(double t);
// The length of the closed polygon through the points.
double perimeter(const QList<QPointF> &points);
// The point `distance` along the closed polygon, taken modulo the perimeter (negative counts back from the
// end).
QPointF along(const QList<QPointF> &points, double distance);
}
