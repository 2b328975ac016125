/*
 * Manages one lazily built, reusable top-level window. present() builds it once through the
 * subclass's build(), then restores or centres its frame, and on every call un-minimises, raises
 * and activates it. An event filter on the window saves the frame to QSettings on close, move and
 * resize. The destructor saves the frame once more and deletes the window, which has no parent.
 */
#include "tools/KeptWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSettings>
#include <QTimer>

KeptWindow::KeptWindow(QString frameName, QObject *parent)
    : QObject(parent)
    , m_frameName(std::move(frameName))
{ }

KeptWindow::~KeptWindow()
{
    // A window still open when the program ends keeps its place for the next run too.
    if (m_window && m_window->isVisible())
        saveFrame();
    delete m_window.data();
}

QWidget *KeptWindow::window() const
{
    return m_window.data();
}

void KeptWindow::present()
{
    if (!m_window) {
        QWidget *window = build();
        // Closing must hide, not destroy, so the kept window and its state outlive each close.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->installEventFilter(this);
        const QByteArray saved = m_frameName.isEmpty() ? QByteArray() : QSettings().value(m_frameName).toByteArray();
        // An empty or unreadable saved frame falls back to centring the frame in the primary
        // screen's available area.
        if (saved.isEmpty() || !window->restoreGeometry(saved)) {
            if (const QScreen *screen = QGuiApplication::primaryScreen()) {
                QRect box = window->frameGeometry();
                box.moveCenter(screen->availableGeometry().center());
                window->move(box.topLeft());
            }
        } else {
            restored(window);
        }
        m_window = window;
    }

    QWidget *window = m_window.data();
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    // The timer's context is this object, and the guard skips the second raise if the window was
    // closed or destroyed in the meantime.
    QTimer::singleShot(0, this, [this] {
        if (m_window && m_window->isVisible()) {
            m_window->raise();
            m_window->activateWindow();
        }
    });
}

bool KeptWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.data()) {
        switch (event->type()) {
        case QEvent::Close:
            saveFrame();
            closing();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // Only a visible window's geometry is stored, so changes made while it is hidden don't
            // overwrite the saved frame.
            if (m_window->isVisible())
                saveFrame();
            break;
        default:
            break;
        }
    }
    // The event always passes on, so a close still goes ahead, as a hide.
    return QObject::eventFilter(watched, event);
}

void KeptWindow::saveFrame()
{
    if (!m_frameName.isEmpty() && m_window)
        QSettings().setValue(m_frameName, m_window->saveGeometry());
}

EscapeClosingWindow::EscapeClosingWindow(QWidget *parent)
    : QWidget(parent)
{ }

void EscapeClosingWindow::keyPressEvent(QKeyEvent *event)
{
    const bool cancel = (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        || (event->key() == Qt::Key_Period && event->modifiers() == Qt::ControlModifier);
    if (cancel) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
