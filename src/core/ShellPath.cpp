/*
 * Merges the login shell's PATH and the common tool folders into the program's PATH. The first
 * ready() runs augment once: it asks the login shell, or a test override, for its folders and
 * passes them to add. Later refresh calls repeat the merge and ask the shell again at most once
 * per 20 seconds. add only appends, under pathLock, folders that exist and are not present yet.
 * Folder paths reach the log only as their length.
 */
#include "core/ShellPath.h"
#include "core/ProgramEnvironment.h"

#include "core/IsoTime.h"
#include "core/Log.h"
#include "core/Spawn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

std::once_flag readyOnce;
// Set inside the one-time merge after its first add, so add logs its gains only on later merges,
// and isReady never waits on readyOnce.
std::atomic<bool> readyFlag { false };
// Serialises add's read-then-append of PATH, so two merges cannot append the same folder twice.
std::mutex pathLock;

std::mutex askLock;
// Empty until lastShellAsk first reads it.
std::optional<double> lastAsk;
// Function-local so that it is usable during other files' static initialisation.
std::function<QStringList()> &askOverride()
{
    static std::function<QStringList()> ask;
    return ask;
}

const QLatin1String marker("__MW__");

QString privateText(const QString &text)
{
    // Log lines carry only a length; for example, "/usr/local/bin" becomes "<private, 14
    // characters>".
    return QStringLiteral("<private, %1 characters>").arg(text.size());
}

QStringList askLoginShell()
{
    // Copied under the lock and called outside it, so a slow shell never holds askLock against the
    // ask-time calls or setLoginShellAskForTesting.
    std::function<QStringList()> ask;
    {
        std::lock_guard lock(askLock);
        ask = askOverride();
    }
    return ask ? ask() : ShellPath::loginShellPath();
}

