#pragma once

#include "ask/AskFiles.h"
#include "ask/HostMute.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AskClock;
class AskEngine;
class AskWatch;
class QTimer;

// The push-to-talk private question: the user asks the call agent something the call must not hear.
// Confined to the main thread. The phase runs idle → starting → recording → ending → idle.
class PrivateAsk : public QObject
{
    Q_OBJECT
public:
    struct Phase
    {
        enum class Kind { recording, ending, idle, starting };
        Kind kind = Kind::idle;
        double since = 0; // recording: when it began; ending: when it ended
        bool sent = false; // ending: a question was handed to the agent
        QString text; // ending: the question as sent, trimmed
        bool operator==(const Phase &) const = default;

        bool isRecording() const { return kind == Kind::recording; }
        bool isStarting() const { return kind == Kind::starting; }
        bool isEnding() const { return kind == Kind::ending; }
        bool isIdle() const { return kind == Kind::idle; }
        static Phase idle() { return {}; }
        static Phase starting() { return { Kind::starting, 0, false, {} }; }
        static Phase recording(double since) { return { Kind::recording, since, false, {} }; }
        static Phase ending(double since, bool sent, const QString &text)
        {
            return { Kind::ending, since, sent, text };
        }
    };

    static constexpr double watchInterval = 0.25;
    static constexpr double recordingLimit = 120;
    static constexpr double silenceLimit = 20;
    static constexpr double quietAfterText = 4;
    static constexpr double finalWait = 1.5;
    static constexpr double idleDelay = 4;
    static constexpr double problemShown = 8;

    static constexpr int pollMs = 1000;

    // Where questions go and what mutes the host.
    struct Setup
    {
        QString home; // the program's home folder; empty: MellowinHome::root()
        QString scriptsBin; // the folder of mellowin-ask; empty: Scripts::bin()
        std::unique_ptr<HostMute> host; // none: the host's command-line tool
    };

    // The device, the clock and the folders of the running program.
    explicit PrivateAsk(QObject *parent = nullptr);
    PrivateAsk(std::unique_ptr<AskEngine> engine, std::unique_ptr<AskClock> clock, Setup setup = {},
        QObject *parent = nullptr);
    ~PrivateAsk() override;

    const Phase &phase() const { return m_phase; }
    const QString &transcript() const { return m_transcript; }
    const std::optional<QString> &problem() const { return m_problem; }
    bool needsDictation() const { return m_needsDictation; }
    double problemAt() const { return m_problemAt; }

    // Whether a call is being followed; answers false until the owner sets it.
    bool onCall() const { return m_onCall && m_onCall(); }
    void setOnCall(std::function<bool()> onCall) { m_onCall = std::move(onCall); }
    // The followed notebook's call id, for the question's request; set by the owner.
    void setNotebookCall(std::function<std::optional<QString>()> notebookCall)
    {
        m_notebookCall = std::move(notebookCall);
    }

    AskEngine *engine() const { return m_engine.get(); }

    // The asks the agent side is working on, sorted by start.
    const QList<AskInFlight> &inFlight() const { return m_inFlight; }
    // Reads the asks folder at `now` off the main thread; inFlight() follows when the read lands.
    void pollAsks(double now);
    // A poll has not landed yet.
    bool pollingAsks() const;
    // The ask log and the agent side's status folders.
    QString file() const { return m_home + QStringLiteral("/asks.ndjson"); }
    QString asksDir() const { return m_home + QStringLiteral("/asks"); }
    QString currentCallID() const;
    // Whether this program muted the host for the current question.
    bool muted() const { return m_muted; }

    void arm();
    void finish();
    void cancel();
    void dismiss();
    std::optional<QString> recentProblem(double at) const;
    // The debug window's test question: handed on at once, no microphone, no muting.
    void sendTest(const QString &text);
    // The dock demos' question: recording with this transcript and nothing behind it. Finishing or discarding
    // it only changes the phase: nothing is written, run or muted.
    void startDemo(const QString &transcript);

    // Linux asks for no privacy descriptions, so none is ever missing.
    static QStringList missingUsageKeys() { return {}; }

    // The problem texts.
    static QString missingKeysText();
    static QString unavailableText();
    static QString needsModelText();
    static QString micText(const QString &description);
    static QString stoppedText();
    static QString silenceText();
    static QString nothingHeardText();
    static QString muteFailedText();
    // A mute that came through after its question ended could not be undone.
    static QString unmuteFailedText();

signals:
    void phaseChanged();
    void transcriptChanged();
    void problemChanged();
    void needsDictationChanged();
    void inFlightChanged();

private:
    void setPhase(const Phase &phase);
    void setTranscript(const QString &text);
    void setProblem(const std::optional<QString> &problem);
    void setNeedsDictation(bool needs);
    void fail(const QString &problem);
    void began();
    void watch();
    void scheduleWatch(quint64 watchdog);
    void stopWatchdog();
    void stopEngine(std::function<void(const QString &)> done);
    void scheduleIdle();
    void endDemo();
    void recognised(const QString &text, bool isFinal);
    void recognitionFailed(const QString &description);
    void write(const QString &text, double duration, const QString &source);
    void mute();
    void unmute();
    void undoLateMute(const QString &cli);
    void sendUnmute(const QString &cli, bool late);
    void startWatching();
    void asksListed(const QList<AskInFlight> &asks);

    std::unique_ptr<AskEngine> m_engine;
    std::unique_ptr<AskClock> m_clock;
    Phase m_phase;
    QString m_transcript;
    std::optional<QString> m_problem;
    bool m_needsDictation = false;
    double m_problemAt = 0;
    double m_lastTextChange = 0;
    std::function<bool()> m_onCall;
    std::function<std::optional<QString>()> m_notebookCall;
    quint64 m_watchdog = 0; // the running watchdog's number; 0 when none
    quint64 m_watchdogs = 0;
    std::function<void(const QString &)> m_finalContinuation;
    bool m_stopping = false; // a stop is under way: finish and cancel wait for it
    QString m_home;
    QString m_scriptsBin;
    std::unique_ptr<HostMute> m_host;
    bool m_muted = false;
    std::optional<QString> m_cli;
    quint64 m_question = 0; // the recording's number
    quint64 m_unmutedQuestion = 0; // the last recording whose end restored the host
    std::optional<QString> m_lateMute; // the tool of a mute that came after its question, undone when the next ends
    QList<AskInFlight> m_inFlight;
    QTimer *m_askTimer = nullptr;
    AskWatch *m_askWatch = nullptr;
    bool m_demo = false;
    std::function<bool()> m_onCallBeforeDemo;
};
