/*
 * Shared helpers for the simulated tools: state and home paths, clock and ISO time, paced sleeps,
 * JSON file reading, atomic writes and line appends, a state lock, invocation logging, id checks,
 * child detachment and output. Paths come first from environment variables, then from host.json,
 * then from folders under HOME. The globals here are read by logInvocation and by the tool code.
 */
#include "Sim.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace Sim {

QString tool;
QStringList args;
QString argv0;
QString selfExe;
QByteArray stdinRead;

QString userHome()
{
    const QByteArray h = qgetenv("HOME");
    return h.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(h);
}

QString stateDir()
{
    // The folder is created on every call, so callers can write under it without checking.
    QString dir = QString::fromLocal8Bit(qgetenv("QUARN_SIM_DIR"));
    if (dir.isEmpty())
        dir = userHome() + QStringLiteral("/.quarn-sim");
    QDir().mkpath(dir);
    return dir;
}

QString statePath(const QString &name)
{
    return stateDir() + QLatin1Char('/') + name;
}

QString mellowinHome()
{
    const QString env = QString::fromLocal8Bit(qgetenv("MELLOWIN_HOME"));
    // Only an absolute MELLOWIN_HOME is used. A relative one falls through to the home recorded in
    // host.json, then to ~/.quarn/mellowin.
    if (env.startsWith(QLatin1Char('/')))
        return env;
    const QString recorded = hostState().value(QStringLiteral("home")).toString();
    if (!recorded.isEmpty())
        return recorded;
    return userHome() + QStringLiteral("/.quarn/mellowin");
}

double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString isoMs(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString isoNoFraction(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate);
}

int paceMs()
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue("QUARN_SIM_PACE_MS", &ok);
    // A negative or unparsable QUARN_SIM_PACE_MS gives 1000, while 0 is accepted.
    return ok && v >= 0 ? v : 1000;
}

void sleepMs(int ms)
{
    if (ms <= 0)
        return;
    // For example, 1500 ms becomes 1 s plus 500000000 ns. On EINTR, nanosleep leaves the remaining
    // time in ts, so the loop resumes the sleep rather than restarting it.
    timespec ts { ms / 1000, long(ms % 1000) * 1000000L };
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) { }
}

std::optional<QByteArray> readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

std::optional<QJsonObject> readObject(const QString &path)
{
    const auto bytes = readFile(path);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

// QSaveFile writes to a temporary file and renames it on commit, so readers never see a partial
// file. Missing parent folders are made first.
bool writeAtomic(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(data);
    return f.commit();
}

bool appendLine(const QString &path, const QByteArray &line)
{
    // The real agent scripts keep the notebooks, and the folders they make, for the user alone.
    QStringList missing;
    // Walks up from the parent folder and prepends each missing ancestor, so they are created
    // top-down. For example, writing /a/b/c/f with only /a present creates /a/b, then /a/b/c.
    for (QString at = QFileInfo(path).absolutePath(); !QFileInfo::exists(at) && at != QLatin1String("/");
         at = QFileInfo(at).path())
        missing.prepend(at);
    for (const QString &at : std::as_const(missing))
        ::mkdir(QFile::encodeName(at).constData(), 0700);
    // With O_APPEND each write goes to the current end of the file, so separate processes
    // appending whole lines do not overwrite each other.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray all = line + '\n';
    ssize_t n;
    do {
        n = ::write(fd, all.constData(), size_t(all.size()));
    } while (n < 0 && errno == EINTR);
    // Only a partial write is undone. A failed write leaves the file as it is and returns false.
    if (n > 0 && n < all.size()) {
        // Cut short (a full disk): take the half line back, unless another writer has appended since.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        struct stat st;
        // The cut is made only while our write still ends the file, that is, while its size equals
        // our offset. For example, a 100-byte line cut to 60 bytes at offset 1060 is truncated
        // back to 1000.
        if (end >= n && ::fstat(fd, &st) == 0 && st.st_size == end && ::ftruncate(fd, end - n) != 0)
            err("could not take back a half-written line of " + QFile::encodeName(path) + "\n");
    }
    ::close(fd);
    // True only when the whole line, newline included, was written.
    return n == all.size();
}

QList<QJsonObject> readLines(const QString &path)
{
    QList<QJsonObject> result;
    const auto bytes = readFile(path);
    if (!bytes)
        return result;
    // Blank, malformed and non-object lines are skipped without notice.
    for (const QByteArray &line : bytes->split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            result.append(doc.object());
    }
    return result;
}

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Blocks until an exclusive flock on the state lock file is held, retrying after signal
// interruptions. It returns the descriptor, or -1 if the file cannot be opened, which unlockState
// accepts.
int lockState()
{
    const QString path = statePath(QStringLiteral("lock"));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        while (::flock(fd, LOCK_EX) == -1 && errno == EINTR) { }
    }
    return fd;
}

void unlockState(int fd)
{
    if (fd >= 0)
        ::close(fd); // closing drops the lock
}

