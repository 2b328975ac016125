/*
 * Reads and writes the program's config.json and derives settings from it. readObject loads and
 * parses the file on every call and reports it as missing, an object or unusable. set performs
 * each read-modify-write under writeLock and moves an unusable file aside before writing. project
 * falls back to a workspace folder and marks it trusted for Claude Code. AgentModel maps the
 * "model" key to three cases with sonnet as the default. Choosing a different model saves it and
 * hands a restart to the handler registered through WarmAgentRestart.
 */
#include "core/MellowinConfig.h"

#include "core/ClaudeTrust.h"
#include "core/IsoTime.h"
#include "core/Log.h"
#include "core/MellowinHome.h"
#include "core/PrivateFiles.h"
#include "core/SafeSave.h"
#include "core/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QThreadPool>

#include <mutex>
#include <sys/stat.h>
#include <tuple>

namespace {

// Every read-modify-write of config.json in this process, so no writer's change is lost.
std::mutex &writeLock()
{
    static std::mutex lock;
    return lock;
}

enum class FileState { missing, object, unusable };

// What makes a config.json that exists unusable, for the log.
struct Problem
{
    QString what;
    struct stat stamp
    {
    };
};

// One warning per bad version of the file: readers parse it afresh on every call, and a log line each time
// would bury everything else; a fixed file followed by a new fault warns again.
void warnOnce(const QString &path, const std::optional<Problem> &problem)
{
    static std::mutex lock;
    // The key covers path, reason, modification time, size and inode, so any rewrite of the file
    // or a different fault counts as a new version.
    static std::optional<std::tuple<QString, QString, qint64, qint64, qint64, quint64>> warned;
    std::lock_guard guard(lock);
    // A usable or missing file clears the record, so the next fault warns even if it matches an
    // earlier one.
    if (!problem) {
        warned.reset();
        return;
    }
    const auto &st = problem->stamp;
    const auto key = std::make_tuple(path, problem->what, qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec),
        qint64(st.st_size), quint64(st.st_ino));
    if (warned == key)
        return;
    warned = key;
    qCWarning(lcApp).noquote() << path << "cannot be used:" << problem->what
                               << "- every setting in it reads as unset (calls are not followed, setup counts as not "
                                  "done) until it is fixed";
}

