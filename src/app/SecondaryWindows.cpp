/*
 * Shows the feedback window: show ignores the model and calls present, and build makes a bare
 * titled window of 520 by 420.
 */
#include "app/SecondaryWindows.h"

#include <QWidget>

FeedbackWindow::FeedbackWindow(QObject *parent)
    : KeptWindow(QString(), parent)
{ }

void FeedbackWindow::show(PreviewModel *)
{
    present();
}

QWidget *FeedbackWindow::build()
{
    auto *window = new EscapeClosingWindow;
    window->setWindowTitle(QStringLiteral("Send Feedback"));
    window->resize(520, 420);
    return window;
}
