#include "core/IsoTime.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace {
// date T time [.fraction] (Z | ±hh:mm)
const QRegularExpression &pattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?([Zz]|[+-]\d{2}:?\d{2})$)"));
    return re;
}

std::optional<double> parseWith(const QString &text, bool needFraction)
{
    const auto m = pattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    if (needFraction && m.captured(7).isEmpty())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    const QString zone = m.captured(8);
    if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.mid(2, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    const QDateTime utc(date, time, QTimeZone::utc());
    double seconds = double(utc.toSecsSinceEpoch()) - offset;
    const QString fraction = m.captured(7);
    if (!fraction.isEmpty())
        seconds += (QStringLiteral("0.") + fraction).toDouble();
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
    return QDateTime::fromSecsSinceEpoch(qint64(std::floor(at)), QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QString IsoTime::formatMillis(double at)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(at * 1000.0 + 0.5)), QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

double IsoTime::now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}
