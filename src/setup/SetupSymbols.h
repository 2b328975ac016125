#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

// The few small pictures the setup window shows, drawn as paths: "terminal", "sparkle", "books.vertical",
// "arrow.up.right", "checkmark.circle.fill" and "exclamationmark.circle.fill".
namespace SetupSymbols {
// Draws the named symbol to fit `box`; an unknown name draws nothing.
void draw(QPainter &painter, const QString &name, const QRectF &box, const QColor &color);
// The round status marks: a white check on green, a white exclamation mark on orange.
void drawCheckCircle(QPainter &painter, const QRectF &box);
void drawExclamationCircle(QPainter &painter, const QRectF &box);
}
