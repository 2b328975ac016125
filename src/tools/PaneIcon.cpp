/*
 * Produces the settings panes' pictures and the program icon as pixmaps. image() tries the dark
 * and then the plain @2x file from the resources, and falls back to drawing the agent tile for the
 * name "Claude"; appIcon() always draws. Both drawings start from the transparent square of
 * blank() and fill the rounded outline from tile().
 */
#include "tools/PaneIcon.h"

#include "core/Scripts.h"
#include "core/Theme.h"
#include "notebook/CardSymbols.h"

#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRadialGradient>

#include <optional>

namespace {

QPixmap blank(int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPainterPath tile(int side)
{
    QPainterPath path;
    // The tile is inset 6% on each side, with corners 23% of its width; at side 28 that is an
    // inset of 1.68 and a 24.64 box with a radius of about 5.67.
    const double inset = side * 0.06;
    const QRectF box(inset, inset, side - 2 * inset, side - 2 * inset);
    path.addRoundedRect(box, box.width() * 0.23, box.width() * 0.23);
    return path;
}

// The agent's pane: a warm tile with a bright burst, lighter on a dark page.
QPixmap drawAgent(int side, bool dark)
{
    QPixmap pixmap = blank(side);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, side, side);
    fill.setColorAt(0, dark ? Quarn::orange.lighter(115) : Quarn::orange);
    fill.setColorAt(1, dark ? Quarn::orange.darker(115) : Quarn::orange.darker(135));
    const QPainterPath shape = tile(side);
    p.fillPath(shape, fill);
    // The outline is a faint white stroke, side/40 wide but never under one pixel: 2.1 at side 84.
    p.strokePath(shape, QPen(QColor(255, 255, 255, 60), std::max(1.0, side / 40.0)));
    const QRectF centre(side * 0.22, side * 0.22, side * 0.56, side * 0.56);
    CardSymbols::paint(p, QStringLiteral("sparkles"), centre, side * 0.5, QColor(255, 250, 244), 600);
    return pixmap;
}

std::optional<QPixmap> fromFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QPixmap pixmap(path);
    if (pixmap.isNull())
        return std::nullopt;
    // Files are @2x, so a ratio of 2 makes a 168-pixel file draw at 84 logical pixels.
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

}

int PaneIcon::side(const QString &size)
{
    // Any size other than "Big" counts as small.
    return size == QLatin1String("Big") ? 84 : 28;
}

QPixmap PaneIcon::image(const QString &name, const QString &size, bool dark)
{
    const QString base = Scripts::resources() + QStringLiteral("/Settings/PaneIcon-") + name + QLatin1Char('-') + size;
    if (dark) {
        if (auto pixmap = fromFile(base + QStringLiteral("-dark@2x.png")))
            return *pixmap;
    }
    if (auto pixmap = fromFile(base + QStringLiteral("@2x.png")))
        return *pixmap;
    if (name == QLatin1String("Claude"))
        return drawAgent(side(size), dark);
    return {};
}

QPixmap PaneIcon::appIcon(int side)
{
    QPixmap pixmap = blank(side);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, side);
    fill.setColorAt(0, Theme::bg2);
    fill.setColorAt(1, Theme::bg1.darker(125));
    const QPainterPath shape = tile(side);
    p.fillPath(shape, fill);
    p.strokePath(shape, QPen(QColor(255, 255, 255, 40), std::max(1.0, side / 40.0)));
    const QPointF c(side / 2.0, side / 2.0);
    QRadialGradient glow(c, side * 0.36);
    glow.setColorAt(0, Theme::orbCore);
    glow.setColorAt(0.45, Theme::orbBack);
    glow.setColorAt(0.8, Theme::orbGlow);
    // The glow ends fully transparent at its rim, so the disc fades into the tile instead of
    // showing an edge.
    glow.setColorAt(1, QColor(Theme::orbGlow.red(), Theme::orbGlow.green(), Theme::orbGlow.blue(), 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, side * 0.36, side * 0.36);
    return pixmap;
}

bool PaneIcon::isDark(const QPalette &palette)
{
    // Lightness runs from 0 to 255, so a window colour under the midpoint counts as dark.
    return palette.color(QPalette::Window).lightness() < 128;
}
