#pragma once

#include <QList>
#include <QString>

#include <optional>

// What the desktop's sound server (PulseAudio, or PipeWire's PulseAudio server) says about its inputs.
// Blocking: for background threads. Never starts a server.
namespace SoundServer {
struct Source
{
    QString name; // the server's name for it, which is also Qt Multimedia's device id
    QString description;
    bool monitor = false; // the monitor of an output, not a microphone
    bool operator==(const Source &) const = default;
};

struct Inputs
{
    QString defaultSource; // the one the user chose in the desktop's sound settings
    QList<Source> sources;
    bool operator==(const Inputs &) const = default;
};

// None when no server answers within `timeout` seconds.
std::optional<Inputs> inputs(double timeout);
// The default source when it is a microphone; a monitor does not count (it would record the speakers).
std::optional<Source> defaultInput(const Inputs &inputs);
std::optional<Source> defaultInput(double timeout);
}

// The on-device speech model the recogniser loads.
namespace SpeechModel {
// The US English model folder of the installed pocketsphinx package.
QString folder();
// The Debian package that installs it.
QString package();
// The acoustic model, language model and dictionary are all there.
bool installed(const QString &folder = SpeechModel::folder());
}

// For the setup checklist's voice row.
namespace VoiceInput {
struct Readiness
{
    bool input = false; // a default audio input exists
    bool model = false; // the speech model files are installed
};
// Blocking (asks the sound server, at most `timeout` seconds).
Readiness check(double timeout = 2.0);
}
