#pragma once

#include <QString>

// Whether push to talk can listen. Linux asks no permission for the microphone or the on-device recogniser:
// what counts is a default audio input and the speech model's files.
namespace VoicePermission {

enum class State {
    unsupported, // no default audio input, or no speech model
    notAsked,
    denied,
    granted,
};

struct Readiness
{
    bool input = false; // a default audio input exists
    bool model = false; // the speech model's files are installed
};

// What this machine has now.
Readiness readiness();
State state();
// Nothing to ask on Linux.
void request();

}
