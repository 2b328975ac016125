#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// One finished transcription of the call: who said what, and when.
struct SpokenLine
{
    qint64 id = 0; // the host's line id (0 when it gave none)
    QString speaker; // empty when unknown
    QString text; // never empty
    double at = 0; // seconds since 1970

    bool operator==(const SpokenLine &) const = default;

    // From one raw transcription line of the capture stream; none without a non-empty text.
    // `now` stands in for a time that is missing or lacks fractional seconds.
    static std::optional<SpokenLine> fromLine(const QByteArray &line, double now);
};
