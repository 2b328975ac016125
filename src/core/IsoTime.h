#pragma once

#include <QString>

#include <optional>

// ISO 8601 times as the host, the scripts and the agent write them. Dates are seconds since 1970.
namespace IsoTime {
// 0001-01-01T00:00:00Z in seconds since 1970: earlier than any time the program meets.
inline constexpr double distantPast = -62135596800.0;

// Internet date-time with fractional seconds ("2026-01-02T03:04:05.678Z", offsets allowed); none otherwise.
std::optional<double> parseFractional(const QString &text);
// With or without fractional seconds.
std::optional<double> parse(const QString &text);
// UTC, whole seconds: "2026-01-02T03:04:05Z".
QString formatSeconds(double at);
// UTC with milliseconds: "2026-01-02T03:04:05.678Z".
QString formatMillis(double at);
// Wall clock now, seconds since 1970.
double now();
}
