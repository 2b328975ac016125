/*
 * Decides whether push to talk can listen on Linux. Input counts as present when a sound server is
 * reachable or ALSA lists a capture stream, and the model counts as present when the two named
 * files exist under the speech model folder.
 */
#include "setup/VoicePermission.h"

#include <QFile>
#include <QFileInfo>

namespace {

// A set PULSE_SERVER is enough; otherwise a PulseAudio or PipeWire socket must exist in
// XDG_RUNTIME_DIR, and an unset runtime folder means no server.
bool soundServer()
{
    if (!qEnvironmentVariable("PULSE_SERVER").isEmpty())
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty()
        && (QFileInfo::exists(runtime + QStringLiteral("/pulse/native"))
            || QFileInfo::exists(runtime + QStringLiteral("/pipewire-0")));
}

// Any "capture" in the first 64 KiB counts; an unreadable file means none.
bool captureDevice()
{
    QFile pcm(QStringLiteral("/proc/asound/pcm"));
    if (!pcm.open(QIODevice::ReadOnly))
        return false;
    return pcm.read(64 * 1024).contains("capture");
}

} // namespace

VoicePermission::Readiness VoicePermission::readiness()
{
    const QString model = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
    return Readiness { soundServer() || captureDevice(),
        QFileInfo::exists(model + QStringLiteral("/en-us/feat.params"))
            && QFileInfo::exists(model + QStringLiteral("/cmudict-en-us.dict")) };
}

// Only granted or unsupported come out here; notAsked and denied are never returned.
VoicePermission::State VoicePermission::state()
{
    const Readiness ready = readiness();
    return ready.input && ready.model ? State::granted : State::unsupported;
}

void VoicePermission::request() { }
