/*
 * Splits the download tool's output into lines and turns each completed JSON line into an update
 * or an error. Bytes after the last newline wait in m_partial for the next feed, so a line split
 * across reads is parsed once it is whole. Error objects only set m_lastError, and any object with
 * "id" marks sawProgress.
 */
#include "setup/ModelDownloadOutput.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {
// A line longer than this is no progress object; it is dropped rather than kept growing.
constexpr qsizetype maxLine = 1 << 20;
}

QList<ModelDownloadOutput::Update> ModelDownloadOutput::feed(const QByteArray &bytes)
{
    QList<Update> updates;
    m_partial += bytes;
    qsizetype newline;
    // Each pass removes one line and its newline from the front. A line that isn't a JSON object,
    // such as a blank or broken one, is skipped.
    while ((newline = m_partial.indexOf('\n')) >= 0) {
        const QByteArray line = m_partial.left(newline);
        m_partial.remove(0, newline + 1);
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject())
            continue;
        const QJsonObject object = document.object();
        const QJsonValue error = object.value(QStringLiteral("error"));
        if (error.isString()) {
            m_lastError = error.toString();
            continue;
        }
        if (!object.contains(QStringLiteral("id")))
            continue;
        m_sawProgress = true;
        Update update;
        const QJsonValue progress = object.value(QStringLiteral("progress"));
        if (progress.isDouble()) {
            const double value = progress.toDouble();
            // std::clamp would pass NaN through unchanged, so NaN is caught first; 1.7 becomes 1
            // and -0.2 becomes 0.
            update.progress = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
        }
        const QJsonValue name = object.value(QStringLiteral("name"));
        if (name.isString() && !name.toString().isEmpty())
            update.name = name.toString();
        updates.append(update);
    }
    if (m_partial.size() > maxLine)
        m_partial.clear();
    return updates;
}
