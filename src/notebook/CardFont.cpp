/*
 * Builds card fonts from the application font: "monospaced" switches to the system fixed font,
 * "serif" asks for a serif family, any other design keeps the default. Size is rounded to whole
 * pixels, at least 1, and weight clamped to 100–900.
 */
#include "notebook/CardFont.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace CardFont {

QFont make(double size, int weight, const QString &design)
{
    QFont font = QGuiApplication::font();
    if (design == QLatin1String("monospaced")) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    } else if (design == QLatin1String("serif")) {
        font.setFamilies({ QStringLiteral("serif") });
        font.setStyleHint(QFont::Serif);
    }
    // No rounded system face here: "rounded" keeps the default design.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    return font;
}

QFont monospaced(double size, int weight)
{
    return make(size, weight, QStringLiteral("monospaced"));
}

} // namespace CardFont
