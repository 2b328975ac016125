#pragma once

#include <QList>
#include <QMargins>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

// Where the strip and its side panel go, as pure functions over given screen rectangles. Rectangles are in
// Qt's global coordinates: y grows downwards, so "along" counts from the top of the screen.
namespace DockGeometry {

enum class Edge { left, right, top, bottom };

QString name(Edge edge);
std::optional<Edge> edgeNamed(const QString &name);
inline bool isVertical(Edge edge)
{
    return edge == Edge::left || edge == Edge::right;
}

constexpr int stripLong = 196;
constexpr int stripShort = 42;
constexpr int margin = 20; // transparent room around the strip inside its panel, but on the screen's edge
constexpr int gap = 8; // between the strip and the screen's edge, and the strip's room there
constexpr int overlap = 24; // of the side panel over the strip panel
constexpr int sideInset = 8; // least distance of the side panel from the screen's edges
constexpr double defaultAlong = 0.58;

QSize stripSize(Edge edge);
// The room around the strip inside its panel. On the side of the screen's edge it is only the gap, so the panel
// ends at the edge: a window manager moves a panel reaching past it back onto the screen.
QMargins panelMargins(Edge edge);
QSize panelSize(Edge edge);
// The strip's capsule in its panel's coordinates.
QRect capsule(Edge edge);
// The rectangle used when there is no screen at all.
QRect fallbackScreen();

// The strip panel's frame on a screen's available area; it lies inside that area.
QRect stripFrame(const QRect &visible, Edge edge, double along);

// The side panel's frame beside the strip panel `strip` for content of `size`; a content of at most one
// point either way parks the panel as 1 x 1 just beside the strip (`shown` false: it lets clicks through).
struct Side
{
    QRect frame;
    bool shown = false;

    bool operator==(const Side &) const = default;
};
Side sideFrame(const QRect &strip, const QRect &visible, Edge edge, const QSize &size);

// Where a strip released with its centre at `centre` on a screen's available area docks.
struct Drop
{
    Edge edge = Edge::right;
    double along = defaultAlong;

    bool operator==(const Drop &) const = default;
};
Drop drop(const QPointF &centre, const QRect &visible);

// One screen as the placement sees it.
struct Screen
{
    QString name;
    QRect geometry;
    QRect available;
};

// The screen to place on: the one named `display`, else the primary (index `primary`), else the first;
// none when there is no screen.
std::optional<int> placeOn(const QList<Screen> &screens, const std::optional<QString> &display, int primary);
// The screen a released strip lands on: the first whose whole frame holds `centre`, else the primary,
// else the first; none when there is no screen.
std::optional<int> landOn(const QList<Screen> &screens, const QPointF &centre, int primary);

// How far the card stack must keep from the right side of `visible` so it does not cover a strip docked at
// `strip` (the strip panel's frame) on that screen; 0 when the strip is elsewhere.
int cardsInset(const QRect &visible, const QRect &strip, Edge edge);

} // namespace DockGeometry
