#pragma once

#include <QColor>
#include <QStringView>

#include <optional>

class QImage;
class QPainter;
class QPainterPath;
class QTransform;

// The mark's outline and one pane of lavender glass. The outline lives in design units, y growing downward:
// the body fills the rectangle at (239, 152) of 335 × 533, the edge shows beyond its right and lower sides
// (to x 624 and y 693).
namespace GlassPanes {
// The face of one pane, parsed once.
const QPainterPath &body();
// The pane's visible side, behind the body; parsed once.
const QPainterPath &edge();

// Reads the subset of the SVG path notation the outline is written in: absolute M, L, C and Z; every other
// command letter (relative ones included) is skipped a character at a time.
QPainterPath svgPath(QStringView text);

// One pane: `edge` and `body` mapped by the transform. No tint draws the plain lavender glass; a rim adds a
// dark outline; a shadow above 0 casts the pane's soft shadow below it (blurred now, so callers that draw
// every frame cache it with `shadow` and pass 0 here).
void pane(QPainter &painter, const QTransform &transform, const std::optional<QColor> &tint, double weight,
    const std::optional<QColor> &rim, double shadow);
// Only the pane's shadow (black at `opacity`), as `pane` casts it.
void shadow(QPainter &painter, const QTransform &transform, double opacity);

// The painter's content blurred: draws `layer` (premultiplied, in the painter's device pixels) through a
// Gaussian-like blur of `radius` points. Shared by the mark's soft layers.
void drawBlurred(QPainter &painter, QImage layer, double radius);
// A transparent layer the size of the painter's device, at its pixel ratio.
QImage layerFor(const QPainter &painter);
}