QStringList currentPath()
{
    const auto path = ProgramEnvironment::value("PATH");
    if (!path)
        return {};
    // An unset PATH gives no folders, and empty entries such as those from "::" are skipped.
    return QFile::decodeName(*path).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

void augment()
{
    // The shell's folders are passed first, so they are appended ahead of the known folders.
    const QStringList shellDirs = askLoginShell();
    const QStringList merged = ShellPath::add(shellDirs);
    readyFlag = true;
    QString claudeDir = QStringLiteral("none");
    // Reports the first merged folder holding an executable of that name, as its length only, or
    // "none".
    for (const QString &dir : merged) {
        if (isExecutableFile(dir + QStringLiteral("/claude"))) {
            claudeDir = privateText(dir);
            break;
        }
    }
    qCInfo(lcShellPath).noquote() << QStringLiteral("PATH has %1 folders (%2 from the login shell); claude in %3")
                                         .arg(merged.size())
                                         .arg(shellDirs.size())
                                         .arg(claudeDir);
}

// Compares with digit runs taken as numbers: "20.10.0" orders after "20.9.0".
int compareNumeric(const QString &a, const QString &b)
{
    // Example: "20.10.0" against "20.9.0" has equal runs "20", then ".", then "10" (two digits)
    // against "9" (one digit), which gives 1, so the first orders later.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            qsizetype si = i, sj = j;
            // Leading zeros are skipped but the last digit is kept, so "007" and "7" compare as
            // equal runs and "0" stays "0".
            while (si < ei - 1 && a[si] == QLatin1Char('0'))
                ++si;
            while (sj < ej - 1 && b[sj] == QLatin1Char('0'))
                ++sj;
            const QStringView runA = QStringView(a).mid(si, ei - si);
            const QStringView runB = QStringView(b).mid(sj, ej - sj);
            // After zero stripping, a longer digit run is the larger number. Runs of equal length
            // compare digit by digit.
            if (runA.size() != runB.size())
                return runA.size() < runB.size() ? -1 : 1;
            if (const int c = runA.compare(runB); c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // When one string is a prefix of the other, the longer one orders later.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

QStringList versionFolders(const QString &root, const QString &suffix)
{
    // Lists hidden and system entries as well as files. NoSort is used because sortNewestFirst
    // orders the names next.
    QStringList names
        = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    ShellPath::sortNewestFirst(names);
    QStringList folders;
    for (const QString &name : names)
        folders << root + QLatin1Char('/') + name + suffix;
    return folders;
}

} // namespace

void ShellPath::ready()
{
    // call_once makes concurrent first callers wait until augment has finished. If augment throws,
    // the next call tries again.
    std::call_once(readyOnce, augment);
}

bool ShellPath::isReady()
{
    return readyFlag;
}

std::optional<QString> ShellPath::find(const QString &name)
{
    ready();
    for (const QString &dir : currentPath()) {
        const QString candidate = dir + QLatin1Char('/') + name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

void ShellPath::refresh(bool askShell)
{
    refresh(askShell, IsoTime::now());
}

void ShellPath::refresh(bool askShell, double now)
{
    ready();
    QStringList shellDirs;
    // On the first read lastShellAsk returns now itself, so the first refresh never asks (now -
    // now is 0). For example, a first read at 1000 means no ask, and a call at 1021 asks because
    // 21 > 20.
    if (askShell && now - lastShellAsk(now) > 20.0) {
        // Recorded before asking, so refresh calls made during a slow ask do not start another
        // one.
        setLastShellAsk(now);
        shellDirs = askLoginShell();
    }
    // Even without a shell ask, add checks the known folders again, since some may exist by now.
    add(shellDirs);
}

double ShellPath::lastShellAsk(double now)
{
    std::lock_guard lock(askLock);
    if (!lastAsk)
        lastAsk = now;
    return *lastAsk;
}

void ShellPath::setLastShellAsk(double at)
{
    std::lock_guard lock(askLock);
    lastAsk = at;
}

QStringList ShellPath::knownDirs()
{
    return knownDirs(QDir::homePath());
}

QStringList ShellPath::knownDirs(const QString &home)
{
    QStringList dirs {
        home + QStringLiteral("/.local/bin"),
        home + QStringLiteral("/.claude/local"),
        QStringLiteral("/opt/homebrew/bin"),
        QStringLiteral("/home/linuxbrew/.linuxbrew/bin"),
        QStringLiteral("/usr/local/bin"),
        home + QStringLiteral("/.npm-global/bin"),
        home + QStringLiteral("/.bun/bin"),
        home + QStringLiteral("/.volta/bin"),
        home + QStringLiteral("/.yarn/bin"),
        home + QStringLiteral("/Library/pnpm"),
        home + QStringLiteral("/.local/share/pnpm"),
        home + QStringLiteral("/.asdf/shims"),
        home + QStringLiteral("/.local/share/mise/shims"),
    };
    // Version folders follow the fixed list, newest first. A missing root adds none.
    dirs += versionFolders(home + QStringLiteral("/.nvm/versions/node"), QStringLiteral("/bin"));
    dirs += versionFolders(
        home + QStringLiteral("/.local/share/fnm/node-versions"), QStringLiteral("/installation/bin"));
    return dirs;
}

void ShellPath::sortNewestFirst(QStringList &names)
{
    // stable_sort keeps names that compare equal, such as "07" and "7", in their listing order.
    std::stable_sort(
        names.begin(), names.end(), [](const QString &a, const QString &b) { return compareNumeric(a, b) > 0; });
}

QString ShellPath::loginShell()
{
    // A failed lookup, a missing entry or an empty shell field falls back to "/bin/zsh".
    std::vector<char> buffer(16384);
    passwd entry;
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_shell
        && *found->pw_shell)
        return QFile::decodeName(found->pw_shell);
    return QStringLiteral("/bin/zsh");
}

QString ShellPath::probeCommand(const QString &shell)
{
    // fish holds PATH as a list, so it is joined with ':' to give the same output as the other
    // shells.
    if (shell.endsWith(QLatin1String("/fish")))
        return QStringLiteral("printf '__MW__%s__MW__' (string join : $PATH)");
    return QStringLiteral("printf '__MW__%s__MW__' \"$PATH\"");
}

QStringList ShellPath::parseProbeOutput(const QByteArray &output)
{
    // Profile scripts may print around the probe. Only the text between the first two markers
    // counts.
    const QString text = QString::fromUtf8(output);
    const qsizetype first = text.indexOf(marker);
    if (first < 0)
        return {};
    const qsizetype start = first + marker.size();
    const qsizetype second = text.indexOf(marker, start);
    if (second < 0)
        return {};
    QStringList dirs;
    for (const QString &piece : text.mid(start, second - start).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Relative entries are dropped.
        if (piece.startsWith(QLatin1Char('/')))
            dirs << piece;
    }
    return dirs;
}

QStringList ShellPath::loginShellPath()
{
    return loginShellPath(loginShell());
}

QStringList ShellPath::loginShellPath(const QString &shell, double timeoutSeconds)
{
    auto process = DisclaimedProcess::create();
    process->executable = shell;
    process->arguments = QStringList { QStringLiteral("-ilc"), probeCommand(shell) };
    // Standard input from the null device keeps the interactive shell from reading the program's
    // input.
    process->standardInput = FileHandle::nullDevice();
    // Without a controlling terminal an interactive shell cannot take over the user's terminal, and the
    // time-out reaches everything its profile started (an interactive shell ignores SIGTERM: SIGKILL follows).
    process->grouping = DisclaimedProcess::Grouping::newSession;
    const Spawn::Captured run = Spawn::runCaptured(process, timeoutSeconds);
    // A late or runaway shell adds no folders. The known folders are still merged by add.
    if (run.timedOut) {
        qCWarning(lcShellPath).noquote()
            << QStringLiteral("%1 -ilc took over 6 s; using the known folders only").arg(privateText(shell));
        return {};
    }
    if (run.tooLong) {
        qCWarning(lcShellPath).noquote()
            << QStringLiteral("%1 -ilc printed without end; using the known folders only").arg(privateText(shell));
        return {};
    }
    return parseProbeOutput(run.out);
}

QStringList ShellPath::add(const QStringList &folders)
{
    std::lock_guard lock(pathLock);
    const auto path = ProgramEnvironment::value("PATH");
    // With PATH unset the list starts from a default, and appendToPath is still called even with
    // nothing to append.
    QStringList list = QFile::decodeName(path.value_or(QByteArrayLiteral("/usr/bin:/bin:/usr/sbin:/sbin")))
                           .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QByteArrayList appended;
    // Given folders come before known ones. A folder listed twice is added once, because the list
    // grows as folders are appended.
    for (const QString &candidate : folders + knownDirs()) {
        if (list.contains(candidate))
            continue;
        // Folders that do not exist are left out, and a later refresh can add them once they
        // appear.
        if (!QFileInfo::exists(candidate))
            continue;
        list << candidate;
        appended << QFile::encodeName(candidate);
    }
    if (appended.isEmpty() && path)
        return list;
    ProgramEnvironment::appendToPath(appended);
    if (readyFlag)
        qCInfo(lcShellPath).noquote() << QStringLiteral("PATH gained %1 folders").arg(appended.size());
    return list;
}

void ShellPath::setLoginShellAskForTesting(std::function<QStringList()> ask)
{
    std::lock_guard lock(askLock);
    askOverride() = std::move(ask);
}
