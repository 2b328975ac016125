#pragma once

#include <QString>

// Whether a process of that name runs: a scan of /proc, matching the name as the kernel keeps it (cut to
// 15 bytes) or the executable's file name.
namespace HostProcess {
bool running(const QString &name);
}
