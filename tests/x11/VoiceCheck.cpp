// Runs the built program live on a real X server with a sound server of its own: during a simulated call the
// talk key mutes the host, a spoken question is recognised and handed to mellowin-ask with the call's id, it
// lands in the ask log, the host is unmuted, and the strip's light shows the question at work until it is
// answered.
#include "LiveRun.h"
#include "PrivatePulse.h"
#include "ScreenCheck.h"
#include "TestTools.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>

#include <cstdio>

using namespace ScreenCheck;

namespace {

// What the strip's status light shows, read off the screen: its dot is the only coloured thing on the capsule
// (besides the red microphone while recording).
enum class Light { none, green, blue };

Light lightOf(const QRect &strip)
{
    const QImage image = screen().copy(strip);
    int green = 0;
    int blue = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > c.red() + 60 && c.green() > c.blue() + 40)
                ++green;
            else if (c.blue() > c.red() + 60 && c.blue() > c.green() + 30)
                ++blue;
        }
    }
    if (blue > green && blue >= 4)
        return Light::blue;
    if (green >= 4)
        return Light::green;
    return Light::none;
}

// The state of the newest question the simulated agent side works on.
QString askState(const QString &mellowinHome)
{
    const QDir asks(mellowinHome + QStringLiteral("/asks"));
    const QStringList ids = asks.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time);
    if (ids.isEmpty())
        return QString();
    QFile status(asks.filePath(ids.first() + QStringLiteral("/status.json")));
    if (!status.open(QIODevice::ReadOnly))
        return QString();
    return QJsonDocument::fromJson(status.readAll()).object().value(QStringLiteral("state")).toString();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    PrivatePulse pulse;
    if (!pulse.isRunning()) {
        std::printf("FAIL: no sound server: %s\n", qPrintable(pulse.error()));
        return 1;
    }
    const QString sentence = QStringLiteral("what did we decide about the release date");
    const std::optional<QByteArray> speech = pulse.speech(sentence);
    if (!speech) {
        std::puts("FAIL: no speech from flite and sox");
        return 1;
    }
    LiveRun run;
    run.setEnv(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + pulse.socket());
    // Each step of the answer takes 3 s: the question is at work for 9 s, long enough for a loaded machine to show
    // it on the strip.
    const int askPaceMs = 3000;
    run.setEnv(QStringLiteral("QUARN_SIM_ASK_PACE_MS"), QString::number(askPaceMs));
    if (!startOnScreen(run, { QStringLiteral("--live") }))
        return 1;
    const QString call = startCall(run);
    check(LiveRun::waitFor([&] { return run.logCount(QStringLiteral("opened the input")) > 0; }, TestTools::roomyMs),
        "the microphone is opened ahead of a question");
    // A key pressed before the grab goes to nobody, so wait for the grab first.
    check(LiveRun::waitFor(
              [&] { return run.logCount(QStringLiteral("hot keys: idle (1 of 1 held)")) > 0; }, TestTools::roomyMs),
        "the talk key is grabbed during the call");
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+Return") });
    const QStringList mute { QStringLiteral("call"), QStringLiteral("mute") };
    check(
        LiveRun::waitFor([&] { return !run.invocations(QStringLiteral("quarn"), mute).isEmpty(); }, TestTools::roomyMs),
        "the talk key mutes the host");
    check(LiveRun::waitFor(
              [&] {
                  const std::optional<QRect> bubble = frameOf(QStringLiteral("^Mellowin drawer$"));
                  return bubble && bubble->width() > 100;
              },
              TestTools::roomyMs),
        "the ask bubble shows beside the strip");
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
    std::printf("heard: %s\n", qPrintable(line.value(QStringLiteral("text")).toString()));
    check(line.value(QStringLiteral("text")).toString() == sentence
            && line.value(QStringLiteral("call")).toString() == call
            && line.value(QStringLiteral("source")).toString() == QLatin1String("orb-hold"),
        "the log line holds the question as it was said and the call");
    check(LiveRun::waitFor(
              [&] { return !run.invocations(QStringLiteral("mellowin-ask")).isEmpty(); }, TestTools::roomyMs),
        "the question is handed to mellowin-ask");
    const QStringList askArgs = LiveRun::argv(run.invocations(QStringLiteral("mellowin-ask")).value(0));
    check(askArgs.size() == 1 && QJsonDocument::fromJson(askArgs.value(0).toUtf8()).object() == line,
        "mellowin-ask gets the same request");
    // While the agent side works on it the light is blue (at work); once it is answered, green again.
    std::optional<QRect> strip;
    LiveRun::waitFor(
        [&] { return (strip = frameOf(QStringLiteral("Mellowin strip"))).has_value(); }, TestTools::roomyMs);
    check(strip.has_value(), "the strip is on the screen during the call");
    bool seenAtWork = false;
    LiveRun::waitFor(
        [&] {
            const QString state = askState(run.mellowinHome());
            const bool inFlight = state == QLatin1String("started") || state == QLatin1String("queued")
                || state == QLatin1String("running");
            seenAtWork = seenAtWork || (strip && inFlight && lightOf(*strip) == Light::blue);
            return seenAtWork || state == QLatin1String("answered");
        },
        4 * askPaceMs + TestTools::roomyMs);
    check(seenAtWork, "the strip shows the question at work while it is in flight");
    check(LiveRun::waitFor(
              [&] {
                  return askState(run.mellowinHome()) == QLatin1String("answered") && strip
                      && lightOf(*strip) == Light::green;
              },
              4 * askPaceMs + TestTools::roomyMs),
        "the strip drops it once it is answered");
    const QStringList unmute { QStringLiteral("call"), QStringLiteral("unmute") };
    check(LiveRun::waitFor(
              [&] { return !run.invocations(QStringLiteral("quarn"), unmute).isEmpty(); }, TestTools::roomyMs),
        "the host is unmuted");
    check(
        LiveRun::waitFor([&] { return run.logCount(QStringLiteral("quarn call unmute: ok")) > 0; }, TestTools::roomyMs),
        "the unmute succeeded");

    return finish(run);
}
