#include "tools/CardTunerWindow.h"

#include "notebook/CardStyle.h"
#include "tools/CardTuner.h"
#include "tools/ToolsHost.h"

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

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
    return wanted.boundedTo(available.shrunkBy(frameRoom).expandedTo(QSize(200, 150)));
}

QRect CardTunerWindow::fitted(QRect frame, const QRect &available)
{
    frame.setSize(frame.size().boundedTo(available.size()));
    frame.moveLeft(std::clamp(frame.left(), available.left(), available.right() + 1 - frame.width()));
    frame.moveTop(std::clamp(frame.top(), available.top(), available.bottom() + 1 - frame.height()));
    return frame;
}

void CardTunerWindow::restored(QWidget *window)
{
    // A frame saved on another screen layout, or beside a panel that has since grown, may stick out of the
    // screen or hide the title bar under the panel. Before the window is shown its position is that of its frame.
    const QMargins known(window->geometry().left() - window->frameGeometry().left(),
        window->geometry().top() - window->frameGeometry().top(),
        window->frameGeometry().right() - window->geometry().right(),
        window->frameGeometry().bottom() - window->geometry().bottom());
    const QMargins frame = known.isNull() ? frameRoom : known;
    const QRect outer(window->pos(), window->size().grownBy(frame));
    const QScreen *screen = QGuiApplication::screenAt(outer.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect fit = fitted(outer, screen->availableGeometry());
    window->resize(fit.size().shrunkBy(frame));
    window->move(fit.topLeft());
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
