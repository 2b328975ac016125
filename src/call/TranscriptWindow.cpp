/*
 * Owns a CallTranscript for its whole life and creates the transcript window only on the first
 * show, then keeps it across closes. show sets whether the recap is shown, builds the frame and
 * view when needed, starts the transcript and raises the window. Closing the frame saves its
 * geometry under autosaveName and calls windowWillClose, which stops the transcript. The sources
 * are kept here, so a view made later starts with them and an existing view gets them passed on.
 */
#include "call/TranscriptWindow.h"

#include "call/CallTranscript.h"
#include "call/TranscriptView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The top-level window: remembers its frame and tells its owner when it closes.
class TranscriptFrame : public QWidget
{
public:
    explicit TranscriptFrame(TranscriptWindow *owner)
        : m_owner(owner)
    { }

    // The geometry is stored in the default QSettings and read back in createWindow.
    void saveFrame() { QSettings().setValue(QLatin1String(TranscriptWindow::autosaveName), saveGeometry()); }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        saveFrame();
        // m_owner is a QPointer, so a frame that outlives its owner closes without calling it.
        if (m_owner)
            m_owner->windowWillClose();
        QWidget::closeEvent(event);
    }

private:
    QPointer<TranscriptWindow> m_owner;
};

} // namespace

TranscriptWindow::TranscriptWindow(QObject *parent)
    : QObject(parent)
    , m_transcript(new CallTranscript(this))
{ }

TranscriptWindow::~TranscriptWindow()
{
    // A window still open when the program ends keeps its place for the next run too.
    if (m_window && m_window->isVisible())
        static_cast<TranscriptFrame *>(m_window.data())->saveFrame();
    // The frame has no QObject parent, so the owner deletes it; data() may be null, and deleting
    // null does nothing.
    delete m_window.data();
}

QWidget *TranscriptWindow::window() const
{
    return m_window.data();
}

TranscriptView *TranscriptWindow::view() const
{
    return m_view.data();
}

void TranscriptWindow::setSources(const TranscriptSources &sources)
{
    m_sources = sources;
    if (m_view)
        m_view->setSources(sources);
}

void TranscriptWindow::createWindow()
{
    auto *frame = new TranscriptFrame(this);
    frame->setWindowTitle(QStringLiteral("Call Transcript"));
    // Not deleted on close, so a later show reuses the same frame, view and m_window.
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    frame->setMinimumSize(420, 420);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new TranscriptView(m_transcript, m_sources, frame);
    layout->addWidget(m_view);
    m_window = frame;

    const QByteArray saved = QSettings().value(QLatin1String(autosaveName)).toByteArray();
    // Without saved bytes, or when restoreGeometry rejects them, the window falls back to 640×720
    // centred on the primary screen's available area.
    if (saved.isEmpty() || !frame->restoreGeometry(saved)) {
        frame->resize(640, 720);
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect box = frame->frameGeometry();
            box.moveCenter(screen->availableGeometry().center());
            frame->move(box.topLeft());
        }
    }
}

void TranscriptWindow::show(bool summary)
{
    // Set before the window is created, so a new view's first refresh already reads it.
    m_transcript->setShowsSummary(summary);
    if (!m_window)
        createWindow();
    m_transcript->start();

    QWidget *window = m_window.data();
    // Clears only the minimized bit and keeps other states, such as maximized.
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
    // Some window managers refuse focus to a window mapped in the same turn; ask once more.
    QTimer::singleShot(0, this, [this] {
        // The window may have been closed or destroyed before this deferred call runs.
        if (m_window && m_window->isVisible()) {
            m_window->raise();
            m_window->activateWindow();
        }
    });
}

void TranscriptWindow::close()
{
    if (m_window)
        m_window->close();
}

void TranscriptWindow::windowWillClose()
{
    // Only the transcript is stopped; the frame and view stay, to be shown again later.
    m_transcript->stop();
}

void TranscriptWindow::agentStateChanged()
{
    if (m_view)
        m_view->refresh();
}
