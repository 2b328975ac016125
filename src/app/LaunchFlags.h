#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Command-line flags. A plain flag counts when an argument equals it exactly, anywhere; a flag with a
// value takes the argument right after its first occurrence and is absent when it is the last argument.
namespace LaunchFlags {
bool has(const QStringList &arguments, const QString &flag);
std::optional<QString> value(const QStringList &arguments, const QString &flag);

// The same, over the program's own arguments.
bool has(const QString &flag);
std::optional<QString> value(const QString &flag);
}
