#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

// The small pictograms of the cards, drawn with paths of our own so that no icon theme or font is needed.
// Names follow the usual symbol names ("pin.fill", "hand.thumbsup"); a ".fill" variant is the solid form.
namespace CardSymbols {

// Draws the symbol centred in `box` at `size` (the font size it stands beside) with a stroke as heavy as
// `weight` (100..900). An unknown name draws the generic sparkle; false tells that it was not known.
bool paint(
    QPainter &painter, const QString &name, const QRectF &box, double size, const QColor &color, int weight = 500);

// Whether a name is drawn as itself.
bool known(const QString &name);

// Every name the painter knows.
QStringList names();

} // namespace CardSymbols
