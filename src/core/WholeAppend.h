#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Appending to a log others read line by line: every append of the program lands whole at the end, or not at all.
namespace WholeAppend {
enum class Links {
    follow, // a symbolic link at the path is followed
    refuse, // a symbolic link at the path fails the append
};
// Appends `bytes` with one write() to the regular file at `path`, opened for appending without blocking and created
// (owner read and write) when missing; never truncates what was there. A write cut short (a full disk) is taken
// back, unless another writer has appended since: half a line would swallow the next writer's record. None when
// every byte was written, else why not.
std::optional<QString> append(const QString &path, const QByteArray &bytes, Links links = Links::follow);
}
