/*
 * Creates, connects and releases PulseAudio contexts so that every connection has the same
 * application name and connect flags.
 */
#include "platform/PulseContext.h"

#include <pulse/pulseaudio.h>

pa_context *PulseContext::create(pa_mainloop_api *api)
{
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Mellowin");
    pa_context *context = pa_context_new_with_proplist(api, "Mellowin", props);
    pa_proplist_free(props);
    return context;
}

bool PulseContext::connect(pa_context *context)
{
    return pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

void PulseContext::release(pa_context *context)
{
    // Callbacks are cleared before disconnecting so that no state change caused by the disconnect
    // reaches data its owner may already have freed.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
}
