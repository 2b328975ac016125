/*
 * Computes every dock frame from plain values: edge names, strip and panel sizes, the strip's
 * frame on a screen area, the side panel's frame beside it, the edge a dropped strip snaps to and
 * which screen to use. The panel is the strip grown by a small gap on the side facing the screen
 * edge and a margin on the other three.
 */
#include "dock/DockGeometry.h"

#include <algorithm>
#include <cmath>

namespace DockGeometry {

QString name(Edge edge)
{
    switch (edge) {
    case Edge::left:
        return QStringLiteral("left");
    case Edge::right:
        return QStringLiteral("right");
    case Edge::top:
        return QStringLiteral("top");
    case Edge::bottom:
        return QStringLiteral("bottom");
    }
    // Reached only for a value outside the four edges.
    return QStringLiteral("right");
}

std::optional<Edge> edgeNamed(const QString &name)
{
    // The reverse of name; the match is exact, and anything else gives none.
    for (Edge edge : { Edge::left, Edge::right, Edge::top, Edge::bottom }) {
        if (DockGeometry::name(edge) == name)
            return edge;
    }
    return std::nullopt;
}

QSize stripSize(Edge edge)
{
    return isVertical(edge) ? QSize(stripShort, stripLong) : QSize(stripLong, stripShort);
}

QMargins panelMargins(Edge edge)
{
    // Margins in Qt's order left, top, right, bottom: the gap on the side toward the screen edge,
    // the margin elsewhere.
    return { edge == Edge::left ? gap : margin, edge == Edge::top ? gap : margin, edge == Edge::right ? gap : margin,
        edge == Edge::bottom ? gap : margin };
}

QSize panelSize(Edge edge)
{
    return stripSize(edge).grownBy(panelMargins(edge));
}

QRect capsule(Edge edge)
{
    const QMargins room = panelMargins(edge);
    // The strip's rectangle inside its panel, offset by the panel's margins.
    return { QPoint(room.left(), room.top()), stripSize(edge) };
}

QRect fallbackScreen()
{
    return { 0, 0, 1440, 900 };
}

QRect stripFrame(const QRect &visible, Edge edge, double along)
{
    const QSize panel = panelSize(edge);
    const double left = visible.x(), top = visible.y();
    const double right = left + visible.width(), bottom = top + visible.height();
    if (isVertical(edge)) {
        // Clamped to the bottom first and to the top last, so on a screen too short the top wins.
        double c = top + visible.height() * along;
        // With a visible area from y 0 of height 1000 and along 0.5, c is 500 and the panel is
        // centred there; along 0 pulls c down to half the panel's height, so the panel meets the
        // top.
        c = std::min(c, bottom - panel.height() / 2.0);
        c = std::max(c, top + panel.height() / 2.0);
        const double y = c - panel.height() / 2.0;
        const double x = edge == Edge::right ? right - panel.width() : left;
        return { int(std::lround(x)), int(std::lround(y)), panel.width(), panel.height() };
    }
    double c = left + visible.width() * along;
    // Clamped to the left first and to the right last, so on a screen too narrow the right side
    // wins.
    c = std::max(c, left + panel.width() / 2.0);
    c = std::min(c, right - panel.width() / 2.0);
    const double x = c - panel.width() / 2.0;
    const double y = edge == Edge::top ? top : bottom - panel.height();
    return { int(std::lround(x)), int(std::lround(y)), panel.width(), panel.height() };
}

Side sideFrame(const QRect &strip, const QRect &visible, Edge edge, const QSize &size)
{
    const int w = size.width(), h = size.height();
    if (!(w > 1 && h > 1))
        return { QRect(strip.x() - 1, strip.y() + strip.height() / 2, 1, 1), false };
    const int right = strip.x() + strip.width(), bottom = strip.y() + strip.height();
    // Centred on the strip, kept inside the screen; where it cannot fit, the top and the right side win.
    int cx = strip.x() + strip.width() / 2 - w / 2;
    int cy = strip.y() + strip.height() / 2 - h / 2;
    cx = std::max(cx, visible.x() + sideInset);
    cx = std::min(cx, visible.x() + visible.width() - w - sideInset);
    cy = std::min(cy, visible.y() + visible.height() - h - sideInset);
    cy = std::max(cy, visible.y() + sideInset);
    switch (edge) {
    case Edge::left:
        // The side starts `overlap` pixels inside the strip panel's far side, so the two panels
        // overlap by that much.
        return { QRect(right - overlap, cy, w, h), true };
    case Edge::right:
        return { QRect(strip.x() + overlap - w, cy, w, h), true };
    case Edge::top:
        return { QRect(cx, bottom - overlap, w, h), true };
    case Edge::bottom:
        return { QRect(cx, strip.y() + overlap - h, w, h), true };
    }
    return { QRect(strip.x() - 1, strip.y() + strip.height() / 2, 1, 1), false };
}

Drop drop(const QPointF &centre, const QRect &visible)
{
    const double left = visible.x(), top = visible.y();
    const double right = left + visible.width(), bottom = top + visible.height();
    // Distances from the centre to each edge; on a tie the earlier edge wins, in the order left,
    // right, top, bottom.
    const double distances[] = { centre.x() - left, right - centre.x(), centre.y() - top, bottom - centre.y() };
    const Edge edges[] = { Edge::left, Edge::right, Edge::top, Edge::bottom };
    int best = 0;
    for (int i = 1; i < 4; ++i) {
        if (distances[i] < distances[best])
            best = i;
    }
    const Edge edge = edges[best];
    // The fraction along the edge: a centre at y 300 on an area 1200 high from y 0 gives 0.25; the
    // max guards against a zero size.
    double along = isVertical(edge) ? (centre.y() - top) / std::max(1, visible.height())
                                    : (centre.x() - left) / std::max(1, visible.width());
    // The centre may lie outside this area, so the fraction is kept between 0 and 1.
    along = std::clamp(along, 0.0, 1.0);
    return { edge, along };
}

std::optional<int> placeOn(const QList<Screen> &screens, const std::optional<QString> &display, int primary)
{
    if (screens.isEmpty())
        return std::nullopt;
    // The first screen with that exact name wins; an empty or unknown name falls through to the
    // primary screen.
    if (display && !display->isEmpty()) {
        for (int i = 0; i < screens.size(); ++i) {
            if (screens[i].name == *display)
                return i;
        }
    }
    // A primary index out of range, such as -1, gives the first screen.
    return primary >= 0 && primary < screens.size() ? primary : 0;
}

std::optional<int> landOn(const QList<Screen> &screens, const QPointF &centre, int primary)
{
    if (screens.isEmpty())
        return std::nullopt;
    for (int i = 0; i < screens.size(); ++i) {
        // Tested against the screen's full geometry, not its available area.
        if (QRectF(screens[i].geometry).contains(centre))
            return i;
    }
    return primary >= 0 && primary < screens.size() ? primary : 0;
}

int cardsInset(const QRect &visible, const QRect &strip, Edge edge)
{
    // Only a strip on the right edge that lies on this screen takes room from the cards.
    if (edge != Edge::right || !strip.intersects(visible))
        return 0;
    // The strip itself, plus the gap on both of its sides.
    return gap + stripShort + gap;
}

} // namespace DockGeometry
