/*
 * Reads fields of JSON written by others, treating wrong types as absent.
 */
#include "core/JsonFields.h"

#include <QJsonArray>

QString JsonFields::stringAt(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

QStringList JsonFields::strings(const QJsonValue &value)
{
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    QStringList out;
    out.reserve(array.size());
    for (const QJsonValue &item : array) {
        // One non-string item rejects the whole array: ["a", 1] yields an empty list, the same as
        // a missing field.
        if (!item.isString())
            return {};
        out.append(item.toString());
    }
    return out;
}
