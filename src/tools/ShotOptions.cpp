/*
 * Turns the screenshot mode's option texts into a picture size and a capture delay, checking each
 * value against the limits in the header. Any text that does not parse, or that parses to a value
 * out of range, gives the default instead of an error.
 */
#include "tools/ShotOptions.h"

#include <QRegularExpression>

#include <cmath>

std::optional<double> ShotOptions::number(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral(R"(\A[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\z)"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

QSize ShotOptions::size(const std::optional<QString> &text)
{
    if (!text)
        return defaultSize;
    QList<double> numbers;
    // Empty pieces are skipped, so "480xx900" and "x480x900" still give the two numbers 480 and
    // 900.
    for (const QString &piece : text->split(u'x', Qt::SkipEmptyParts)) {
        if (const auto n = number(piece))
            numbers << *n;
    }
    if (numbers.size() != 2)
        return defaultSize;
    // Each side is rounded before the range check, so "0.4x10" rounds its width to 0 and returns
    // the default size.
    const double w = std::round(numbers.at(0)), h = std::round(numbers.at(1));
    if (w < 1 || h < 1 || w > maxSide || h > maxSide)
        return defaultSize;
    return { int(w), int(h) };
}

int ShotOptions::waitMs(const std::optional<QString> &text)
{
    const auto seconds = text ? number(*text) : std::nullopt;
    if (!seconds || *seconds > maxWait)
        return int(defaultWait * 1000);
    // A positive value is rounded to the nearest millisecond: "1.5" gives 1500, and "0.0004" gives
    // 0.
    return *seconds <= 0 ? 0 : int(std::lround(*seconds * 1000));
}
