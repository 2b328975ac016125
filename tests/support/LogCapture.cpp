/*
 * Captures every message of one logging category: the constructor records the category under the
 * shared mutex and installs a process-wide handler, the handler appends matching messages, and
 * taken() copies them out. The destructor restores the earlier handler.
 */
#include "LogCapture.h"

#include <mutex>

namespace {

std::mutex captureLock;
QByteArray capturedCategory;
QStringList captured;

void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    std::lock_guard lock(captureLock);
    // Messages with no category, or with another one, are dropped and not passed to the earlier
    // handler.
    if (context.category && capturedCategory == context.category)
        captured.append(message);
}

} // namespace

LogCapture::LogCapture(const QByteArray &category)
{
    {
        std::lock_guard lock(captureLock);
        capturedCategory = category;
        captured.clear();
    }
    m_previous = qInstallMessageHandler(&handle);
    QLoggingCategory::setFilterRules(QString::fromUtf8(category) + QStringLiteral(".debug=true"));
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    QLoggingCategory::setFilterRules(QString());
}

QStringList LogCapture::taken() const
{
    std::lock_guard lock(captureLock);
    return captured;
}
