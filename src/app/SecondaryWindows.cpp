#include "app/SecondaryWindows.h"

#include <QWidget>

KeptWindow::KeptWindow(QString title, QObject *parent)
    : QObject(parent)
    , m_title(std::move(title))
{ }

KeptWindow::~KeptWindow()
{
    delete m_window;
}

void KeptWindow::show(PreviewModel *)
{
    if (!m_window) {
        m_window = new QWidget;
        m_window->setWindowTitle(m_title);
        m_window->resize(520, 420);
    }
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

SettingsWindow::SettingsWindow(QObject *parent)
    : KeptWindow(QStringLiteral("Agent"), parent)
{ }

CardTunerWindow::CardTunerWindow(QObject *parent)
    : KeptWindow(QStringLiteral("Card Tuner"), parent)
{ }

QWidget *KeptWindow::window() const
{
    return m_window;
}
