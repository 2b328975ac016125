#include "tools/CardTunerWindow.h"

#include "notebook/CardStyle.h"
#include "tools/CardTuner.h"
#include "tools/ToolsHost.h"

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

CardTunerWindow::CardTunerWindow(QObject *parent, CardStyle *style)
    : KeptWindow(frameName, parent)
    , m_style(style)
{ }

CardStyle &CardTunerWindow::style() const
{
    return m_style ? *m_style : CardStyle::shared();
}

void CardTunerWindow::show(ToolsHost *model)
{
    if (!window())
        m_model = model;
    present();
}

QSize CardTunerWindow::fitted(QSize wanted, QSize available)
{
    // The title bar and the frame are not known before the window manager has framed the window.
    const QSize frame(16, 48);
    return wanted.boundedTo((available - frame).expandedTo(QSize(200, 150)));
}

QWidget *CardTunerWindow::build()
{
    auto *window = new EscapeClosingWindow;
    window->setWindowTitle(QStringLiteral("Card Tuner"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // A screen smaller than the tuner's own minimum scrolls the whole tuner; otherwise its panes scroll.
    auto *scroll = new QScrollArea(window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_tuner = new CardTuner(m_model ? m_model->cardHost() : nullptr, style());
    scroll->setWidget(m_tuner);
    layout->addWidget(scroll);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize(1120, 820);
    window->setMinimumSize(fitted(QSize(820, 520), available));
    window->resize(fitted(QSize(1120, 820), available));
    return window;
}

void CardTunerWindow::closing()
{
    // Closing ends an edit: every card falls back to the saved look.
    style().setV(style().saved());
}

CardTuner *CardTunerWindow::tuner() const
{
    return m_tuner.data();
}
