#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The download command's standard output: JSON objects, one a line. Lines may arrive in pieces.
class ModelDownloadOutput
{
public:
    struct Update
    {
        std::optional<double> progress; // clamped to 0-1; NaN counts as 0
        std::optional<QString> name; // never empty
        bool operator==(const Update &) const = default;
    };

    // Takes the bytes that arrived; returns the progress objects among the lines they completed.
    QList<Update> feed(const QByteArray &bytes);

    // The last "error" text of an error object.
    const QString &lastError() const { return m_lastError; }
    // A progress object (one with "id") was seen: the tool accepted the command.
    bool sawProgress() const { return m_sawProgress; }

private:
    QByteArray m_partial;
    QString m_lastError;
    bool m_sawProgress = false;
};
