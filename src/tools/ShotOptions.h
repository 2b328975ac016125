#pragma once

#include <QSize>
#include <QString>

#include <optional>

// The command-line options of the screenshot mode, read strictly: a value that is not what it must be
// takes the default, so no huge, empty or negative picture and no endless wait can come from it.
namespace ShotOptions {
inline constexpr QSize defaultSize { 480, 900 };
inline constexpr int maxSide = 8192;
inline constexpr double defaultWait = 1.5; // seconds
inline constexpr double maxWait = 60;

// A finite number written in plain decimal notation as the whole text ("12", "-0.5", "1e3"); none for
// blanks around it, trailing text, hexadecimal, "inf" or "nan".
std::optional<double> number(const QString &text);

// "W" "x" "H": the text split at every "x", empty pieces and pieces that are no number dropped; exactly two
// numbers left are the size, when each rounds to 1 to maxSide pixels. Otherwise the default.
QSize size(const std::optional<QString> &text);

// The delay before the capture in milliseconds: 0 (the next turn of the event loop) for a number at or below
// zero; the default for no number or one beyond maxWait.
int waitMs(const std::optional<QString> &text);

}
