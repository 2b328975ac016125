#include "app/SecondaryWindows.h"

#include <QWidget>

PlaceholderWindow::PlaceholderWindow(QString title, QObject *parent)
    : KeptWindow(QString(), parent)
    , m_title(std::move(title))
{ }

void PlaceholderWindow::show(PreviewModel *)
{
    present();
}

QWidget *PlaceholderWindow::build()
{
    auto *window = new QWidget;
    window->setWindowTitle(m_title);
    window->resize(520, 420);
    return window;
}

CardTunerWindow::CardTunerWindow(QObject *parent)
    : PlaceholderWindow(QStringLiteral("Card Tuner"), parent)
{ }
