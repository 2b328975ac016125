#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

// What the program keeps (notes, votes and their reasons, the profile, its settings) is for its user alone: its
// folders are made 0700 and its files 0600.
namespace PrivateFiles {
inline constexpr mode_t fileMode = 0600;
inline constexpr mode_t folderMode = 0700;
// Makes the folder and every missing folder above it, each new one with folderMode. True when the folder exists.
bool makeFolder(const QString &path);
// Takes group and other access off those of the folders that exist, once: the file `marker` records that it was
// done, so a user who opens a folder again later is not overruled. None when nothing failed, else why.
std::optional<QString> narrowOnce(const QStringList &folders, const QString &marker);
}
