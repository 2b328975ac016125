#include "notebook/CardFont.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace CardFont {

QFont make(double size, int weight, const QString &design)
{
    QFont font = QGuiApplication::font();
    if (design == "monospaced"_L1) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    } else if (design == "serif"_L1) {
        font.setFamilies({ u"serif"_s });
        font.setStyleHint(QFont::Serif);
    }
    // No rounded system face here: "rounded" keeps the default design.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    return font;
}

QFont monospaced(double size, int weight)
{
    return make(size, weight, u"monospaced"_s);
}

} // namespace CardFont