FileState readObject(const QString &path, QJsonObject &object)
{
    const auto unusable = [&](const QString &what) {
        Problem problem { what };
        ::stat(QFile::encodeName(path).constData(), &problem.stamp);
        warnOnce(path, problem);
        return FileState::unusable;
    };
    SmallFile::Failure failure {};
    const std::optional<QByteArray> data = SmallFile::read(path, SmallFile::defaultLimit, &failure);
    if (!data) {
        if (failure == SmallFile::Failure::missing) {
            warnOnce(path, std::nullopt);
            return FileState::missing;
        }
        return unusable(SmallFile::describe(failure));
    }
    // A file holding only whitespace counts as missing, so set writes over it without moving it
    // aside.
    if (data->trimmed().isEmpty()) {
        warnOnce(path, std::nullopt);
        return FileState::missing;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError)
        return unusable(QStringLiteral("not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        return unusable(QStringLiteral("not a JSON object"));
    warnOnce(path, std::nullopt);
    object = document.object();
    return FileState::object;
}

std::mutex handlerLock;
std::function<void()> restartHandler;

} // namespace

QString MellowinConfig::home()
{
    return QDir::homePath();
}

QString MellowinConfig::url()
{
    return MellowinHome::path(QStringLiteral("config.json"));
}

QString MellowinConfig::workspace()
{
    return MellowinHome::path(QStringLiteral("workspace"));
}

QJsonObject MellowinConfig::read()
{
    QJsonObject object;
    // Missing or unusable leaves the object empty, so every key reads as unset.
    readObject(url(), object);
    return object;
}

std::optional<QString> MellowinConfig::string(const QString &key)
{
    // Each call rereads and parses the file; nothing is cached between calls.
    const QJsonValue value = read().value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

bool MellowinConfig::set(const QString &key, const std::optional<QJsonValue> &value)
{
    std::lock_guard lock(writeLock());
    const QString path = url();
    QJsonObject object;
    if (readObject(path, object) == FileState::unusable) {
        // What the user wrote is kept, not overwritten by a file holding one key.
        const QString base = path + QStringLiteral(".bad-") + QString::number(qint64(IsoTime::now()));
        QString aside = base;
        // rename() would replace an earlier copy kept aside in the same second.
        for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside = base + '-' + QString::number(n);
        if (!QFile::rename(path, aside)) {
            qCWarning(lcApp, "config.json cannot be read and cannot be moved aside; left unchanged");
            return false;
        }
        qCWarning(lcApp) << "config.json could not be read; kept it as" << aside;
    }
    // No value removes the key.
    if (value)
        object.insert(key, *value);
    else
        object.remove(key);
    // The folder is created first, so the first write on a fresh home has somewhere to go.
    PrivateFiles::makeFolder(QFileInfo(path).absolutePath());
    if (const std::optional<QString> failure
        = SafeSave::write(path, QJsonDocument(object).toJson(QJsonDocument::Indented))) {
        qCWarning(lcApp) << "config.json cannot be written:" << *failure;
        return false;
    }
    return true;
}

QString MellowinConfig::project()
{
    // A value that is not a string, not absolute or not a directory falls back to the workspace.
    if (const std::optional<QString> chosen = string(QStringLiteral("project"))) {
        // A relative path would depend on the working folder the program happened to start in.
        if (chosen->startsWith(QLatin1Char('/')) && QFileInfo(*chosen).isDir())
            return *chosen;
    }
    const QString folder = workspace();
    PrivateFiles::makeFolder(folder);
    // Only an explicit false leads to trust(); an unreadable or non-object file (none) is left
    // untouched.
    if (ClaudeTrust::trusted(folder) == false)
        ClaudeTrust::trust(folder);
    return folder;
}

bool MellowinConfig::projectIsChosen()
{
    return read().value(QStringLiteral("project")).isString();
}

QString MellowinConfig::tilde(const QString &path)
{
    const QString h = home();
    if (path == h)
        return QStringLiteral("~");
    // The trailing slash stops "/home/u" from matching "/home/user2".
    if (path.startsWith(h + '/'))
        return QLatin1Char('~') + path.mid(h.size());
    return path;
}

const std::array<AgentModel, 3> AgentModel::allCases = { AgentModel::opus, AgentModel::sonnet, AgentModel::haiku };

QString AgentModel::rawValue() const
{
    switch (value) {
    case opus:
        return QStringLiteral("opus");
    case sonnet:
        return QStringLiteral("sonnet");
    case haiku:
        return QStringLiteral("haiku");
    }
    // Reached only for a value outside the three cases.
    return QStringLiteral("sonnet");
}

QString AgentModel::label() const
{
    const QString raw = rawValue();
    // "sonnet" becomes "Sonnet".
    return raw.left(1).toUpper() + raw.mid(1);
}

std::optional<AgentModel> AgentModel::fromRawValue(const QString &raw)
{
    for (const AgentModel model : allCases) {
        if (model.rawValue() == raw)
            return model;
    }
    return std::nullopt;
}

AgentModel AgentModel::current()
{
    const std::optional<QString> raw = MellowinConfig::string(QStringLiteral("model"));
    if (!raw)
        return sonnet;
    // An unknown string such as "large" falls back to sonnet, the same as an absent key.
    return fromRawValue(*raw).value_or(sonnet);
}

void AgentModel::choose(AgentModel model)
{
    // Compared with the file's reading, so choosing sonnet while the key is unset writes nothing
    // and restarts nothing.
    if (model == current())
        return;
    MellowinConfig::set(QStringLiteral("model"), QJsonValue(model.rawValue()));
    WarmAgentRestart::restartParkedLater();
}

void WarmAgentRestart::setHandler(std::function<void()> handler)
{
    std::lock_guard lock(handlerLock);
    restartHandler = std::move(handler);
}

void WarmAgentRestart::restartParkedLater()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(handlerLock);
        // Copied under the lock and run outside it, so setHandler can be called meanwhile without
        // waiting on a running restart.
        handler = restartHandler;
    }
    // The handler runs on a pool thread, not the caller's; with no handler set, nothing happens.
    if (handler)
        QThreadPool::globalInstance()->start(std::move(handler));
}
