#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QTransform>

#include <array>

class QPainter;

// The coarse state the mark shows.
enum class OrbMode { idle, loading, listening, captured, error };

// The inputs of one drawing of the mark, and the drawing. The setup window only ever draws the listening
// look at scale 0.9; `idle` fades the mark, `error` and `attention` tint it red, `hushed` mutes its colours.
struct WispLook
{
    OrbMode mode = OrbMode::listening;
    bool attention = false;
    double scale = 1;
    bool hushed = false;

    // Finished pictures of the mark for one canvas size and pixel ratio, made once and reused while both stay
    // the same: the mark at rest and moved down by each quarter of a device pixel.
    struct Cache
    {
        static constexpr int phaseCount = 4;
        QColor background; // filled behind the mark when valid; the pictures are opaque then
        QSizeF size;
        double dpr = 0;
        std::array<QImage, phaseCount> phases;
    };

    // Which cached picture a frame shows and by how many whole device pixels it is moved; two frames placed
    // alike draw the same pixels.
    struct Placement
    {
        int whole = 0;
        int phase = 0;
        bool operator==(const Placement &) const = default;
    };
    Placement placement(QSizeF size, double now, double dpr) const;
    // How many frames of `frame` seconds after `now` the first one placed differently comes, at most `most`.
    int framesUntilMoved(QSizeF size, double now, double dpr, double frame, int most) const;

    // Draws the look into a canvas of `size` at `now` (seconds since 1970). With a cache, a frame composes one
    // cached picture, moved by whole device pixels; the pictures (blurred layers included) are drawn once.
    void draw(QPainter &painter, QSizeF size, double now, Cache *cache = nullptr) const;

    // Where the mark's centre is at `now`: the canvas centre, floating 4·scale points up and down with a
    // period of π seconds.
    QPointF centre(QSizeF size, double now) const;
    // The design transform that puts the two-pane mark's centre on `centre`, the body 42·scale points tall.
    QTransform transform(QPointF centre) const;

private:
    // The whole look with the mark's centre on `c`.
    void drawAt(QPainter &painter, QPointF c) const;
};
