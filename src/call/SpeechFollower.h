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
    enum class LineKind { SharedContent, Transcription, Other };

    explicit SpeechFollower(QObject *parent = nullptr);
    ~SpeechFollower() override; // stops every follower

    // Switches the followed call of one variant (none: stop following it). Any thread.
    void callChanged(const QString &env, const std::optional<QString> &call, const QString &cliPath);

    // Called on the main thread.
    std::function<void(const QString &env, const QString &call, const QString &text)> onSpeech;
    std::function<void(const QString &call, const SharedApp &app)> onApp;
    std::function<void(const QString &call, const SpokenLine &line)> onLine;
    std::function<void(const QString &env, const std::optional<QString> &call)> onCall;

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

private:
    void deliver(const QString &env, const QString &call, const SpokenLine &line);
    void deliver(const QString &call, const SharedApp &app);

    mutable std::mutex m_lock;
    QMap<QString, std::shared_ptr<SpeechFollow>> m_follows;
};
