/*
 * Keeps the program's view of environment variables apart from the process environment. set() and
 * unset() record overrides, and appendToPath() records extra PATH folders, all without changing
 * the process environment. value() and snapshot() compose answers from the overrides, the recorded
 * additions and environ, and snapshot() returns NAME=value lines. Every function takes the same
 * mutex.
 */
#include "core/ProgramEnvironment.h"

#include <QByteArrayList>

#include <cstdlib>
#include <map>
#include <mutex>

extern char **environ;

namespace {

std::mutex &environmentLock()
{
    // Function-local statics are built on first use, so no order of static initialisation matters.
    static std::mutex lock;
    return lock;
}

// The program's own values; nullopt means explicitly unset.
std::map<QByteArray, std::optional<QByteArray>> &environmentOverrides()
{
    static std::map<QByteArray, std::optional<QByteArray>> overrides;
    return overrides;
}

// Folders the PATH merge appended; engaged once PATH was set by the merge.
std::optional<QByteArrayList> &pathAdditions()
{
    static std::optional<QByteArrayList> additions;
    return additions;
}

// Called under the environment lock with pathAdditions() engaged.
QByteArray composedPath()
{
    const char *base = ::getenv("PATH");
    QByteArrayList folders;
    // Example: PATH "/bin::/usr/bin" with additions "/opt/x" and "/bin" gives
    // "/bin:/usr/bin:/opt/x". Empty entries are dropped, and a missing PATH uses the fallback
    // list.
    for (const QByteArray &folder : QByteArray(base ? base : "/usr/bin:/bin:/usr/sbin:/sbin").split(':')) {
        if (!folder.isEmpty())
            folders << folder;
    }
    for (const QByteArray &folder : *pathAdditions()) {
        if (!folder.isEmpty() && !folders.contains(folder))
            folders << folder;
    }
    return folders.join(':');
}

} // namespace

std::optional<QByteArray> ProgramEnvironment::value(const QByteArray &name)
{
    std::lock_guard lock(environmentLock());
    const auto &overrides = environmentOverrides();
    // An override wins even when it means unset: then none is returned although environ may hold
    // the name.
    if (const auto it = overrides.find(name); it != overrides.end())
        return it->second;
    // The PATH is composed on each call, so a later change to the real PATH shows through.
    if (name == "PATH" && pathAdditions())
        return composedPath();
    if (const char *v = ::getenv(name.constData()))
        return QByteArray(v);
    return std::nullopt;
}

void ProgramEnvironment::set(const QByteArray &name, const QByteArray &value)
{
    std::lock_guard lock(environmentLock());
    environmentOverrides()[name] = value;
}

void ProgramEnvironment::unset(const QByteArray &name)
{
    std::lock_guard lock(environmentLock());
    environmentOverrides()[name] = std::nullopt;
}

void ProgramEnvironment::reset(const QByteArray &name)
{
    std::lock_guard lock(environmentLock());
    environmentOverrides().erase(name);
    // Resetting PATH also drops the additions, so the real PATH is seen again.
    if (name == "PATH")
        pathAdditions().reset();
}

void ProgramEnvironment::appendToPath(const QByteArrayList &folders)
{
    std::lock_guard lock(environmentLock());
    auto &overrides = environmentOverrides();
    // An override is merged in place. An override that unsets PATH becomes the fallback list plus
    // the folders, e.g. "/usr/bin:/bin:/usr/sbin:/sbin:/opt/x".
    if (const auto it = overrides.find("PATH"); it != overrides.end()) {
        // A PATH the program set itself takes the folders directly.
        QByteArrayList list;
        for (const QByteArray &folder : it->second.value_or("/usr/bin:/bin:/usr/sbin:/sbin").split(':')) {
            if (!folder.isEmpty() && !list.contains(folder))
                list << folder;
        }
        for (const QByteArray &folder : folders) {
            if (!folder.isEmpty() && !list.contains(folder))
                list << folder;
        }
        it->second = list.join(':');
        return;
    }
    auto &additions = pathAdditions();
    if (!additions)
        additions.emplace();
    for (const QByteArray &folder : folders) {
        // Additions are only deduplicated here. Empty ones are dropped later, by composedPath().
        if (!additions->contains(folder))
            *additions << folder;
    }
}

std::vector<QByteArray> ProgramEnvironment::snapshot()
{
    std::lock_guard lock(environmentLock());
    const auto &overrides = environmentOverrides();
    std::vector<QByteArray> entries;
    for (char **entry = environ; entry && *entry; ++entry) {
        const QByteArray line(*entry);
        const qsizetype eq = line.indexOf('=');
        // Entries without "=" or starting with "=" are skipped.
        if (eq <= 0)
            continue;
        const QByteArray name = line.left(eq);
        // Overridden names, and PATH when additions exist, are skipped here so each name is
        // written once, from below.
        if (overrides.count(name) || (name == "PATH" && pathAdditions()))
            continue;
        entries.push_back(line);
    }
    if (pathAdditions() && !overrides.count("PATH"))
        entries.push_back("PATH=" + composedPath());
    // Unset overrides write nothing. The map gives the overrides in sorted name order.
    for (const auto &[name, value] : overrides) {
        if (value)
            entries.push_back(name + '=' + *value);
    }
    return entries;
}
