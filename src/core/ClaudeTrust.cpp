#include "core/ClaudeTrust.h"

#include "core/MellowinConfig.h"
#include "core/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <nlohmann/json.hpp>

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

void ClaudeTrust::trust(const QString &folder)
{
    const QString path = file();
    QByteArray data;
    ordered_json root = ordered_json::object();
    switch (readFile(path, data)) {
    case Read::failed:
        return;
    case Read::ok: {
        std::optional<ordered_json> parsed = parseObject(data);
        if (!parsed)
            return;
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
        return;
    bool changed = false;
    for (const QString &key : keys(folder)) {
        ordered_json &entry = projects[key.toStdString()];
        if (entry.is_null())
            entry = ordered_json::object();
        if (!entry.is_object())
            return;
        const auto flag = entry.find(flagKey);
        if (flag != entry.end() && flag->is_boolean() && flag->get<bool>())
            continue;
        entry[flagKey] = true;
        changed = true;
    }
    if (!changed)
        return;
    std::string text;
    try {
        text = root.dump(2);
    } catch (const ordered_json::exception &) {
        return;
    }
    text += '\n';
    // QSaveFile gives the new file the old one's permission bits before it replaces it.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(text.data(), qint64(text.size()));
    out.commit();
}
