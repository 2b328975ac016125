/*
 * Locates the resource folder shipped beside the executable and derives the scripts and plugin
 * folders from it; a test override is kept under resourcesLock. linkBin() keeps the home folder's
 * bin link pointing at the scripts folder.
 */
#include "core/Scripts.h"

#include "core/IsoTime.h"
#include "core/MellowinHome.h"
#include "core/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace {

std::mutex resourcesLock;
QString overriddenResources;

QString defaultResources()
{
    // Computed once per process: /usr/bin/mellowin gives /usr/share/mellowin. If the first call
    // comes before the application object exists, the /proc/self/exe path is used and kept.
    static const QString folder = [] {
        const QString program = QCoreApplication::instance()
            ? QCoreApplication::applicationDirPath()
            : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
        return QDir::cleanPath(program + QStringLiteral("/../share/mellowin"));
    }();
    return folder;
}

} // namespace

QString Scripts::resources()
{
    std::lock_guard lock(resourcesLock);
    return overriddenResources.isEmpty() ? defaultResources() : overriddenResources;
}

void Scripts::setResourcesForTesting(const QString &folder)
{
    std::lock_guard lock(resourcesLock);
    overriddenResources = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

QString Scripts::bin()
{
    return resources() + QStringLiteral("/bin");
}

QString Scripts::plugin()
{
    return resources() + QStringLiteral("/claude-plugin");
}

QString Scripts::binLink()
{
    return MellowinHome::path(QStringLiteral("bin"));
}

void Scripts::linkBin()
{
    const QString target = bin();
    // Without the scripts folder nothing is linked, and any existing link stays as it is.
    if (!QFileInfo::exists(target))
        return;
    PrivateFiles::makeFolder(MellowinHome::root());
    const QString link = binLink();
    if (const std::optional<QString> current = MellowinHome::linkTarget(link)) {
        // A relative link target is resolved against the link's own folder, so a relative link
        // that leads to bin() counts as current.
        const QString destination = QDir::cleanPath(QFileInfo(link).absoluteDir().absoluteFilePath(*current));
        if (destination == QDir::cleanPath(target))
            return;
    }
    MellowinHome::placeLink(link, target, IsoTime::now());
}

bool Scripts::exists(const QString &name)
{
    const QFileInfo info(bin() + '/' + name);
    return info.isFile() && info.isExecutable();
}
