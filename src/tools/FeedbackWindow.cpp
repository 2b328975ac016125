/*
 * Owns the single feedback window: the first show builds an escape-closing window around one
 * FeedbackView, whose close request hides the window and whose reopen request presents it again.
 * With an empty frame name nothing is saved, so the first show centres the window.
 */
#include "tools/FeedbackWindow.h"

#include "tools/FeedbackView.h"

#include <QVBoxLayout>

FeedbackWindow::FeedbackWindow(QObject *parent)
    : KeptWindow(QString(), parent)
{ }

void FeedbackWindow::show(ToolsHost *model)
{
    // The model is taken only before the first build, because build() hands it to the view and
    // later calls keep that view.
    if (!window())
        m_model = model;
    present();
}

FeedbackView *FeedbackWindow::view() const
{
    return m_view.data();
}

QWidget *FeedbackWindow::build()
{
    auto *window = new EscapeClosingWindow;
    window->setWindowTitle(QStringLiteral("Send Feedback"));
    // Titled and closable only: no resizing, no minimising.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setFixedSize(contentSize);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new FeedbackView(m_model, QString(), window);
    layout->addWidget(m_view, 0, Qt::AlignCenter);
    connect(m_view, &FeedbackView::closeRequested, window, &QWidget::close);
    connect(m_view, &FeedbackView::reopenRequested, this, [this] { present(); });
    return window;
}
