#include "app/App.h"
#include "core/QuarnHost.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setOrganizationName(QStringLiteral("Quarn"));
    QApplication::setApplicationName(QStringLiteral("Mellowin"));
    // Before any thread starts: a pretended host variant is exported to the environment.
    QuarnHost::current();
    if (AppDelegate::handOffToRunningInstance())
        return 0;
    AppDelegate delegate;
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
