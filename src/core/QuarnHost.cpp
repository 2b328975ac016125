/*
 * Works out which host variant this run serves and where that variant's application and
 * command-line tool live. An application is found through a desktop entry named
 * "<bundleID>.desktop" in the XDG applications folders, and the folder of the entry's resolved
 * executable counts as the application. current() picks the variant once, under currentLock. It
 * tries a --host argument or MELLOWIN_HOST naming an installed variant first, then an application
 * whose Helpers folder holds this program, and otherwise the first table row (prod). The result is
 * cached in computedCurrent, and overriddenCurrent takes precedence over it whenever set.
 */
#include "core/QuarnHost.h"

#include "core/IsoTime.h"
#include "core/MellowinHome.h"
#include "core/PrivateFiles.h"
#include "core/SmallFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <mutex>

namespace {

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QStringList applicationFolders()
{
    QStringList folders;
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, because base directory paths must be absolute; the
    // user's own folder comes first, so its entries win over the system ones.
    folders << (dataHome.startsWith('/') ? dataHome : QDir::homePath() + QStringLiteral("/.local/share"));
    QStringList dataDirs;
    for (const QString &dir : qEnvironmentVariable("XDG_DATA_DIRS").split(':', Qt::SkipEmptyParts)) {
        if (dir.startsWith('/'))
            dataDirs << dir;
    }
    // The standard defaults apply only when no absolute entry survives: XDG_DATA_DIRS="share:"
    // gives /usr/local/share and /usr/share.
    if (dataDirs.isEmpty())
        dataDirs = { QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share") };
    folders << dataDirs;
    for (QString &folder : folders)
        folder += QStringLiteral("/applications");
    return folders;
}

// The program word of a desktop entry's Exec value (the first word, double quotes allowed).
QString execProgram(const QString &exec)
{
    const QString text = exec.trimmed();
    // A quoted program ends at the next unescaped quote, and a backslash takes the following
    // character literally, so "/opt/My App/run" %u gives /opt/My App/run. An unterminated quote
    // yields an empty string, which entryApplication treats as no application. Unquoted, the first
    // space-separated word is taken: quarn %U gives quarn.
    if (text.startsWith('"')) {
        QString word;
        for (qsizetype i = 1; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                word += text[++i];
            } else if (text[i] == '"') {
                return word;
            } else {
                word += text[i];
            }
        }
        return QString();
    }
    return text.section(' ', 0, 0);
}

std::optional<QString> entryApplication(const QString &entryPath)
{
    const std::optional<QByteArray> bytes = SmallFile::read(entryPath);
    if (!bytes)
        return std::nullopt;
    QTextStream in(*bytes);
    bool inEntry = false;
    QString exec;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Only keys inside the [Desktop Entry] group count, so Exec keys of action groups further
        // down are ignored; a later Exec in that group replaces an earlier one.
        if (line.startsWith('[')) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // Hidden=true marks the entry as deleted, so the application counts as not installed even
        // though the file exists.
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return std::nullopt;
        if (key == QLatin1String("Exec"))
            exec = value;
    }
    QString program = execProgram(exec);
    if (program.isEmpty())
        return std::nullopt;
    // A bare name is looked up on PATH; when it isn't found, findExecutable returns empty and
    // canonicalFilePath below fails too.
    if (!program.startsWith('/'))
        program = QStandardPaths::findExecutable(program);
    // Links are resolved first, so /usr/bin/quarn linking to /opt/Quarn/quarn gives /opt/Quarn
    // rather than /usr/bin.
    const QString resolved = QFileInfo(program).canonicalFilePath();
    if (resolved.isEmpty())
        return std::nullopt;
    return QFileInfo(resolved).absolutePath();
}

QString programFolder()
{
    // Before an application object exists, /proc/self/exe is resolved and its last segment
    // dropped, which gives the same folder.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
}

// Guards both cached variants: computedCurrent is filled on the first current() call and kept,
// while overriddenCurrent takes precedence whenever set.
std::mutex currentLock;
std::optional<QuarnHost> computedCurrent;
std::optional<QuarnHost> overriddenCurrent;

} // namespace

const QList<QuarnHost> &QuarnHost::all()
{
    static const QList<QuarnHost> table = {
        { "prod", "Production", "app.quarn.app", "Quarn", "quarn", "/tmp/quarn.sock", "quarn", "Quarn", std::nullopt },
        { "staging", "Staging", "app.quarn.staging", "QuarnStaging", "quarn-staging", "/tmp/quarn.staging.sock",
            "quarnstaging", "QuarnStaging", std::nullopt },
        { "dev", "Dev", "app.quarn.dev", "QuarnDev", "quarn-dev", "/tmp/quarn.dev.sock", "quarnstaging", "QuarnDev",
            std::nullopt },
    };
    return table;
}

QList<QuarnHost> QuarnHost::watched()
{
    const QuarnHost &host = current();
    if (host.isEmbedded())
        return { host };
    return all();
}

std::optional<QuarnHost> QuarnHost::byEnv(const QString &env)
{
    for (const QuarnHost &host : all()) {
        if (host.env == env)
            return host;
    }
    return std::nullopt;
}

