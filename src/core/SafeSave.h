#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Replacing a file whole or not at all: every save of the program goes through here.
namespace SafeSave {
enum class Access {
    owner, // 0600: the program's own files
    ownerRun, // 0700: a script the program writes for the terminal
    asBefore, // the bits of the file replaced (another program's file), else the default for a new one
};
// Writes `bytes` to a temporary file of the program's own beside `path` and puts it in place only when every byte
// was written; else the temporary file goes and the old file stays as it was. A link at `path` is followed: the
// file it leads to is replaced. `stillWanted`, when given, is asked last, just before the file is replaced: false
// leaves the old file too. None on success, else why not.
std::optional<QString> write(const QString &path, const QByteArray &bytes, Access access = Access::owner,
    const std::function<bool()> &stillWanted = {});
// Removes the temporary files that saves of these files, cut short by a kill, left beside them: only names a save of
// the program makes, each a regular file of the user's with one link, last changed at least `minAge` seconds before
// `now`. Only folders inside `home` are looked at, reached from it through no symbolic link; targets elsewhere are
// passed over: a user's folder keeps whatever is in it.
void removeLeftovers(const QString &home, const QStringList &targets, double now, double minAge = 60);
}
