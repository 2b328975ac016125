/*
 * Works out the program's per-user folder from MELLOWIN_HOME or the host variant, and provides
 * file-system helpers around it: building paths, writing the home as "~", creation times, reading
 * links, and turning a path into a symbolic link without deleting what was there. placeLink calls
 * moveAside to keep a real file or folder, then swaps a new link in with a rename. No state is
 * kept between calls, and the environment is read again on every call.
 */
#include "core/MellowinHome.h"

#include "core/QuarnHost.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

QString MellowinHome::home()
{
    return QDir::homePath();
}

QString MellowinHome::rootFor(const QByteArray &mellowinHome, const QString &home, const QString &hostEnv)
{
    // An absolute value is used as given, only cleaned, so "/tmp//m/" gives "/tmp/m". A relative
    // or empty value is ignored and the default is built instead.
    if (mellowinHome.startsWith('/'))
        return QDir::cleanPath(QString::fromLocal8Bit(mellowinHome));
    // The env is appended with no separator: "prod" gives ~/.quarn/mellowin, and "dev" gives
    // ~/.quarndev/mellowin.
    const QString middle
        = hostEnv == QLatin1String("prod") ? QStringLiteral(".quarn") : QStringLiteral(".quarn") + hostEnv;
    return QDir::cleanPath(home + '/' + middle + QStringLiteral("/mellowin"));
}

QString MellowinHome::root()
{
    const QByteArray given = qgetenv("MELLOWIN_HOME");
    // Only a relative or missing value needs the host variant, which is computed once.
    if (given.startsWith('/'))
        return rootFor(given, home(), QString());
    return rootFor(given, home(), QuarnHost::current().env);
}

QString MellowinHome::path(const QString &name)
{
    // cleanPath folds "." and "..", so "a/../b" becomes root()/b. A name with leading ".." can
    // still lead out of root().
    return name.isEmpty() ? root() : QDir::cleanPath(root() + '/' + name);
}

QString MellowinHome::tilde(const QString &name)
{
    const QString p = path(name);
    const QString h = QDir::cleanPath(home());
    // Matching on the home plus "/" keeps "/home/uu/x" from being shortened under a home of
    // "/home/u".
    if (p.startsWith(h + '/'))
        return QLatin1Char('~') + p.mid(h.size());
    return p;
}

std::optional<double> MellowinHome::created(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    QDateTime at = info.birthTime();
    if (!at.isValid())
        at = info.lastModified();
    if (!at.isValid())
        return std::nullopt;
    // The result is in seconds with a fraction: 1500 ms gives 1.5.
    return at.toMSecsSinceEpoch() / 1000.0;
}

std::optional<QString> MellowinHome::linkTarget(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // lstat looks at the link itself. A missing path and a regular file both give none.
    if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return std::nullopt;
    QByteArray buffer(PATH_MAX, '\0');
    // readlink writes no terminating NUL, so its count n is what the buffer is truncated to.
    const ssize_t n = ::readlink(native.constData(), buffer.data(), buffer.size());
    if (n < 0)
        return std::nullopt;
    buffer.truncate(n);
    return QFile::decodeName(buffer);
}

std::optional<QString> MellowinHome::moveAside(
    const QString &path, const QString &folder, const QString &name, double now)
{
    QString aside = folder + '/' + name;
    struct stat st;
    // lstat does not follow links, so a dangling link also counts as taken. With now = 12.9 the
    // name becomes "<name>-12". The suffixed name is not checked again.
    if (::lstat(QFile::encodeName(aside).constData(), &st) == 0)
        aside = folder + '/' + name + '-' + QString::number(qint64(now));
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return QString::fromStdString(std::generic_category().message(errno));
    return std::nullopt;
}

std::optional<QString> MellowinHome::placeLink(const QString &linkPath, const QString &target, double now)
{
    const QByteArray native = QFile::encodeName(linkPath);
    const QByteArray to = QFile::encodeName(target);
    struct stat st;
    // Only a non-link is moved aside. An existing link is replaced by the rename below, and a
    // missing path needs nothing.
    if (::lstat(native.constData(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        const QFileInfo info(linkPath);
        if (auto error
            = moveAside(linkPath, info.absolutePath(), info.fileName() + QStringLiteral("-before-link"), now))
            return error;
    }
    // A new link beside the old one, renamed over it, so the place never holds nothing and an
    // old link to a folder is replaced rather than followed.
    const QByteArray temporary = native + ".new-" + QByteArray::number(qint64(::getpid()));
    ::unlink(temporary.constData());
    // The temporary name carries the process id. The unlink just before removes one left by an
    // earlier failed attempt, because symlink refuses an existing name.
    if (::symlink(to.constData(), temporary.constData()) != 0)
        return QString::fromStdString(std::generic_category().message(errno));
    if (::rename(temporary.constData(), native.constData()) != 0) {
        // errno is saved first because the cleanup unlink can overwrite it.
        const int error = errno;
        ::unlink(temporary.constData());
        return QString::fromStdString(std::generic_category().message(error));
    }
    return std::nullopt;
}
