/*
 * Defines each component's logging category, and a writer that puts a prefixed line straight on
 * stderr. That writer uses fwrite, so Qt's category filters and message handler never see these
 * lines.
 */
#include "core/Log.h"

#include <cstdio>

Q_LOGGING_CATEGORY(lcCallWatcher, "app.quarn.mellowin.call-watcher")
Q_LOGGING_CATEGORY(lcCardSharing, "app.quarn.mellowin.card-sharing")
Q_LOGGING_CATEGORY(lcRecap, "app.quarn.mellowin.recap")
Q_LOGGING_CATEGORY(lcSpeechFollower, "app.quarn.mellowin.speech-follower")
Q_LOGGING_CATEGORY(lcCallAgent, "app.quarn.mellowin.call-agent")
Q_LOGGING_CATEGORY(lcShellPath, "app.quarn.mellowin.shell-path")
Q_LOGGING_CATEGORY(lcPrivateAsk, "app.quarn.mellowin.private-ask")
Q_LOGGING_CATEGORY(lcMic, "app.quarn.mellowin.mic")
Q_LOGGING_CATEGORY(lcApp, "app.quarn.mellowin.app")

void Log::plain(const QString &message)
{
    const QByteArray line = ("Mellowin: " + message + "\n").toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    // Flushed at once, so the line is not held back behind later output.
    std::fflush(stderr);
}
