#pragma once

#include <QString>

// Shapes of ids that come from outside (the host, the agent, files) before they become a folder name or
// an argument of a child.
namespace Ids {
// [A-Za-z0-9._-]+ and neither "." nor "..": safe as one path component.
bool isPathComponent(const QString &id);
// [A-Za-z0-9._-]+ not starting with "-": safe as an argument, never read as an option.
bool isArgument(const QString &id);
// 8-4-4-4-12 hexadecimal digits, either case.
bool isUuid(const QString &id);
}
