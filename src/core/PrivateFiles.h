#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <sys/types.h>

// What the program keeps (notes, votes and their reasons, the profile, its settings) is for its user alone: its
// folders are made 0700 and its files 0600.
namespace PrivateFiles {
inline constexpr mode_t fileMode = 0600;
inline constexpr mode_t folderMode = 0700;
// Makes the folder and every missing folder above it, each new one with folderMode. True when the folder exists.
bool makeFolder(const QString &path);
// Takes group and other access off those of the folders that exist, once for each: the file `marker` lists the
// folders done, so a user who opens one again later is not overruled, while a folder made after an earlier start
// (by another program) is narrowed by the first start that finds it. None when nothing failed, else why.
std::optional<QString> narrowOnce(const QStringList &folders, const QString &marker);
// Runs `make`, which makes the folder or adds to it, and takes group and other access off what it made there: the
// folders on the way that were missing, or else the folder's new entries, with all below them. Links are not
// followed. None when nothing failed, else why.
std::optional<QString> narrowWhatIsMade(const QString &folder, const std::function<void()> &make);
}
