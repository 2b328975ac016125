#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <optional>
#include <vector>

// The environment every child starts with. The process environment is read as the base; values set here
// (the augmented PATH) override it. Changes go through here under one lock, so a child started on one
// thread while PATH grows on another gets a consistent copy. The process environment itself may only be
// changed before other threads start (tests and start-up code do that with setenv).
namespace ProgramEnvironment {
std::optional<QByteArray> value(const QByteArray &name);
void set(const QByteArray &name, const QByteArray &value);
void unset(const QByteArray &name);
// Drops the program's own value (for PATH also the appended folders), so the process environment shows
// through again.
void reset(const QByteArray &name);
// Folders that follow the process PATH (or "/usr/bin:/bin:/usr/sbin:/sbin" when it is unset) in PATH,
// each once. Kept apart from the base so that the process PATH stays authoritative for what precedes them.
void appendToPath(const QByteArrayList &folders);
// "NAME=value" entries, taken under the lock.
std::vector<QByteArray> snapshot();
}
