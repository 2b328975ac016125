#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The program's per-user home folder, where the program and the agent side exchange files.
// Read afresh on every call (cheap): at start the shell exports the folder as MELLOWIN_HOME,
// so within a run the answer never changes.
namespace MellowinHome {
// The current user's home directory.
QString home();
// The home folder: MELLOWIN_HOME when it is an absolute path, else ~/.quarn/mellowin for production
// and ~/.quarn<env>/mellowin for the other host variants (QuarnHost::current()).
QString root();
// The rule behind root(), with its inputs given: `mellowinHome` is the variable's value (null when unset).
QString rootFor(const QByteArray &mellowinHome, const QString &home, const QString &hostEnv);
// root()/name (root() itself for an empty name), cleaned.
QString path(const QString &name);
// path(name) for messages, with the user's home directory written as "~".
QString tilde(const QString &name = QString());
// When the file or folder was created; Linux file systems often keep no birth time, so the
// modification time stands in. None when the path cannot be read.
std::optional<double> created(const QString &path);

// Makes `linkPath` a symbolic link to `target` (like ln -sfn), replacing only a link: a real file or
// folder there is moved aside as "<name>-before-link" first, never deleted. None on success, else the error.
std::optional<QString> placeLink(const QString &linkPath, const QString &target, double now);
// Moves `path` into `folder` as `name`, or as "<name>-<seconds>" when that is taken. None on success,
// else the error.
std::optional<QString> moveAside(const QString &path, const QString &folder, const QString &name, double now);
// The destination of a symbolic link; none when the path is not one.
std::optional<QString> linkTarget(const QString &path);
}
