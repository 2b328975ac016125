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
// Writes `bytes` to a temporary file beside `path` and puts it in place only when every byte was written; else
// the temporary file goes and the old file stays as it was. `stillWanted`, when given, is asked last, just
// before the file is replaced: false leaves the old file too. None on success, else why not.
std::optional<QString> write(const QString &path, const QByteArray &bytes, Access access = Access::owner,
    const std::function<bool()> &stillWanted = {});
// Removes the temporary files that saves of these files, cut short by a kill, left beside them. Only what a save
// can have made counts: a regular file of the user's with one link, named after a target followed by "." and six
// letters of both cases (never digits, never a word in one case or capitalised, as a user names a copy), last
// changed at least `minAge` seconds before `now`, in a folder inside `home`. Targets outside `home` are passed over:
// a user's folder keeps whatever is in it. Only for files no other program saves.
void removeLeftovers(const QString &home, const QStringList &targets, double now, double minAge = 60);
}
