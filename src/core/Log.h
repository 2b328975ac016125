#pragma once

#include <QLoggingCategory>

// One category per component, under the program's own subsystem name.
Q_DECLARE_LOGGING_CATEGORY(lcCallWatcher)
Q_DECLARE_LOGGING_CATEGORY(lcCardSharing)
Q_DECLARE_LOGGING_CATEGORY(lcRecap)
Q_DECLARE_LOGGING_CATEGORY(lcSpeechFollower)
Q_DECLARE_LOGGING_CATEGORY(lcCallAgent)
Q_DECLARE_LOGGING_CATEGORY(lcShellPath)
Q_DECLARE_LOGGING_CATEGORY(lcPrivateAsk)
Q_DECLARE_LOGGING_CATEGORY(lcMic)
Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace Log {
// The plain process log, for wiki-link and setup-check messages ("Mellowin: …").
void plain(const QString &message);
}
