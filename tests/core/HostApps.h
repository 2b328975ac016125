#pragma once
// Installs stand-in host applications the way the desktop lists them, for the host and CLI tests.

#include "core/QuarnHost.h"

#include "TestTools.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace HostApps {
// <root>/apps/<env>/<processName>, with its tool in bin/quarn when asked, and a desktop entry in
// <dataFolder>/applications. Returns the application folder.
inline QString install(const QString &root, const QuarnHost &host, bool withTool, const QString &dataFolder)
{
    const QString app = root + "/apps/" + host.env;
    EXPECT_TRUE(TestTools::writeFile(app + "/" + host.processName, "#!/bin/sh\n"));
    if (withTool) {
        EXPECT_TRUE(TestTools::writeFile(app + "/bin/quarn", "#!/bin/sh\n"));
    }
    const QString entries = dataFolder + "/applications";
    QDir().mkpath(entries);
    QFile entry(entries + "/" + host.bundleID + ".desktop");
    EXPECT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=" + host.label.toUtf8() + "\nExec=\"" + app.toUtf8() + "/"
        + host.processName.toUtf8() + "\" %U\n[Desktop Action New]\nExec=/bin/false\n");
    return app;
}
}
