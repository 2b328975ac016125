/*
 * Turns one raw line of the host's capture stream into a SharedApp. CaptureLine::parse accepts
 * only a JSON object with an object under "data". fromLine then requires a non-empty string app id
 * and a time that IsoTime reads with fractions before it fills the record.
 */
#include "core/SharedApp.h"

#include "core/IsoTime.h"

#include <QJsonDocument>
#include <QJsonObject>

std::optional<CaptureLine> CaptureLine::parse(const QByteArray &line)
{
    // Invalid JSON gives a null document, which is not an object, so malformed lines are rejected
    // here.
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject event = doc.object();
    const QJsonValue data = event.value(QLatin1String("data"));
    if (!data.isObject())
        return std::nullopt;
    return CaptureLine { event, data.toObject() };
}

std::optional<SharedApp> SharedApp::fromLine(const QByteArray &line)
{
    const auto capture = CaptureLine::parse(line);
    if (!capture)
        return std::nullopt;
    const QJsonObject &top = capture->event;
    const QJsonValue app = capture->data.value(QLatin1String("app"));
    if (!app.isObject())
        return std::nullopt;
    const QJsonObject appObject = app.toObject();
    const QJsonValue id = appObject.value(QLatin1String("id"));
    if (!id.isString() || id.toString().isEmpty())
        return std::nullopt;
    const QJsonValue time = top.value(QLatin1String("time"));
    if (!time.isString())
        return std::nullopt;
    const auto at = IsoTime::parseFractional(time.toString());
    if (!at)
        return std::nullopt;

    SharedApp result;
    result.id = id.toString();
    const QJsonValue name = appObject.value(QLatin1String("name"));
    // A missing or non-string name falls back to the id, so the name is never empty.
    result.name = name.isString() ? name.toString() : result.id;
    // A missing, non-numeric or fractional event id reads as 0.
    result.capture = top.value(QLatin1String("id")).toInteger(0);
    result.at = *at;
    return result;
}
