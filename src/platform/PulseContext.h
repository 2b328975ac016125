#pragma once

#include <pulse/context.h>

// The program's connections to the sound server, made and let go the same way everywhere.
namespace PulseContext {
// A context named for the program on `api`'s loop, not yet connected; null when it cannot be made.
pa_context *create(pa_mainloop_api *api);
// Connects without ever starting a server: a program that merely looks for a microphone must not start one.
bool connect(pa_context *context);
// Silences its callbacks, disconnects and lets go of the context.
void release(pa_context *context);
}
