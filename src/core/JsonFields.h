#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

// Lenient reads of JSON written by others: a field of the wrong type reads as absent.
namespace JsonFields {
// The string at `key`; empty when missing or not a string.
QString stringAt(const QJsonObject &object, QLatin1StringView key);
// An array made only of strings; anything else reads as none.
QStringList strings(const QJsonValue &value);
}
