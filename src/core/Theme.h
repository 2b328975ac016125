#pragma once

#include <QColor>
#include <QPalette>

#include <algorithm>
#include <cmath>

// The host's brand palette.
namespace Quarn {
inline const QColor orange { 231, 159, 91 };
inline const QColor green { 115, 188, 119 };
inline const QColor blue { 81, 147, 222 };
inline const QColor red { 215, 101, 97 };
inline const QColor purpleLight { 165, 143, 191 };
}

// The program's own palette.
namespace Theme {
inline const QColor bg1 { 60, 55, 71 };
inline const QColor bg2 { 67, 57, 78 };
inline const QColor border { 86, 74, 98 };
inline const QColor text { 244, 241, 247 };
inline const QColor muted { 163, 152, 175 };
inline const QColor fixGreen = Quarn::green;
inline const QColor escalationRed = Quarn::red;
inline const QColor orbGlow { 109, 91, 232 };
inline const QColor orbCore { 241, 239, 255 };
inline const QColor orbBack { 185, 177, 247 };
inline const QColor orbRim { 34, 28, 92 };
inline const QColor hushGlow { 78, 76, 102 };
inline const QColor hushCore { 211, 209, 227 };
inline const QColor hushBack { 143, 140, 170 };
inline const QColor privateAmber = Quarn::orange;
inline const QColor privateAmberLight { 247, 211, 174 };
inline const QColor glassEdge = QColor::fromRgbF(1, 1, 1, 0.1f);

// How far apart two opaque colours read, from 1 (the same) to 21 (black on white), by their relative luminance in
// sRGB. Text wants at least 4.5.
inline double contrastRatio(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &colour) {
        auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        const QColor rgb = colour.toRgb();
        return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `fill` darkened just enough for `text` over it to read at `ratio`; `text` is meant to be light.
inline QColor readableUnder(QColor fill, const QColor &text, double ratio = 4.5)
{
    for (int step = 0; step < 40 && contrastRatio(fill, text) < ratio; ++step)
        fill = fill.darker(105);
    return fill;
}

// The palette the program draws its windows in.
inline QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x26, 0x26, 0x28), base(0x1c, 0x1c, 0x1e), text(0xf2, 0xf2, 0xf2);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    p.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x40, 0x9c, 0xff));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x70, 0x74));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x74));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x70, 0x74));
    return p;
}
}
