#include "tools/DebugWindow.h"

#include "tools/DebugView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {
// The top-level window: remembers its frame.
class DebugFrame : public QWidget
{
public:
    void saveFrame() { QSettings().setValue(QLatin1String(DebugWindow::autosaveName), saveGeometry()); }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        saveFrame();
        QWidget::closeEvent(event);
    }
};
}

DebugWindow::DebugWindow(QObject *parent)
    : QObject(parent)
{ }

DebugWindow::~DebugWindow()
{
    // A window still open when the program ends keeps its place for the next run too.
    if (m_window && m_window->isVisible())
        static_cast<DebugFrame *>(m_window.data())->saveFrame();
    delete m_window.data();
}

QWidget *DebugWindow::window() const
{
    return m_window.data();
}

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
    if (!m_window) {
        auto *frame = new DebugFrame;
        frame->setWindowTitle(QStringLiteral("Quarn Mellowin Debug"));
        frame->setAttribute(Qt::WA_DeleteOnClose, false);
        auto *layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new DebugView(model, frame);
        layout->addWidget(m_view);
        m_window = frame;
        const QByteArray saved = QSettings().value(QLatin1String(autosaveName)).toByteArray();
        if (saved.isEmpty() || !frame->restoreGeometry(saved)) {
            frame->resize(420, 620);
            if (const QScreen *screen = QGuiApplication::primaryScreen()) {
                QRect box = frame->frameGeometry();
                box.moveCenter(screen->availableGeometry().center());
                frame->move(box.topLeft());
            }
        }
    }
    m_view->refresh();
    QWidget *window = m_window.data();
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
    // Some window managers refuse focus to a window mapped in the same turn; ask once more.
    QTimer::singleShot(0, this, [this] {
        if (m_window && m_window->isVisible()) {
            m_window->raise();
            m_window->activateWindow();
        }
    });
}
