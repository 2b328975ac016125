#include "core/ClaudeTrust.h"

#include "core/Log.h"
#include "core/MellowinConfig.h"
#include "core/SafeSave.h"
#include "core/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>

#include <sys/stat.h>

using ordered_json = nlohmann::ordered_json;

namespace {

const char *const flagKey = "hasTrustDialogAccepted";

enum class Read { missing, failed, ok };

// Claude Code's record grows with every project it has seen, so it gets a larger cap than a settings file;
// past it the record is left alone rather than rewritten from a part.
constexpr qint64 recordLimit = 64 * 1024 * 1024;

Read readFile(const QString &path, QByteArray &data)
{
    SmallFile::Failure failure {};
    std::optional<QByteArray> bytes = SmallFile::read(path, recordLimit, &failure);
    if (!bytes)
        return failure == SmallFile::Failure::missing ? Read::missing : Read::failed;
    data = std::move(*bytes);
    return Read::ok;
}

// A parsed object, or none. Parsing never throws: a malformed file is simply not an object.
std::optional<ordered_json> parseObject(const QByteArray &data)
{
    ordered_json value = ordered_json::parse(data.cbegin(), data.cend(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

bool flagSet(const ordered_json &projects, const std::string &key)
{
    const auto entry = projects.find(key);
    if (entry == projects.end() || !entry->is_object())
        return false;
    const auto flag = entry->find(flagKey);
    return flag != entry->end() && flag->is_boolean() && flag->get<bool>();
}

} // namespace

QString ClaudeTrust::file()
{
    return MellowinConfig::home() + QStringLiteral("/.claude.json");
}

QStringList ClaudeTrust::keys(const QString &folder)
{
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QStringList result { path };
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (!resolved.isEmpty() && resolved != path)
        result << resolved;
    return result;
}

std::optional<bool> ClaudeTrust::trusted(const QString &folder)
{
    QByteArray data;
    if (readFile(file(), data) != Read::ok)
        return std::nullopt;
    const std::optional<ordered_json> root = parseObject(data);
    if (!root)
        return std::nullopt;
    const auto projects = root->find("projects");
    if (projects == root->end() || !projects->is_object())
        return false;
    for (const QString &key : keys(folder)) {
        if (flagSet(*projects, key.toStdString()))
            return true;
    }
    return false;
}

namespace {

// What tells one version of the file from another: Claude Code rewrites it by replacing it.
struct Stamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};

    bool operator==(const Stamp &other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

Stamp stampOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return Stamp {};
    return Stamp { true, info.st_dev, info.st_ino, info.st_size, info.st_mtim };
}

std::function<void()> &beforeReplace()
{
    static std::function<void()> hook;
    return hook;
}

enum class Outcome { done, changedMeanwhile };

Outcome trustOnce(const QString &path, const QString &folder)
{
    const Stamp before = stampOf(path);
    QByteArray data;
    ordered_json root = ordered_json::object();
    switch (readFile(path, data)) {
    case Read::failed:
        return Outcome::done;
    case Read::ok: {
        std::optional<ordered_json> parsed = parseObject(data);
        if (!parsed)
            return Outcome::done;
        root = std::move(*parsed);
        break;
    }
    case Read::missing:
        break;
    }
    ordered_json &projects = root["projects"];
    if (projects.is_null())
        projects = ordered_json::object();
    // Claude Code's own data is never replaced: a "projects" or an entry of another shape stays as it is.
    if (!projects.is_object())
        return Outcome::done;
    bool changed = false;
    for (const QString &key : ClaudeTrust::keys(folder)) {
        ordered_json &entry = projects[key.toStdString()];
        if (entry.is_null())
            entry = ordered_json::object();
        if (!entry.is_object())
            return Outcome::done;
        const auto flag = entry.find(flagKey);
        if (flag != entry.end() && flag->is_boolean() && flag->get<bool>())
            continue;
        entry[flagKey] = true;
        changed = true;
    }
    if (!changed)
        return Outcome::done;
    std::string text;
    try {
        text = root.dump(2);
    } catch (const ordered_json::exception &) {
        return Outcome::done;
    }
    text += '\n';
    // The file keeps its owner's permission bits.
    bool changedMeanwhile = false;
    const std::optional<QString> failure
        = SafeSave::write(path, QByteArray::fromStdString(text), SafeSave::Access::asBefore, [&] {
              if (beforeReplace())
                  beforeReplace()();
              // Claude Code may have rewritten the file since it was read: replacing it now would lose that.
              changedMeanwhile = !(stampOf(path) == before);
              return !changedMeanwhile;
          });
    if (changedMeanwhile)
        return Outcome::changedMeanwhile;
    if (failure)
        qCWarning(lcApp) << "Claude Code's trust of the project folder could not be saved:" << *failure;
    return Outcome::done;
}

} // namespace

void ClaudeTrust::trust(const QString &folder)
{
    const QString path = file();
    // Merged again once when the file changed under us; a file that keeps changing is left to its owner.
    if (trustOnce(path, folder) == Outcome::changedMeanwhile)
        trustOnce(path, folder);
}

void ClaudeTrust::setBeforeReplaceForTesting(std::function<void()> hook)
{
    beforeReplace() = std::move(hook);
}
