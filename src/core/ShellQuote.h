#pragma once

#include <QString>

namespace ShellQuote {
// One shell word that the shell takes literally: single quotes, an embedded quote written as '\''.
QString word(const QString &value);
}
