#include "setup/SetupWindow.h"

#include "core/MellowinConfig.h"
#include "setup/SetupChecks.h"
#include "setup/WikiSections.h"

#include <QDateTime>
#include <QEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The window's frame: the cancel keys (Escape, Ctrl+.) close it as its close button does.
class SetupFrame : public QWidget
{
public:
    SetupFrame()
        : QWidget(nullptr, Qt::Window)
    { }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
            || (event->key() == Qt::Key_Period && event->modifiers() == Qt::ControlModifier)) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

}

SetupWindow::SetupWindow(SetupChecks *checks, SetupView::Services services, QObject *parent)
    : QObject(parent)
    , m_checks(checks)
    , m_services(std::move(services))
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; })
{
    m_checks->setParent(this);
    if (!m_services.later) {
        m_services.later
            = [this](int ms, std::function<void()> task) { QTimer::singleShot(ms, this, std::move(task)); };
    }
    connect(m_checks, &SetupChecks::bringToFront, this, &SetupWindow::bringToFront);
}

SetupWindow::~SetupWindow()
{
    delete m_window;
}

bool SetupWindow::completed()
{
    const QJsonValue value = MellowinConfig::read().value(QStringLiteral("setupCompleted"));
    return value.isBool() && value.toBool();
}

QWidget *SetupWindow::window() const
{
    return m_window;
}

void SetupWindow::setClock(std::function<double()> clock)
{
    m_clock = std::move(clock);
}

void SetupWindow::build()
{
    m_window = new SetupFrame;
    m_window->setObjectName(QStringLiteral("setup-window"));
    m_window->setWindowTitle(SetupView::title);
    m_view = new SetupView(m_checks, m_services, m_window);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // The window follows the view's size, which grows with the rows it lists.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Closing only hides the window; it is kept for the next show.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    connect(m_view, &SetupView::closeRequested, this, &SetupWindow::done);
    m_window->installEventFilter(this);

    // The Claude Code watch lives as long as the window and only acts while the window shows.
    m_claudeWatch.setInterval(3000);
    connect(&m_claudeWatch, &QTimer::timeout, this, [this] {
        if (m_window && m_window->isVisible() && !m_window->isMinimized())
            m_checks->watchClaude();
    });
    m_claudeWatch.start();
}

bool SetupWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Coming back to the window re-checks, unless a pass runs or one landed in the last 3 s.
    if (watched == m_window && event->type() == QEvent::WindowActivate && !m_checks->running()) {
        const auto last = m_checks->lastRun();
        if (!last || m_clock() - *last > 3)
            m_checks->run();
    }
    return QObject::eventFilter(watched, event);
}

void SetupWindow::show(const std::optional<QString> &step)
{
    if (!m_window) {
        build();
        // Centred on the screen the first time.
        if (const QScreen *screen = m_window->screen()) {
            QRect frame(QPoint(), m_window->size());
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
    }
    m_view->setStep(step);
    m_checks->run();
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    bringToFront();
    // Some window managers ignore a raise for a window that was just mapped; ask again on the next turn.
    QTimer::singleShot(0, this, &SetupWindow::bringToFront);
}

void SetupWindow::bringToFront()
{
    if (!m_window)
        return;
    m_window->raise();
    m_window->activateWindow();
}

void SetupWindow::showIfNeeded()
{
    if (!completed()) {
        show();
        return;
    }
    m_checks->run();
    lookAfterStart(1);
}

void SetupWindow::lookAfterStart(int look)
{
    const QPointer<SetupWindow> self(this);
    m_services.later(4000, [self, look] {
        if (!self)
            return;
        if (!self->m_checks->running()) {
            if (self->m_checks->missingRequired() > 0)
                self->show();
            return;
        }
        // A pass that outlasts the second look leaves the window closed.
        if (look == 1)
            self->lookAfterStart(2);
    });
}

void SetupWindow::done()
{
    MellowinConfig::set(QStringLiteral("setupCompleted"), QJsonValue(true));
    if (m_window)
        m_window->close();
    if (SetupChecks::simulating())
        return;
    QThreadPool::globalInstance()->start([] { Profile::learn(); });
}