std::optional<QString> QuarnHost::installedApp(const QString &bundleID)
{
    for (const QString &folder : applicationFolders()) {
        const QString entry = folder + '/' + bundleID + QStringLiteral(".desktop");
        if (QFileInfo(entry).isFile())
            return entryApplication(entry);
    }
    return std::nullopt;
}

QString QuarnHost::toolIn(const QString &app)
{
    return QDir::cleanPath(app + QStringLiteral("/bin/quarn"));
}

std::optional<QuarnHost> QuarnHost::pretended(const QStringList &arguments)
{
    std::optional<QString> name;
    const qsizetype flag = arguments.indexOf(QStringLiteral("--host"));
    // The command-line flag wins over the environment; a trailing --host with no value falls back
    // to MELLOWIN_HOST.
    if (flag >= 0 && flag + 1 < arguments.size())
        name = arguments[flag + 1];
    else if (qEnvironmentVariableIsSet("MELLOWIN_HOST"))
        name = qEnvironmentVariable("MELLOWIN_HOST");
    // An unknown name or an uninstalled application voids the pretence, and resolve() moves on to
    // the embedded check.
    if (!name)
        return std::nullopt;
    std::optional<QuarnHost> host = byEnv(*name);
    if (!host)
        return std::nullopt;
    const std::optional<QString> app = installedApp(host->bundleID);
    if (!app)
        return std::nullopt;
    // Only an accepted name is exported, so the process environment names the variant this run
    // actually serves.
    qputenv("MELLOWIN_HOST", name->toUtf8());
    host->appURL = app;
    return host;
}

std::optional<QuarnHost> QuarnHost::embedded(const QString &programFolder)
{
    const QFileInfo helpers(programFolder);
    // Example: a program in /opt/QuarnStaging/Helpers matches staging when staging's desktop entry
    // resolves into /opt/QuarnStaging. Variants are tried in table order and the first match wins.
    if (helpers.fileName() != QLatin1String("Helpers"))
        return std::nullopt;
    const QString app = QFileInfo(helpers.absolutePath()).canonicalFilePath();
    if (app.isEmpty())
        return std::nullopt;
    for (QuarnHost host : all()) {
        const std::optional<QString> installed = installedApp(host.bundleID);
        if (installed && QFileInfo(*installed).canonicalFilePath() == app) {
            host.appURL = app;
            return host;
        }
    }
    return std::nullopt;
}

QuarnHost QuarnHost::resolve(const QStringList &arguments, const QString &programFolder)
{
    if (auto host = pretended(arguments))
        return *host;
    if (auto host = embedded(programFolder))
        return *host;
    // This is prod with appURL unset, so isEmbedded() is false and watched() returns every
    // variant.
    return all().first();
}

const QuarnHost &QuarnHost::current()
{
    // The lock also covers the first computation, so concurrent first callers resolve only once.
    std::lock_guard lock(currentLock);
    if (overriddenCurrent)
        return *overriddenCurrent;
    if (!computedCurrent) {
        // Without an application object there are no arguments, so only MELLOWIN_HOST can pretend
        // a variant.
        const QStringList arguments = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
        computedCurrent = resolve(arguments, programFolder());
    }
    return *computedCurrent;
}

void QuarnHost::setCurrentForTesting(const std::optional<QuarnHost> &host)
{
    std::lock_guard lock(currentLock);
    overriddenCurrent = host;
}

QString QuarnHost::linkDir()
{
    return MellowinHome::path(QStringLiteral("quarn"));
}

QStringList QuarnHost::cliDirs()
{
    return { QStringLiteral("/usr/local/bin"), QDir::homePath() + QStringLiteral("/.local/bin"), linkDir() };
}

std::optional<QString> QuarnHost::cliPath(const QString &named)
{
    // An empty name, or one containing a slash, is refused rather than joined onto a folder.
    if (named.isEmpty() || named.contains('/'))
        return std::nullopt;
    // Order matters: /usr/local/bin is tried first, then ~/.local/bin, then linkDir().
    for (const QString &folder : cliDirs()) {
        const QString path = folder + '/' + named;
        if (isExecutableFile(path))
            return path;
    }
    return std::nullopt;
}

std::optional<QString> QuarnHost::cliPath() const
{
    if (auto path = cliPath(cliName))
        return path;
    // Only prod falls back to the tool inside its installed application; other variants are found
    // only by cliName.
    if (env == QLatin1String("prod")) {
        if (const std::optional<QString> app = installedApp(bundleID)) {
            const QString tool = toolIn(*app);
            if (isExecutableFile(tool))
                return tool;
        }
    }
    return std::nullopt;
}

void QuarnHost::linkCLI()
{
    const QuarnHost &host = current();
    if (!host.appURL)
        return;
    QString target = toolIn(*host.appURL);
    // DEBUG_CLI_BINARY is used only when the application's own tool is missing or not executable.
    if (!isExecutableFile(target)) {
        const QString debug = qEnvironmentVariable("DEBUG_CLI_BINARY");
        if (!debug.isEmpty() && isExecutableFile(debug))
            target = debug;
    }
    if (!isExecutableFile(target))
        return;
    const QString link = linkDir() + '/' + host.cliName;
    // A link that already points at the target is left untouched, so repeated starts do no work.
    if (MellowinHome::linkTarget(link) == target)
        return;
    PrivateFiles::makeFolder(linkDir());
    MellowinHome::placeLink(link, target, IsoTime::now());
}
