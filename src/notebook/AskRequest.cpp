/*
 * Builds the compact JSON request for a question: build copies the caller's extra keys, then
 * writes "at", "call", "source" and "text" over them, so those four replace any extra key of the
 * same name; question adds only "duration_s".
 */
#include "notebook/AskRequest.h"

#include "core/IsoTime.h"

#include <QJsonDocument>

#include <cmath>

QByteArray AskRequest::build(
    double at, const QString &call, const QString &source, const QString &text, const QJsonObject &extra)
{
    QJsonObject object = extra;
    object.insert(QLatin1String("at"), IsoTime::formatSeconds(at));
    object.insert(QLatin1String("call"), call);
    object.insert(QLatin1String("source"), source);
    object.insert(QLatin1String("text"), text);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray AskRequest::question(
    double at, const QString &call, const QString &source, const QString &text, double duration)
{
    return build(at, call, source, text, QJsonObject { { QLatin1String("duration_s"), tenths(duration) } });
}

// Negative values also round away from zero: -1.25 → -12.5 → -13 → -1.3.
double AskRequest::tenths(double seconds)
{
    // std::round takes halves away from zero.
    return std::round(seconds * 10) / 10;
}
