#pragma once

#include "call/SpokenLine.h"
#include "core/SharedApp.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class SpeechFollow;

// Follows the capture stream of every variant's live call and turns finished transcriptions into spoken
// lines and shared-content changes into shared apps, delivered on the main thread.
class SpeechFollower : public QObject
{
    Q_OBJECT
public:
    enum class LineKind { sharedContent, transcription, other };

    explicit SpeechFollower(QObject *parent = nullptr);
    ~SpeechFollower() override; // stops every follower

    // Switches the followed call of one variant (none: stop following it). Any thread.
    void callChanged(const QString &env, const std::optional<QString> &call, const QString &cliPath);

    // By the quoted event name anywhere in the raw bytes; a shared-content change wins over a transcription.
    static LineKind classify(const QByteArray &line);

    // What one stream line gives: a spoken line or a shared app, and whether it resets the reader's back-off
    // (every transcription does, even one that is dropped).
    struct LineOutcome
    {
        std::optional<SpokenLine> spoken;
        std::optional<SharedApp> app;
        bool resetsDelay = false;
    };
    static LineOutcome read(const QByteArray &line, double now);

    // The call ids followed right now, by env.
    QMap<QString, QString> followed() const;

signals:
    // All emitted on the main thread.
    // A finished transcription of a followed call: its text, then the whole line.
    void spoke(const QString &env, const QString &call, const QString &text);
    void lineSpoken(const QString &call, const SpokenLine &line);
    // The application shown on a followed call changed.
    void appShared(const QString &call, const SharedApp &app);
    // The followed call of a variant switched (none: no longer followed).
    void followedCallChanged(const QString &env, const std::optional<QString> &call);

private:
    void deliver(const QString &env, const QString &call, const SpokenLine &line);
    void deliver(const QString &call, const SharedApp &app);

    mutable std::mutex m_lock;
    QMap<QString, std::shared_ptr<SpeechFollow>> m_follows;
};
