// Runs the built program live on a real X server with a sound server of its own: during a simulated call the
// talk key mutes the host, a spoken question is recognised and handed to mellowin-ask with the call's id, it
// lands in the ask log, and the host is unmuted.
#include "LiveRun.h"
#include "PrivatePulse.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>

#include <cstdio>

namespace {

int failures = 0;

void check(bool ok, const char *what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PrivatePulse pulse;
    if (!pulse.isRunning()) {
        std::printf("FAIL: no sound server: %s\n", qPrintable(pulse.error()));
        return 1;
    }
    const std::optional<QByteArray> speech = pulse.speech(QStringLiteral("what did we decide about the release date"));
    if (!speech) {
        std::puts("FAIL: no speech from espeak-ng and sox");
        return 1;
    }
    LiveRun run;
    if (!run.ready()) {
        std::puts("FAIL: no simulated host");
        return 1;
    }
    run.setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    run.setEnv(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    run.setEnv(QStringLiteral("QUARN_SIM_AGENT_NOTES"), QStringLiteral("0"));
    run.setEnv(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + pulse.socket());
    if (!run.start()) {
        std::puts("FAIL: the program did not start");
        return 1;
    }
    const QString call = QString::fromUtf8(run.sim({ QStringLiteral("call-start") }).out).trimmed();
    check(LiveRun::waitFor([&] { return run.logCount(QStringLiteral("calls QMap((\"prod\"")) > 0; }, 8000),
        "the call is adopted");
    check(LiveRun::waitFor([&] { return run.logCount(QStringLiteral("opened the input")) > 0; }, 8000),
        "the microphone is opened ahead of a question");
    // A key pressed before the grab goes to nobody, so wait for the grab first.
    check(LiveRun::waitFor([&] { return run.logCount(QStringLiteral("hot keys: idle (1 of 1 held)")) > 0; }, 8000),
        "the talk key is grabbed during the call");
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+Return") });
    const QStringList mute { QStringLiteral("call"), QStringLiteral("mute") };
    check(LiveRun::waitFor([&] { return !run.invocations(QStringLiteral("quarn"), mute).isEmpty(); }, 10000),
        "the talk key mutes the host");
    // Spoken once the model is in, so that a slow machine does not count its loading as silence.
    check(LiveRun::waitFor([&] { return run.logCount(QStringLiteral("loaded the speech model")) > 0; }, 30000),
        "the speech model loads");
    pulse.play(PrivatePulse::silence(0.3) + *speech + PrivatePulse::silence(1.0));
    // Four quiet seconds after the last words end the question and send it.
    const QString log = run.mellowinHome() + QStringLiteral("/asks.ndjson");
    check(LiveRun::waitFor(
              [&] {
                  return run.homeHas(QStringLiteral("asks.ndjson"))
                      && !run.logTimes(QStringLiteral("private ask written")).isEmpty();
              },
              30000),
        "the question is written to the ask log");
    QFile file(log);
    file.open(QIODevice::ReadOnly);
    const QJsonObject line = QJsonDocument::fromJson(file.readAll().trimmed()).object();
    check(!line.value(QStringLiteral("text")).toString().isEmpty()
            && line.value(QStringLiteral("call")).toString() == call
            && line.value(QStringLiteral("source")).toString() == QLatin1String("orb-hold"),
        "the log line holds the recognised question and the call");
    check(LiveRun::waitFor([&] { return !run.invocations(QStringLiteral("mellowin-ask")).isEmpty(); }, 5000),
        "the question is handed to mellowin-ask");
    const QStringList askArgs = LiveRun::argv(run.invocations(QStringLiteral("mellowin-ask")).value(0));
    check(askArgs.size() == 1 && QJsonDocument::fromJson(askArgs.value(0).toUtf8()).object() == line,
        "mellowin-ask gets the same request");
    const QStringList unmute { QStringLiteral("call"), QStringLiteral("unmute") };
    check(LiveRun::waitFor([&] { return !run.invocations(QStringLiteral("quarn"), unmute).isEmpty(); }, 10000),
        "the host is unmuted");
    check(LiveRun::waitFor([&] { return run.logCount(QStringLiteral("quarn call unmute: ok")) > 0; }, 10000),
        "the unmute succeeded");

    check(run.running(), "the program is still running");
    run.stop();
    if (failures)
        std::fputs(run.log().toUtf8().constData(), stdout);
    std::puts(failures ? "FAIL" : "ok");
    return failures ? 1 : 0;
}
