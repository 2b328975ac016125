/*
 * Runs a throwaway PulseAudio server for tests. The constructor writes a startup script into a
 * temporary folder, points PULSE_SERVER at the folder's socket and calls start(). start() launches
 * the server with an environment confined to that folder and waits for its socket and pipe to
 * appear. stop() and start() can be repeated on one object. Sound reaches the server's input as
 * raw 16 kHz mono 16-bit samples written into the pipe by play().
 */
#include "PrivatePulse.h"

#include "TempHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <thread>

namespace {
bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Runs a tool to its end (at most 30 s); its standard output, or none.
std::optional<QByteArray> run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Allows up to 5 s to start and 30 s to finish; a tool still running then is killed and
    // reaped, and a crash or a non-zero exit also yields no output.
    if (!process.waitForStarted(5000))
        return std::nullopt;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}
}

PrivatePulse::PrivatePulse()
    : m_dir(QDir::tempPath() + QStringLiteral("/mellowin-pulse-XXXXXX"))
{
    const QString dir = m_dir.path();
    const QString script = dir + QStringLiteral("/server.pa");
    // The script listens on the folder's socket without authentication and reads its microphone
    // from the FIFO as 16 kHz mono s16le. It makes that source and a null sink the defaults.
    const QByteArray config = "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket().toUtf8()
        + "\n"
          "load-module module-null-sink sink_name=speakers\n"
          "load-module module-pipe-source source_name=mic format=s16le rate=16000 channels=1 file="
        + fifo().toUtf8()
        + "\n"
          "set-default-source mic\n"
          "set-default-sink speakers\n";
    QDir().mkpath(dir + QStringLiteral("/run"));
    // On failure the server is never started and PULSE_SERVER is left untouched, so isRunning()
    // stays false and error() gives the reason.
    if (!writeText(script, config)) {
        m_error = QStringLiteral("cannot write the server's script");
        return;
    }
    m_env = std::make_unique<ScopedEnv>("PULSE_SERVER", "unix:" + socket().toUtf8());
    start();
}

bool PrivatePulse::start()
{
    // A server that is already starting or running is not restarted; the answer of the earlier
    // start() is returned.
    if (m_server.state() != QProcess::NotRunning)
        return m_running;
    m_running = false;
    const QString dir = m_dir.path();
    // Stale files from a previous run would satisfy the readiness check below before the new
    // server is listening.
    QFile::remove(socket());
    QFile::remove(fifo());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/run"));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir + QStringLiteral("/run"));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), dir + QStringLiteral("/state"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    m_server.setProcessEnvironment(env);
    m_server.setStandardInputFile(QProcess::nullDevice());
    m_server.setStandardOutputFile(dir + QStringLiteral("/server.log"), QIODevice::Append);
    m_server.setStandardErrorFile(dir + QStringLiteral("/server.log"), QIODevice::Append);
    // A test program that crashes or is ended by its time-out never runs the destructor: the server goes with it.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_server.start(QStringLiteral("pulseaudio"),
        { QStringLiteral("-n"), QStringLiteral("-F"), dir + QStringLiteral("/server.pa"),
            QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
            QStringLiteral("--log-target=stderr") });
    if (!m_server.waitForStarted(5000)) {
        m_error = QStringLiteral("pulseaudio did not start");
        return false;
    }
    // Ready means both the socket and the FIFO exist; this is checked every 20 ms for up to 15 s,
    // and the loop gives up early if the server exits.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && m_server.state() == QProcess::Running) {
        if (QFileInfo::exists(socket()) && QFileInfo::exists(fifo())) {
            m_running = true;
            m_error.clear();
            return true;
        }
        QThread::msleep(20);
    }
    QFile log(dir + QStringLiteral("/server.log"));
    log.open(QIODevice::ReadOnly);
    m_error = QStringLiteral("the server did not come up: ") + QString::fromUtf8(log.readAll().right(2000));
    return false;
}

void PrivatePulse::stop()
{
    m_running = false;
    if (m_server.state() == QProcess::NotRunning)
        return;
    // SIGTERM goes first, then SIGKILL if the server has not ended within 5 s.
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

std::optional<QByteArray> PrivatePulse::pactl(const QStringList &arguments) const
{
    // pactl inherits this process's environment, whose PULSE_SERVER points at this server while
    // the object lives.
    const std::optional<QByteArray> output = run(QStringLiteral("pactl"), arguments);
    return output ? std::optional<QByteArray>(output->trimmed()) : std::nullopt;
}

PrivatePulse::~PrivatePulse()
{
    // After stop(), the members are destroyed in reverse order: m_env restores PULSE_SERVER, then
    // the temporary folder is removed.
    stop();
}

std::optional<QByteArray> PrivatePulse::speech(const QString &sentence) const
{
    const QString wav = m_dir.path() + QStringLiteral("/speech.wav");
    // flite's kal16 voice: the general model hears it almost word for word.
    if (!run(QStringLiteral("flite"),
            { QStringLiteral("-voice"), QStringLiteral("kal16"), QStringLiteral("-t"), sentence, QStringLiteral("-o"),
                wav }))
        return std::nullopt;
    // flite writes a WAV file into the folder; sox converts it to headerless samples on standard
    // output, which run() returns.
    return run(QStringLiteral("sox"),
        { wav, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"), QStringLiteral("16000"),
            QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
            QStringLiteral("signed-integer"), QStringLiteral("-") });
}

QByteArray PrivatePulse::silence(double seconds)
{
    // Two bytes per sample at 16000 samples a second: 0.5 s gives 8000 samples, a 16000-byte
    // buffer of zeros.
    return QByteArray(qsizetype(seconds * 16000) * 2, '\0');
}

void PrivatePulse::play(const QByteArray &samples)
{
    const QByteArray path = fifo().toUtf8();
    std::thread([path, samples] {
        // A server that went away must end the write, not the test program.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // With SIGPIPE blocked on this thread, a write to a pipe with no reader fails with an
        // error instead of raising the signal.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        // The server holds the pipe open for reading, so this open does not wait.
        const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        qsizetype done = 0;
        // Pipe writes can be partial; the loop resumes at the offset reached and gives up on an
        // error or a zero-byte write.
        while (done < samples.size()) {
            const ssize_t n = ::write(fd, samples.constData() + done, size_t(samples.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
    }).detach();
}
