#include "notebook/AskRequest.h"

#include "core/IsoTime.h"

#include <QJsonDocument>

#include <cmath>

using namespace Qt::StringLiterals;

QByteArray AskRequest::build(
    double at, const QString &call, const QString &source, const QString &text, const QJsonObject &extra)
{
    QJsonObject object = extra;
    object.insert("at"_L1, IsoTime::formatSeconds(at));
    object.insert("call"_L1, call);
    object.insert("source"_L1, source);
    object.insert("text"_L1, text);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray AskRequest::question(
    double at, const QString &call, const QString &source, const QString &text, double duration)
{
    return build(at, call, source, text, QJsonObject { { "duration_s"_L1, tenths(duration) } });
}

double AskRequest::tenths(double seconds)
{
    // std::round takes halves away from zero.
    return std::round(seconds * 10) / 10;
}
