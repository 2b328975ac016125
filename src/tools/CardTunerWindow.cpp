#include "tools/CardTunerWindow.h"

#include "notebook/CardStyle.h"
#include "tools/CardTuner.h"
#include "tools/ToolsHost.h"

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

QWidget *CardTunerWindow::build()
{
    auto *window = new QWidget;
    window->setWindowTitle(QStringLiteral("Card Tuner"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tuner = new CardTuner(m_model ? m_model->cardHost() : nullptr, style(), window);
    layout->addWidget(m_tuner);
    window->setMinimumSize(820, 520);
    window->resize(1120, 820);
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
