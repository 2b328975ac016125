#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

// The dock's pictograms: the few it draws itself ("mic", "mic.fill", "rectangle.stack", "ellipsis",
// "rectangle.portrait.and.arrow.forward"); every other name is drawn by the card symbols.
namespace DockSymbols {
void paint(
    QPainter &painter, const QString &name, const QRectF &box, double size, const QColor &color, int weight = 400);
bool known(const QString &name);
}
