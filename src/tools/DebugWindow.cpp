/*
 * Keeps the debug window's content: build() puts a DebugView, given the host recorded by show(),
 * into a margin-free frame, and show() and demoProblemChanged() refresh that view only while the
 * guarded pointer still holds it.
 */
#include "tools/DebugWindow.h"

#include "tools/DebugView.h"

#include <QVBoxLayout>
#include <QWidget>

DebugWindow::DebugWindow(QObject *parent)
    : KeptWindow(QStringLiteral("MellowinDebug"), parent)
{ }

DebugView *DebugWindow::view() const
{
    return m_view.data();
}

void DebugWindow::demoProblemChanged()
{
    if (m_view)
        m_view->refresh();
}

void DebugWindow::show(DebugHost *model)
{
    m_host = model;
    if (m_view)
        m_view->refresh();
    present();
}

QWidget *DebugWindow::build()
{
    auto *frame = new QWidget;
    frame->setWindowTitle(QStringLiteral("Quarn Mellowin Debug"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new DebugView(m_host, frame);
    layout->addWidget(m_view);
    frame->resize(420, 620);
    return frame;
}
