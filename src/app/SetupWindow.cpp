/*
 * Owns a setup window made on first show, plus its checklist; each show reruns the checks before
 * raising the window, and showIfNeeded shows it only while config lacks a true setupCompleted.
 */
#include "app/SetupWindow.h"

#include "core/MellowinConfig.h"
#include "setup/SetupChecks.h"

#include <QWidget>

SetupWindow::SetupWindow(QObject *parent)
    : QObject(parent)
    , m_checks(new SetupChecks(this))
{ }

SetupWindow::~SetupWindow()
{
    // The window is created without a parent, so the destructor deletes it; QPointer is null if
    // the window was already destroyed.
    delete m_window;
}

bool SetupWindow::completed()
{
    const QJsonValue value = MellowinConfig::read().value(QStringLiteral("setupCompleted"));
    return value.isBool() && value.toBool();
}

void SetupWindow::show(const std::optional<QString> &)
{
    if (!m_window) {
        m_window = new QWidget;
        m_window->setWindowTitle(QStringLiteral("Bring your agent into Quarn"));
        m_window->setFixedSize(600, 390);
    }
    m_checks->run();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void SetupWindow::showIfNeeded()
{
    if (!completed())
        show();
}

QWidget *SetupWindow::window() const
{
    return m_window;
}
