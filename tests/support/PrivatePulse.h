#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class ScopedEnv;

// A PulseAudio server of its own in a temporary folder: a pipe source as the one and only input (and the
// default), a null sink as the output. PULSE_SERVER points at it while the object lives; it is stopped at
// the end. Servers of tests running side by side never meet.
class PrivatePulse
{
public:
    PrivatePulse();
    ~PrivatePulse();
    PrivatePulse(const PrivatePulse &) = delete;
    PrivatePulse &operator=(const PrivatePulse &) = delete;

    // Ends the server, as a crash or a restart of the desktop's would; start() brings it back on the same socket.
    void stop();
    bool start();
    // Runs pactl against the server: its output (trimmed), or none when it failed.
    std::optional<QByteArray> pactl(const QStringList &arguments) const;

    // The server answers; otherwise error() says why.
    bool isRunning() const { return m_running; }
    const QString &error() const { return m_error; }
    QString socket() const { return m_dir.path() + QStringLiteral("/native"); }
    QString fifo() const { return m_dir.path() + QStringLiteral("/mic.fifo"); }

    // The sentence spoken by flite's kal16 voice, as 16 kHz mono signed 16-bit samples; none when a tool failed.
    std::optional<QByteArray> speech(const QString &sentence) const;
    static QByteArray silence(double seconds);
    // Writes the samples into the input on a thread of its own, so a full pipe never blocks the caller.
    void play(const QByteArray &samples);

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    std::unique_ptr<ScopedEnv> m_env;
    bool m_running = false;
    QString m_error;
};
