#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Muting the user's microphone in the host while a private question is recorded, through the host's
// command-line tool. The commands block, so they run on background threads; outcomes come back on the main
// thread.
struct HostTiming
{
    double terminateAfter = 3.0; // SIGTERM to a command still running
    double killAfter = 1.0; // then SIGKILL, for a tool that ignores SIGTERM
    double drainAfterEnd = 0.5; // how long output is still read once it ended (a helper may hold the pipe)
};

class HostMute
{
public:
    using Timing = HostTiming;

    struct Outcome
    {
        std::optional<QString> cli; // the tool found
        bool alreadyMuted = false; // nothing was sent
        bool muted = false; // "call mute" succeeded
    };

    virtual ~HostMute() = default;

    // Finds the tool and mutes unless the host is already muted; `done` runs on the main thread while
    // `context` exists.
    virtual void mute(QObject *context, std::function<void(const Outcome &)> done) = 0;
    // Sends "call unmute"; `done` as above.
    virtual void unmute(const QString &cli, QObject *context, std::function<void(bool ok)> done) = 0;

    // The host tools of the running program; `home` holds agent.json.
    static std::unique_ptr<HostMute> system(const QString &home, const HostTiming &timing = HostTiming());

    // Blocking; for background threads.
    // The tool of the variant agent.json names, else the first allowed variant whose tool reports a call,
    // else the first allowed variant that has a tool.
    static std::optional<QString> findCLI(const QString &home, const HostTiming &timing = HostTiming());
    // The output (standard output and error together) of a command that exited 0; none otherwise.
    static std::optional<QString> run(
        const QString &cli, const QStringList &arguments, const HostTiming &timing = HostTiming());
    // Whether the host's microphone is muted in its call; none when the answer is not a definite Boolean.
    static std::optional<bool> micMuted(const QString &cli, const HostTiming &timing = HostTiming());
    // A call probe's output names a call: 36 characters once white space is trimmed.
    static bool namesCall(const QString &output);
};
