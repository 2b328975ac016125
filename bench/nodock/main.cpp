// The program as it is, except that its dock never shows: the other half of the idle measurement of the dock.
#include "app/App.h"
#include "app/PreviewModel.h"
#include "core/QuarnHost.h"
#include "dock/Dock.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setOrganizationName(QStringLiteral("Quarn"));
    QApplication::setApplicationName(QStringLiteral("Mellowin"));
    QuarnHost::current();
    AppDelegate delegate;
    // A dock without its central model makes no panels.
    delegate.model()->dock()->setHost(nullptr);
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
