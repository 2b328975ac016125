/*
 * Asks the sound server once, synchronously, for its default source and its list of sources, and
 * checks for the speech model's files. inputs() runs a private PulseAudio main loop until both
 * queries sent from the ready callback have answered, the context fails, or the deadline passes.
 * The callbacks share a Query that counts outstanding answers and records failure. defaultInput()
 * picks the default out of that list, and VoiceInput::check() pairs it with the model check.
 */
#include "platform/SoundServer.h"
#include "platform/PulseContext.h"

#include <QFileInfo>

#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>

namespace {
// pending is -1 until the context is ready, so the wait cannot end before the two queries are even
// sent; each finished query lowers it by one.
struct Query
{
    pa_context *context = nullptr;
    bool failed = false;
    int pending = 0;
    SoundServer::Inputs result;
};

void onServerInfo(pa_context *, const pa_server_info *info, void *data)
{
    auto *query = static_cast<Query *>(data);
    if (info && info->default_source_name)
        query->result.defaultSource = QString::fromUtf8(info->default_source_name);
    --query->pending;
}

void onSourceInfo(pa_context *, const pa_source_info *info, int eol, void *data)
{
    auto *query = static_cast<Query *>(data);
    // A positive eol ends the list; a negative one means the listing failed, which fails the whole
    // query.
    if (eol != 0) {
        if (eol < 0)
            query->failed = true;
        --query->pending;
        return;
    }
    if (!info)
        return;
    // A source that belongs to a sink is a monitor; PA_INVALID_INDEX marks a real input.
    query->result.sources.append({ QString::fromUtf8(info->name),
        QString::fromUtf8(info->description ? info->description : ""), info->monitor_of_sink != PA_INVALID_INDEX });
}

void onState(pa_context *context, void *data)
{
    auto *query = static_cast<Query *>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        // Set before sending, so the two answers count down to 0, which ends the loop in inputs().
        query->pending = 2;
        pa_operation_unref(pa_context_get_server_info(context, onServerInfo, query));
        pa_operation_unref(pa_context_get_source_info_list(context, onSourceInfo, query));
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        query->failed = true;
        break;
    default:
        break;
    }
}
}

std::optional<SoundServer::Inputs> SoundServer::inputs(double timeout)
{
    using Clock = std::chrono::steady_clock;
    // Example: a timeout of 2.0 puts the deadline 2,000,000 microseconds from now.
    const auto deadline = Clock::now() + std::chrono::microseconds(qint64(timeout * 1e6));
    std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(), pa_mainloop_free);
    if (!loop)
        return std::nullopt;
    pa_context *context = PulseContext::create(pa_mainloop_get_api(loop.get()));
    if (!context)
        return std::nullopt;
    Query query;
    query.context = context;
    query.pending = -1;
    pa_context_set_state_callback(context, onState, &query);
    if (!PulseContext::connect(context))
        query.failed = true;
    while (!query.failed && query.pending != 0) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            query.failed = true;
            break;
        }
        // Each poll waits at most the time left, so a silent server cannot hold the caller past
        // the deadline.
        if (pa_mainloop_prepare(loop.get(), int(left)) < 0 || pa_mainloop_poll(loop.get()) < 0
            || pa_mainloop_dispatch(loop.get()) < 0)
            query.failed = true;
    }
    // Released on every path once created, before query goes out of scope, so no callback can
    // reach query afterwards.
    PulseContext::release(context);
    if (query.failed)
        return std::nullopt;
    return query.result;
}

std::optional<SoundServer::Source> SoundServer::defaultInput(const Inputs &inputs)
{
    for (const Source &source : inputs.sources) {
        // Only the entry named as the default counts; a default that is a monitor, or that is
        // missing from the list, gives none.
        if (source.name == inputs.defaultSource)
            return source.monitor ? std::nullopt : std::optional<Source>(source);
    }
    return std::nullopt;
}

std::optional<SoundServer::Source> SoundServer::defaultInput(double timeout)
{
    const std::optional<Inputs> found = inputs(timeout);
    return found ? defaultInput(*found) : std::nullopt;
}

QString SpeechModel::folder()
{
    return QStringLiteral(MELLOWIN_SPHINX_MODELDIR) + QLatin1String("/en-us");
}

QString SpeechModel::package()
{
    return QStringLiteral("pocketsphinx-en-us");
}

bool SpeechModel::installed(const QString &folder)
{
    const QString acoustic = folder + QLatin1String("/en-us");
    // All six must be regular files; one missing file makes the model count as not installed.
    for (const QString &file : { acoustic + QLatin1String("/mdef"), acoustic + QLatin1String("/means"),
             acoustic + QLatin1String("/variances"), acoustic + QLatin1String("/transition_matrices"),
             folder + QLatin1String("/en-us.lm.bin"), folder + QLatin1String("/cmudict-en-us.dict") }) {
        if (!QFileInfo(file).isFile())
            return false;
    }
    return true;
}

VoiceInput::Readiness VoiceInput::check(double timeout)
{
    return { SoundServer::defaultInput(timeout).has_value(), SpeechModel::installed() };
}
