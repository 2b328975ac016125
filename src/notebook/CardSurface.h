#pragma once

#include "notebook/CardStyle.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QSize>

#include <optional>

// A card's rounded rectangle; the radius is kept within half the shorter side.
QPainterPath cardShape(const QRectF &card, double radius);

// Everything a card's surface (its shadow, material, edge and border, without the controls) is made from, and
// the making of it as one image the size of the card's widget.
struct CardSurface
{
    QSize size; // the widget's
    QRect card; // the card inside the widget, the rest being room for its shadow
    qreal ratio = 1;
    CardStyleValues style;
    bool dark = true;
    std::optional<QColor> tint;
    QColor borderColor;
    double borderWidth = 0;
    QColor shadowColor;
    double shadowRadius = 0;
    double shadowOffsetY = 0;
    bool overBlur = false; // the compositor blurs what lies behind the card's window

    bool operator==(const CardSurface &) const = default;

    // Painted in full.
    QImage paint() const;
    // The same image as paint(). Between a card's top and bottom corners every row of its surface is alike, so
    // a taller card is copied together from a kept one of a fixed height: a card arriving or growing costs row
    // copies instead of filling its shadow, material and edges again.
    QImage make() const;
};
