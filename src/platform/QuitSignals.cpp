/*
 * Turns the handled termination signals into a Qt signal through a self-pipe. The handler writes
 * the signal number as one byte to a nonblocking pipe. A socket notifier on the read end wakes the
 * main thread, and take() drains the pipe and emits received(). The write end sits in a file-scope
 * variable the handler can reach, which is why only one instance may exist at a time.
 */
#include "platform/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

// The header spells the numbers out; this checks at compile time that they match the platform's
// constants.
static_assert(
    QuitSignals::handled[0] == SIGTERM && QuitSignals::handled[1] == SIGINT && QuitSignals::handled[2] == SIGHUP);

namespace {

// The write end of the live instance's pipe; a signal handler may only do async-signal-safe work.
volatile sig_atomic_t writeEnd = -1;
// The handlers in place before the constructor ran, indexed like handled and put back by the
// destructor.
struct sigaction previous[std::size(QuitSignals::handled)];

void onSignal(int signal)
{
    // write() may change errno, which the interrupted code could be in the middle of reading.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    if (writeEnd >= 0) {
        const ssize_t written = ::write(writeEnd, &byte, 1);
        (void)written; // a full pipe already holds a wake-up
    }
    errno = saved;
}

void restoreDefaults()
{
    for (const int signal : QuitSignals::handled) {
        struct sigaction action
        {
        };
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    // On failure both ends stay -1 and no handler is installed, so the destructor returns at once.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    writeEnd = m_pipe[1];
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::take);
    for (size_t i = 0; i < std::size(handled); ++i) {
        struct sigaction action
        {
        };
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // With SA_RESTART, system calls interrupted by the signal carry on instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(handled[i], &action, &previous[i]);
    }
}

QuitSignals::~QuitSignals()
{
    if (m_pipe[1] < 0)
        return;
    for (size_t i = 0; i < std::size(handled); ++i)
        ::sigaction(handled[i], &previous[i], nullptr);
    writeEnd = -1;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void QuitSignals::take()
{
    unsigned char byte = 0;
    ssize_t n;
    int last = 0;
    // Reads until the nonblocking pipe is empty, so several signals collapse into one emit
    // carrying the last number.
    while ((n = ::read(m_pipe[0], &byte, 1)) == 1)
        last = byte;
    // No byte was read, only a spurious wake-up.
    if (last == 0)
        return;
    // The default actions return before the emit, so a second signal ends the process even if
    // quitting hangs.
    restoreDefaults();
    emit received(last);
}

#include "moc_QuitSignals.cpp"
