#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Whole small files the program reads but does not own the shape of (its settings, the agent's records,
// files other programs write). A FIFO, a device or a folder in a file's place never blocks or stalls a
// read: the file is opened without blocking, and only a regular file within the size cap is read.
namespace SmallFile {

inline constexpr qint64 defaultLimit = 1024 * 1024;

enum class Failure {
    missing, // nothing at the path (or a path component is not a folder)
    notRegular, // a folder, FIFO, socket or device
    tooLarge, // over the size cap
    unreadable, // permission or I/O error
};

// The file's whole content; none when it is missing, not a regular file, over `limit` bytes or cannot be
// read, with the reason in `failure` when one is asked for.
std::optional<QByteArray> read(const QString &path, qint64 limit = defaultLimit, Failure *failure = nullptr);

// A few words for a log line ("not a regular file").
QString describe(Failure failure);

} // namespace SmallFile
