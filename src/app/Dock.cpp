/*
 * Dock holds only the strip's shown flag and its optional open drawer. Each setter emits its
 * signal only on a real change. callsChanged shows the strip when the first call starts and hides
 * it, closing the drawer, when the last call ends. It also re-arms a problem the user dismissed.
 */
#include "app/Dock.h"

Dock::Dock(QObject *parent)
    : QObject(parent)
{ }

void Dock::setDrawer(std::optional<Drawer> drawer)
{
    if (m_drawer == drawer)
        return;
    m_drawer = drawer;
    emit drawerChanged();
}

void Dock::setDemoProblem(const std::optional<QString> &problem)
{
    if (m_demoProblem == problem)
        return;
    m_demoProblem = problem;
    emit demoProblemChanged();
}

void Dock::show()
{
    if (m_shown)
        return;
    m_shown = true;
    emit shownChanged();
}

void Dock::hide()
{
    setDrawer(std::nullopt);
    if (!m_shown)
        return;
    m_shown = false;
    emit shownChanged();
}

void Dock::callsChanged(const Calls &from, const Calls &to)
{
    if (from.isEmpty() && !to.isEmpty())
        show();
    if (to.isEmpty())
        hide();
    problemDismissed = false;
}
