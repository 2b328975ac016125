/*
 * File access for private questions: making the private folder and log, appending whole lines
 * without following links, reading capped polled files, finding the current call and filtering
 * scanned asks. readPolled feeds currentCall, and kept trims what read returns.
 */
#include "ask/AskFiles.h"

#include "ask/AskScan.h"
#include "core/PrivateFiles.h"
#include "core/WholeAppend.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void AskFiles::prepare(const QString &home, const QString &log)
{
    PrivateFiles::makeFolder(home);
    const QByteArray path = QFile::encodeName(log);
    // O_EXCL leaves an existing log untouched, O_NOFOLLOW refuses a symlink, and 0600 makes a new
    // file owner-only.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
}

std::optional<QString> AskFiles::append(const QString &log, const QByteArray &line)
{
    return WholeAppend::append(log, line, WholeAppend::Links::refuse);
}

std::optional<QByteArray> AskFiles::readPolled(const QString &path, qint64 cap)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat info;
    // Checked on the open descriptor, so a non-regular file or one already over cap is refused
    // before any read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > cap) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // EINTR retries; end of file or any other error ends the loop, keeping the bytes read so
        // far.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, n);
        // Rechecked while reading because the file can grow after fstat.
        if (bytes.size() > cap) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

QString AskFiles::currentCall(const std::optional<QString> &notebookCall, const QString &statusFile)
{
    // An empty notebook call falls through to the status file's string "call" field, else an empty
    // string.
    if (notebookCall && !notebookCall->isEmpty())
        return *notebookCall;
    if (const std::optional<QByteArray> bytes = readPolled(statusFile)) {
        const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
        const QJsonValue call = doc.object().value(QLatin1String("call"));
        if (doc.isObject() && call.isString())
            return call.toString();
    }
    return QString();
}

std::optional<QList<AskInFlight>> AskFiles::read(const QString &asksDir, double now)
{
    return AskScan().read(asksDir, now);
}

QList<AskInFlight> AskFiles::kept(const QList<AskInFlight> &asks, double now)
{
    QList<AskInFlight> result;
    for (const AskInFlight &ask : asks) {
        if (ask.state == QLatin1String("started") || ask.state == QLatin1String("queued")
            || ask.state == QLatin1String("running") || ask.state == QLatin1String("failed"))
            result.append(ask);
        else if (ask.state == QLatin1String("answered") && now - ask.endedAt.value_or(now) < answeredFor)
            result.append(ask);
    }
    std::stable_sort(result.begin(), result.end(),
        [](const AskInFlight &a, const AskInFlight &b) { return a.startedAt < b.startedAt; });
    return result;
}