QJsonObject hostState()
{
    QJsonObject host = readObject(statePath(QStringLiteral("host.json"))).value_or(QJsonObject());
    // A host.json with no up key, or no host.json at all, reads as up: true.
    if (!host.contains(QStringLiteral("up")))
        host.insert(QStringLiteral("up"), true);
    return host;
}

void saveHost(const QJsonObject &host)
{
    writeAtomic(statePath(QStringLiteral("host.json")), QJsonDocument(host).toJson(QJsonDocument::Indented));
}

QString failure(const QString &what)
{
    // Reads the given key under fail in host state; an empty string means no failure is set.
    return hostState().value(QStringLiteral("fail")).toObject().value(what).toString();
}

void logInvocation()
{
    QJsonObject line { { QStringLiteral("tool"), tool }, { QStringLiteral("argv"), QJsonArray::fromStringList(args) },
        { QStringLiteral("time"), isoMs(nowMs()) }, { QStringLiteral("pid"), qint64(::getpid()) } };
    // stdin is logged only when stdinRead holds data; a null array means nothing was read.
    if (!stdinRead.isNull())
        line.insert(QStringLiteral("stdin"), QString::fromUtf8(stdinRead));
    appendLine(statePath(QStringLiteral("invocations.ndjson")), compact(line));
}

bool safeId(const QString &id)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]+$"));
    // Letters, digits, dot, underscore and dash only, excluding . and .., so an id can hold no
    // slash and cannot name the current or parent folder.
    return re.match(id).hasMatch() && id != QLatin1String(".") && id != QLatin1String("..");
}

bool uuidLike(const QString &id)
{
    static const QRegularExpression re(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return re.match(id).hasMatch();
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

bool ownerGone()
{
    static const pid_t owner = pid_t(qEnvironmentVariableIntValue("QUARN_SIM_OWNER"));
    // The owner pid is read once per process, and 0 or 1 means there is no owner. Only ESRCH
    // counts as gone, so an owner that cannot be signalled for another reason still counts as
    // alive.
    return owner > 1 && ::kill(owner, 0) != 0 && errno == ESRCH;
}

// Runs in a forked child. setsid moves it into a new session, away from the parent's terminal and
// process group. Descriptors 3 to 1023 are closed, stdin goes to /dev/null, and stdout and stderr
// go to the log, or to /dev/null if the log cannot be opened.
void detachChild(const QString &log)
{
    ::setsid();
    for (int fd = 3; fd < 1024; ++fd)
        ::close(fd);
    const int null = ::open("/dev/null", O_RDWR);
    int logFd = -1;
    if (!log.isEmpty())
        logFd = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    ::dup2(null, 0);
    ::dup2(logFd >= 0 ? logFd : null, 1);
    ::dup2(logFd >= 0 ? logFd : null, 2);
    // Descriptors 0 to 2 are now the standard streams, so only a higher one is closed.
    if (null > 2)
        ::close(null);
    if (logFd > 2)
        ::close(logFd);
}

static void writeAll(int fd, const QByteArray &text)
{
    qsizetype done = 0;
    // Retries after short writes and EINTR, and stops without notice on any other error or a
    // zero-byte write.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

void out(const QByteArray &text)
{
    writeAll(STDOUT_FILENO, text);
}

void err(const QByteArray &text)
{
    writeAll(STDERR_FILENO, text);
}

QString resolveCall(const QString &given)
{
    // An explicit call wins, then the call in call.json, then the trimmed text of calls/current;
    // otherwise the result is empty.
    if (!given.isEmpty())
        return given;
    const QString home = mellowinHome();
    if (const auto live = readObject(home + QStringLiteral("/call.json"))) {
        const QString call = live->value(QStringLiteral("call")).toString();
        if (!call.isEmpty())
            return call;
    }
    if (const auto current = readFile(home + QStringLiteral("/calls/current")))
        return QString::fromUtf8(*current).trimmed();
    return QString();
}

bool appendRecord(const QString &call, QJsonObject record)
{
    // The call id becomes a folder name, so an id that fails safeId is refused.
    if (!safeId(call))
        return false;
    // A record without at is stamped with the current time in milliseconds.
    if (!record.contains(QStringLiteral("at")))
        record.insert(QStringLiteral("at"), nowMs());
    const QString path = mellowinHome() + QStringLiteral("/calls/") + call + QStringLiteral("/notebook.jsonl");
    return appendLine(path, compact(record));
}

QList<QJsonObject> spokenLines(const QString &call)
{
    // Collects this call's transcription_finished lines from the capture log, in file order.
    QList<QJsonObject> lines;
    for (const QJsonObject &line : readLines(statePath(QStringLiteral("capture.ndjson")))) {
        if (line.value(QStringLiteral("call_id")).toString() == call
            && line.value(QStringLiteral("type")).toString() == QLatin1String("transcription_finished"))
            lines.append(line);
    }
    return lines;
}

} // namespace Sim
