/*
 * Works out which folder is the user's wiki and keeps a symbolic link to it inside the home
 * folder. `root()` takes the environment variable when it is set, else `chosen()`, which reads
 * "wikiPath" from the settings file on every call. `linkUp()` inspects whatever is at `link()`. A
 * link that already points at the chosen folder is left alone. A link elsewhere, or a real folder,
 * may have its contents carried into an empty chosen folder, and anything else is moved aside. A
 * fresh link is then made. The helpers treat ".DS_Store" entries as nothing, so a folder holding
 * only those still counts as empty and can be replaced.
 */
#include "core/WikiHome.h"

#include "core/IsoTime.h"
#include "core/MellowinHome.h"
#include "core/PrivateFiles.h"
#include "core/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const QString dsStore = QStringLiteral(".DS_Store");

// Uses lstat, so a dangling link still counts as something at the path.
bool lexists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString errorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// Removes a folder that isEmpty() judged empty: its ".DS_Store" entries and then the folder itself
// (or a link standing at its place).
void removeEmpty(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return;
    // A file or link standing here is unlinked rather than followed, so the thing it points at is
    // never touched.
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(native.constData());
        return;
    }
    std::error_code ignored;
    // Errors are ignored. If anything else appeared in the folder since isEmpty(), the rmdir below
    // fails and the folder stays.
    fs::remove_all(fs::path(native.toStdString()) / ".DS_Store", ignored);
    ::rmdir(native.constData());
}

// Moves a file or folder, also across file systems (copy, then remove the original).
std::optional<QString> moveItem(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray destination = QFile::encodeName(to);
    // rename() is tried first. Only EXDEV (source and destination on different file systems) falls
    // back to copying; any other error is reported as is.
    if (::rename(source.constData(), destination.constData()) == 0)
        return std::nullopt;
    if (errno != EXDEV)
        return errorText(errno);
    std::error_code error;
    fs::copy(source.toStdString(), destination.toStdString(),
        fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    // A half-finished copy is removed so the destination is not left holding a partial wiki.
    if (error) {
        std::error_code ignored;
        fs::remove_all(destination.toStdString(), ignored);
        return QString::fromStdString(error.message());
    }
    // The copy is complete at this point, so a failure to remove the source is not reported.
    fs::remove_all(source.toStdString(), error);
    return std::nullopt;
}

// True only for a folder named "mellowin" whose parent's name starts with ".quarn" and sits
// directly in the home folder. For example, with home "/Users/a", the path
// "/Users/a/.quarn-x/mellowin" qualifies.
bool isDefaultHome(const QString &root)
{
    const QFileInfo info(QDir::cleanPath(root));
    if (info.fileName() != QLatin1String("mellowin"))
        return false;
    const QFileInfo parent(info.absolutePath());
    if (!parent.fileName().startsWith(QLatin1String(".quarn")))
        return false;
    return QDir::cleanPath(parent.absolutePath()) == QDir::cleanPath(MellowinHome::home());
}

} // namespace

QString WikiHome::shared()
{
    return QDir::cleanPath(MellowinHome::home() + QStringLiteral("/.quarn-mellowin"));
}

QString WikiHome::settings()
{
    return shared() + QStringLiteral("/settings.json");
}

QString WikiHome::link()
{
    return MellowinHome::path(QStringLiteral("wiki"));
}

QString WikiHome::chosen()
{
    const QString fallback = shared() + QStringLiteral("/wiki");
    const std::optional<QByteArray> bytes = SmallFile::read(settings());
    // A missing settings file, unparsable JSON or a non-string "wikiPath" all give the fallback,
    // because object() of bad JSON is empty.
    if (!bytes)
        return fallback;
    const QJsonValue value = QJsonDocument::fromJson(*bytes).object().value(QStringLiteral("wikiPath"));
    if (!value.isString())
        return fallback;
    // Blanks around the value and a path relative to wherever the program was started are not a wiki folder.
    QString path = value.toString().trimmed();
    // Only a bare "~" or a leading "~/" is expanded. "~/Notes" becomes home + "/Notes", since
    // mid(1) keeps the slash. "~other" is left as is and then fails the absolute-path check.
    if (path == QLatin1String("~"))
        path = MellowinHome::home();
    else if (path.startsWith(QLatin1String("~/")))
        path = MellowinHome::home() + path.mid(1);
    if (!path.startsWith('/'))
        return fallback;
    return QDir::cleanPath(path);
}

