#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The request that hands a question to mellowin-ask: one compact JSON object. The private question and a
// note's run action both build it here.
namespace AskRequest {
// "at" (UTC, whole seconds, "Z"), "call", "source", "text", and the source's own keys.
QByteArray build(double at, const QString &call, const QString &source, const QString &text,
    const QJsonObject &extra = QJsonObject());
// A private question: "duration_s" in tenths of a second.
QByteArray question(double at, const QString &call, const QString &source, const QString &text, double duration);
// Tenths of a second, halves away from zero (3.25 → 3.3).
double tenths(double seconds);
}
