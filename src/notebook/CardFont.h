#pragma once

#include <QFont>
#include <QString>

// Fonts of the cards: sizes are in device-independent pixels, `design` is the style's font design.
namespace CardFont {
QFont make(double size, int weight = 400, const QString &design = QStringLiteral("default"));
QFont monospaced(double size, int weight = 400);
}