QString WikiHome::root()
{
    const QString given = qEnvironmentVariable("MELLOWIN_WIKI");
    // An empty variable counts as unset.
    return given.isEmpty() ? chosen() : given;
}

bool WikiHome::isEmpty(const QString &folder)
{
    // Nothing at the path counts as empty. A file, or a link to something other than a folder,
    // does not count as empty. QFileInfo follows links, so a link to a folder is judged by that
    // folder's contents.
    if (!lexists(folder))
        return true;
    const QFileInfo info(folder);
    if (!info.isDir())
        return false;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    // A folder that cannot be read counts as not empty, so callers never replace it.
    if (!dir)
        return false;
    bool empty = true;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..") || name == dsStore)
            continue;
        empty = false;
        break;
    }
    ::closedir(dir);
    return empty;
}

std::optional<QString> WikiHome::linkUp()
{
    return linkUp(IsoTime::now());
}

std::optional<QString> WikiHome::linkUp(double now)
{
    // An environment override, or a home that is not the default one, means the link is not
    // managed here, and nothing is done.
    if (!qEnvironmentVariable("MELLOWIN_WIKI").isEmpty())
        return std::nullopt;
    const QString home = MellowinHome::root();
    if (!isDefaultHome(home))
        return std::nullopt;
    const QString target = chosen();
    const QString wiki = link();
    const QByteArray nativeLink = QFile::encodeName(wiki);
    const QString chosenParent = QFileInfo(target).absolutePath();

    struct stat st;
    // When lstat fails, nothing stands at the link path, so the code goes straight to creating the
    // link.
    if (::lstat(nativeLink.constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            const std::optional<QString> destination = MellowinHome::linkTarget(wiki);
            QString old;
            if (destination) {
                // A relative link target is resolved against the folder holding the link before it
                // is compared with `target`.
                old = QDir::cleanPath(QFileInfo(wiki).absoluteDir().absoluteFilePath(*destination));
                if (old == target)
                    return std::nullopt;
            }
            // Contents are carried over only from a non-empty old folder into an empty chosen one.
            // Otherwise the old folder stays where it is, and only the link is replaced.
            if (destination && !isEmpty(old) && isEmpty(target)) {
                PrivateFiles::makeFolder(chosenParent);
                // Clears an empty target, including its ".DS_Store" entries, so that the move can
                // take its place.
                removeEmpty(target);
                if (auto error = moveItem(old, target))
                    return QStringLiteral("wiki: couldn't move ") + old + QStringLiteral(" to ") + target
                        + QStringLiteral(": ") + *error;
            }
            ::unlink(nativeLink.constData());
        } else {
            // Something other than a link is at the path. The parent of the chosen folder is
            // created first, so the move has somewhere to land.
            PrivateFiles::makeFolder(chosenParent);
            // Only a folder becomes the shared wiki; anything else is kept aside.
            if (S_ISDIR(st.st_mode) && isEmpty(target)) {
                removeEmpty(target);
                if (auto error = moveItem(wiki, target))
                    return QStringLiteral("wiki: couldn't move ") + wiki + QStringLiteral(" to ") + target
                        + QStringLiteral(": ") + *error;
            } else if (auto error = MellowinHome::moveAside(wiki, home, QStringLiteral("wiki-before-shared"), now)) {
                return QStringLiteral("wiki: couldn't move ") + wiki + QStringLiteral(" aside: ") + *error;
            }
        }
    }
    // The home folder must exist before the link can be made. symlink() fails if something is
    // still at the path, for example after a failed unlink, and that failure is returned as the
    // message.
    PrivateFiles::makeFolder(home);
    if (::symlink(QFile::encodeName(target).constData(), nativeLink.constData()) != 0) {
        const int error = errno;
        return QStringLiteral("wiki: couldn't link ") + wiki + QStringLiteral(": ") + errorText(error);
    }
    // Every path that reaches this line has changed something, so a message is returned for the
    // log.
    return QStringLiteral("wiki: ") + wiki + QStringLiteral(" → ") + target;
}
