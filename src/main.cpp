#include "app/App.h"
#include "app/LaunchFlags.h"
#include "app/NotebookShot.h"
#include "core/Log.h"
#include "core/QuarnHost.h"
#include "core/Spawn.h"
#include "platform/QuitSignals.h"

#include <QApplication>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const LaunchFlags flags = LaunchFlags::parse(arguments);
    if (flags.help) {
        // No display is needed to read the flags.
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("mellowin"));
        fputs(qPrintable(LaunchFlags::helpText()), stdout);
        return 0;
    }
    const bool shot = flags.shot.has_value();
    if (shot)
        NotebookShot::silence();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setOrganizationName(QStringLiteral("Quarn"));
    QApplication::setApplicationName(QStringLiteral("Mellowin"));
    // A logout, a service manager or `kill` quits as the menu does, so every child is ended on the way out.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &app, [](int signal) {
        qCInfo(lcApp, "signal %d: quitting", signal);
        QCoreApplication::quit();
    });
    // Before any thread starts: a pretended host variant is exported to the environment.
    QuarnHost::current();
    // A picture is this process's own job: a program already running for the home must not take it over.
    if (!shot && AppDelegate::handOffToRunningInstance())
        return 0;
    int status = 0;
    {
        AppDelegate delegate;
        QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
        status = app.exec();
        // Before the model's threads are stopped: a probe or a query that hangs would hold them up, or outlive us.
        Spawn::endCapturedRuns();
        // A picture's process has nothing left to do once its image is written: a long notebook's notes are
        // not freed one by one on the way out.
        if (shot) {
            std::fflush(nullptr);
            std::_Exit(status);
        }
    }
    QThreadPool::globalInstance()->waitForDone();
    // Setup's pool is never waited for (a probe pass or a fix may wait on the host for minutes), so its threads
    // may still run: the process ends here, before the static data they read is destroyed under them.
    std::fflush(nullptr);
    std::_Exit(status);
}
