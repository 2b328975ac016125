#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Claude Code's per-folder trust answer in ~/.claude.json, a file that belongs to Claude Code:
// read it, and set the answer without touching anything else in the file.
namespace ClaudeTrust {
// ~/.claude.json.
QString file();
// The keys a folder is looked up under: its absolute path and, when different, the path with
// symbolic links resolved.
QStringList keys(const QString &folder);
// None when the file cannot be read or is not a JSON object; true when either key's entry has
// "hasTrustDialogAccepted" true; false otherwise.
std::optional<bool> trusted(const QString &folder);
// Sets "hasTrustDialogAccepted" true under both keys, keeping everything else in the file, and
// writes the file only when that changed something. Leaves a file it cannot read or parse alone. When the
// file changes between reading and replacing it, merges once more; after a second change, leaves it.
void trust(const QString &folder);
// Runs just before the rewritten file would replace the old one (none removes it).
void setBeforeReplaceForTesting(std::function<void()> hook);
}
