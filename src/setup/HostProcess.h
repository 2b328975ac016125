#pragma once

#include <QString>

// Whether a process of that name runs: a scan of /proc, matching the name as the kernel keeps it (cut to
// 15 bytes) or the executable's file name. A process that has exited and waits to be reaped does not count.
namespace HostProcess {
bool running(const QString &name);
}
