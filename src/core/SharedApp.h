#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// One line of the host's capture stream: the event and its "data" object; none unless both are objects.
struct CaptureLine
{
    QJsonObject event;
    QJsonObject data;

    static std::optional<CaptureLine> parse(const QByteArray &line);
};

// An application shown on the call: from the host's capture stream, or from the notebook's "app" records.
struct SharedApp
{
    QString id; // bundle identifier, never empty
    QString name; // the application's name, else its id
    qint64 capture = 0; // the host's capture number
    double at = 0; // seconds since 1970

    bool operator==(const SharedApp &) const = default;

    // From one raw line of the capture stream; none unless it carries an app id and a time with fractions.
    static std::optional<SharedApp> fromLine(const QByteArray &line);
};
