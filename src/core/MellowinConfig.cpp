#include "core/MellowinConfig.h"

#include "core/ClaudeTrust.h"
#include "core/IsoTime.h"
#include "core/Log.h"
#include "core/MellowinHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QThreadPool>

#include <mutex>

namespace {

// Every read-modify-write of config.json in this process, so no writer's change is lost.
std::mutex &writeLock()
{
    static std::mutex lock;
    return lock;
}

enum class FileState { missing, object, unusable };

FileState readObject(const QString &path, QJsonObject &object)
{
    QFile file(path);
    if (!file.exists())
        return FileState::missing;
    if (!file.open(QIODevice::ReadOnly))
        return FileState::unusable;
    const QByteArray data = file.readAll();
    if (data.trimmed().isEmpty())
        return FileState::missing;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return FileState::unusable;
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
    readObject(url(), object);
    return object;
}

std::optional<QString> MellowinConfig::string(const QString &key)
{
    const QJsonValue value = read().value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

void MellowinConfig::set(const QString &key, const std::optional<QJsonValue> &value)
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
            return;
        }
        qCWarning(lcApp) << "config.json could not be read; kept it as" << aside;
    }
    if (value)
        object.insert(key, *value);
    else
        object.remove(key);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcApp) << "config.json cannot be written:" << file.errorString();
        return;
    }
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!file.commit())
        qCWarning(lcApp) << "config.json cannot be written:" << file.errorString();
}

QString MellowinConfig::project()
{
    if (const std::optional<QString> chosen = string(QStringLiteral("project"))) {
        // A relative path would depend on the working folder the program happened to start in.
        if (chosen->startsWith(QLatin1Char('/')) && QFileInfo(*chosen).isDir())
            return *chosen;
    }
    const QString folder = workspace();
    QDir().mkpath(folder);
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
    return QStringLiteral("sonnet");
}

QString AgentModel::label() const
{
    const QString raw = rawValue();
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
    return fromRawValue(*raw).value_or(sonnet);
}

void AgentModel::choose(AgentModel model)
{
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
        handler = restartHandler;
    }
    if (handler)
        QThreadPool::globalInstance()->start(std::move(handler));
}
