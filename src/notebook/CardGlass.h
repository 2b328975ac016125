#pragma once

#include "notebook/CardStyle.h"

#include <QColor>
#include <QImage>
#include <QMarginsF>
#include <QPainterPath>
#include <QString>

#include <optional>

class QPainter;

// The surface behind a card (and the dock's strip and bubbles): a shade layer and a tint layer on a
// material. The non-solid materials are a fill of the material's tone with a thin inner edge and a shadow that
// is rendered once per shape and then reused; the fill is translucent over the compositor's blur of what lies
// behind the window and opaque where nothing blurs it, so no text behind the surface reads through.
struct CardGlass
{
    QPainterPath shape;
    std::optional<QColor> tint;
    double dim = 0.68;
    double shadeWhite = 0;
    double tintStrength = 0.14;
    QString material = QStringLiteral("clearGlass");
    bool dark = true; // the colour scheme around the surface
    bool overBlur = false; // the compositor blurs what lies behind the window here

    static constexpr double shadowRadius = 10;
    static constexpr double shadowOffsetY = 4;
    static constexpr double shadowOpacity = 0.3;

    bool isSolid() const { return material == QLatin1String("solid"); }
    // Everything beneath the content: shadow, material and surface layers.
    void paintBelow(QPainter &painter) const;
    // The inner edge line, drawn over the content.
    void paintAbove(QPainter &painter) const;
    // How far the shadow reaches beyond the shape, so a widget can leave room for it.
    QMarginsF shadowMargins() const;

    // The shadow of a shape as an image covering the shape's bounds grown by shadowMargins(); cached.
    static QImage shadowImage(const QPainterPath &shape);
};

// The colour an accent selects: the standard colours of those names, gray for graphite, and the
// desktop's highlight colour for the system accent.
QColor cardAccentColor(CardStyleValues::AccentColor accent);
