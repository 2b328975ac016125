/*
 * Parses ISO 8601 timestamps into seconds since 1970 and formats them back in UTC. Reader walks a
 * QStringView one character at a time. parseWith chains the date and time fields so that the first
 * missing part leaves every later one empty. It then reads the optional fraction and the zone,
 * validates the result with QDate and QTime, and applies the offset and fraction. Formatting goes
 * through QDateTime in UTC.
 */
#include "core/IsoTime.h"

#include <QDateTime>
#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <string>

namespace {
// date T time [.fraction] (Z | ±hh[:]mm), ASCII digits only. Parsed by hand: a transcript holds thousands of
// these and is read again every few seconds.
class Reader
{
public:
    explicit Reader(QStringView text)
        : m_text(text)
    { }
    bool atEnd() const { return m_at == m_text.size(); }
    bool digitNext() const { return !atEnd() && isDigit(m_text[m_at]); }
    bool take(char16_t a, char16_t b = 0)
    {
        // With b left at 0, only a is accepted.
        if (atEnd() || (m_text[m_at] != a && (b == 0 || m_text[m_at] != b)))
            return false;
        ++m_at;
        return true;
    }
    std::optional<int> number(int digits)
    {
        int value = 0;
        for (int i = 0; i < digits; ++i) {
            if (!digitNext())
                return std::nullopt;
            value = value * 10 + (m_text[m_at++].unicode() - u'0');
        }
        return value;
    }
    QStringView digitRun()
    {
        const qsizetype start = m_at;
        while (digitNext())
            ++m_at;
        return m_text.mid(start, m_at - start);
    }

private:
    static bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
    QStringView m_text;
    qsizetype m_at = 0;
};

std::optional<double> parseWith(QStringView text, bool needFraction)
{
    Reader in(text);
    const auto year = in.number(4);
    // Each field is read only when the previous one succeeded, so "2026-01" leaves day through
    // second empty and the one check on second covers them all.
    const bool dashed = year && in.take(u'-');
    const auto month = dashed ? in.number(2) : std::nullopt;
    const auto day = month && in.take(u'-') ? in.number(2) : std::nullopt;
    const auto hour = day && in.take(u'T', u't') ? in.number(2) : std::nullopt;
    const auto minute = hour && in.take(u':') ? in.number(2) : std::nullopt;
    const auto second = minute && in.take(u':') ? in.number(2) : std::nullopt;
    if (!second)
        return std::nullopt;
    QStringView fraction;
    if (in.take(u'.')) {
        fraction = in.digitRun();
        if (fraction.isEmpty())
            return std::nullopt;
    }
    if (needFraction && fraction.isEmpty())
        return std::nullopt;
    int offset = 0;
    if (!in.take(u'Z', u'z')) {
        const bool east = in.take(u'+');
        if (!east && !in.take(u'-'))
            return std::nullopt;
        const auto hours = in.number(2);
        if (!hours)
            return std::nullopt;
        // The colon is optional: "+0530" and "+05:30" both give 5 h 30 min.
        in.take(u':');
        const auto minutes = in.number(2);
        if (!minutes || *hours > 23 || *minutes > 59)
            return std::nullopt;
        // Example: "+02:00" gives 7200, which is subtracted, so 12:00+02:00 becomes 10:00 UTC.
        offset = (*hours * 3600 + *minutes * 60) * (east ? 1 : -1);
    }
    if (!in.atEnd())
        return std::nullopt;
    const QDate date(*year, *month, *day);
    const QTime time(*hour, *minute, *second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    constexpr qint64 unixEpochDay = 2440588; // the Julian day of 1970-01-01
    // Whole seconds only; the fraction is added below. Example: 1970-01-02T00:00:01Z is Julian day
    // 2440589, so (1 × 86400 + 1) = 86401.
    double seconds = double((date.toJulianDay() - unixEpochDay) * 86400 + time.msecsSinceStartOfDay() / 1000) - offset;
    if (!fraction.isEmpty()) {
        // Fraction "678" becomes "0.678"; any number of digits works because from_chars reads it
        // as a decimal.
        std::string digits = "0.";
        for (QChar c : fraction)
            digits += char(c.unicode());
        double part = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), part);
        seconds += part;
    }
    return seconds;
}
}

std::optional<double> IsoTime::parseFractional(const QString &text)
{
    return parseWith(text, true);
}

std::optional<double> IsoTime::parse(const QString &text)
{
    return parseWith(text, false);
}

QString IsoTime::formatSeconds(double at)
{
    // Floor rounds negative times toward the past, so -0.5 formats as the second before the epoch.
    return QDateTime::fromSecsSinceEpoch(qint64(std::floor(at)), QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QString IsoTime::formatMillis(double at)
{
    // Rounds to the nearest millisecond: 1.2345 s gives floor(1234.5 + 0.5) = 1235 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(at * 1000.0 + 0.5)), QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

double IsoTime::now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}
