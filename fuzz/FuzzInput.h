#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// The fuzzer's bytes as the program receives outside input: raw bytes, UTF-8 text, or lines.
namespace FuzzInput {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Pieces separated by NUL bytes, for a parser that takes several fields.
inline QList<QByteArray> fields(const uint8_t *data, size_t size)
{
    return bytes(data, size).split('\0');
}

} // namespace FuzzInput
