#pragma once

#include "call/SpokenLine.h"
#include "core/SharedApp.h"
#include "dock/DockHost.h"
#include "notebook/CardPresentation.h"
#include "tools/DebugHost.h"
#include "tools/ToolsHost.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class AgentWatch;
class CallWatcher;
class Clipboard;
class NotebookActions;
struct PadNote;
class UrlOpener;
class CardDeck;
class CardSharing;
class CardsOverlay;
class CardTunerWindow;
class DebugWindow;
class Dock;
class FeedbackWindow;
class NotebookLog;
class PrivateAsk;
class Recap;
class SettingsWindow;
class SetupWindow;
class SpeechFollower;
class TranscriptWindow;
class WarmAgent;

// The one central model: owns every long-lived object and the state several of them share. Main thread only.
class PreviewModel : public QObject, public CardHost, public DebugHost, public DockHost, public ToolsHost
{
    Q_OBJECT
public:
    using Calls = QMap<QString, QString>; // host variant env → that variant's call in progress

    struct Options
    {
        // Start the agent watch, the warm agent and the call watcher in live mode (tests leave them off).
        bool startWatchers = true;
    };

    explicit PreviewModel(bool live, QObject *parent = nullptr);
    PreviewModel(bool live, Options options, QObject *parent = nullptr);
    // Tests hand in fakes for the desktop's clipboard and link opener.
    PreviewModel(bool live, Options options, std::unique_ptr<Clipboard> clipboard, std::unique_ptr<UrlOpener> opener,
        QObject *parent = nullptr);
    ~PreviewModel() override;

    const bool live;

    // Owned objects.
    SettingsWindow *settings() const { return m_settings; }
    SetupWindow *setup() const { return m_setup; }
    Recap *recap() const override { return m_recap; }
    TranscriptWindow *transcript() const { return m_transcript; }
    PrivateAsk *privateAsk() const { return m_privateAsk; }
    CardsOverlay *overlay() const { return m_overlay; }
    NotebookLog *notebookLog() const override { return m_notebookLog; }
    Dock *dock() const { return m_dock; }
    DebugWindow *debug() const { return m_debug; }
    CardTunerWindow *tuner() const { return m_tuner; }
    FeedbackWindow *feedback() const { return m_feedback; }
    AgentWatch *agentWatch() const override { return m_agentWatch; }
    CardDeck *cards() const override { return m_cards; }

    // Observable state.
    const Calls &calls() const { return m_calls; }
    // Always runs the call hand-over, also for an equal value; observers hear only of a change.
    void setCalls(const Calls &calls);
    const QMap<QString, QStringList> &people() const { return m_people; }
    const QList<SpokenLine> &peek() const override { return m_peek; }
    void setPeek(const QList<SpokenLine> &lines) override;
    // Ids of the notes being shared into the call right now.
    const QSet<QString> &sharing() const;
    bool claudeMissing() const override { return m_claudeMissing; }
    void setClaudeMissing(bool missing);

    // The peek rule for one spoken line of `call`.
    void addToPeek(const QString &call, const SpokenLine &line);
    static QList<SpokenLine> peekWith(QList<SpokenLine> peek, const SpokenLine &line);

    // The strip's rules at `at` (seconds since 1970).
    AgentState agentState(double at) const;
    std::optional<QString> agentWork(double at) const;
    AgentRules::Idle agentIdle(double at) const;
    std::optional<QString> dockProblem(double at) const;
    // Puts the dock into a named demo state; unknown names do nothing.
    void showDockDemo(const QString &name);

    // What the dock reads and reaches.
    bool isLive() const override { return live; }
    bool hasCalls() const override { return !m_calls.isEmpty(); }
    AskPhase askPhase() const override;
    QString askTranscript() const override;
    std::optional<QString> askProblem() const override;
    std::optional<QString> askRecentProblem(double now) const override;
    bool askNeedsDictation() const override;
    QList<AskLine> asksInFlight() const override;
    void askArm() override;
    void askFinish() override;
    void askCancel() override;
    void askDismiss() override;
    void askDemo(const QString &transcript) override;
    void showTranscriptWindow() override;
    void showFeedback() override;
    void showSettings() override;
    void showTuner() override;
    void showDebug() override;
    void showSetup(const std::optional<QString> &step) override;
    void openAgentInTerminal() override;
    void stopAgent() override;
    void quit() override;

    // A note's action buttons, and the votes that need no thumb.
    void perform(const PadNote &note, int index) override;
    void inferVote(const PadNote &note, const QString &source) override;
    void heard(const QString &text) override;
    // What the debug window drives.
    void showDock() override;
    std::optional<QString> demoProblem() const override;
    void setDemoProblem(const std::optional<QString> &problem) override;
    void sendTestAsk(const QString &text) override;
    void showCardTuner() override;

    // Sharing a note's card into the followed call.
    bool canShare() const override;
    void share(const PadNote &note) override;
    bool isSharing(const QString &id) const override;
    NotebookActions *actions() const { return m_actions.get(); }

    // What a card needs of the notebook, the deck and the desktop.
    void vote(const PadNote &note, std::optional<bool> up, const QString &reason, const QString &source) override;
    bool append(const QJsonObject &record, double at) override;
    bool isPinned(const PadNote &note) const override;
    double age(const QString &id, double now) const override;
    std::optional<QString> hovered() const override;
    void close(const QString &id) override;
    void togglePin(const QString &id, double now) override;
    void setEngaged(const QString &id, bool engaged) override;
    void copyText(const QString &text) override;
    bool openWebLink(const QUrl &url) override;
    double now() const override;
    CardDeck *deck() const override { return m_cards; }
    NotebookLog *log() const override { return m_notebookLog; }
    CardHost *cardHost() override { return this; }
    void showSetup() override;

    // The newest call notebook in the home folder, and when a call's notebook folder was made.
    static std::optional<QString> lastCall();
    static double logDate(const QString &call);

signals:
    void callsChanged();
    void peopleChanged();
    void peekChanged();
    void sharingChanged();
    void claudeMissingChanged();
    // The call hand-over's last step: the last call ended.
    void lastCallEnded();

private:
    void handOver(const Calls &previous);
    void wireLive();

    SettingsWindow *m_settings = nullptr;
    SetupWindow *m_setup = nullptr;
    WarmAgent *m_warmAgent = nullptr;
    CallWatcher *m_callWatcher = nullptr;
    SpeechFollower *m_speechFollower = nullptr;
    Recap *m_recap = nullptr;
    TranscriptWindow *m_transcript = nullptr;
    PrivateAsk *m_privateAsk = nullptr;
    CardSharing *m_cardSharing = nullptr;
    CardsOverlay *m_overlay = nullptr;
    NotebookLog *m_notebookLog = nullptr;
    Dock *m_dock = nullptr;
    DebugWindow *m_debug = nullptr;
    CardTunerWindow *m_tuner = nullptr;
    FeedbackWindow *m_feedback = nullptr;
    AgentWatch *m_agentWatch = nullptr;
    CardDeck *m_cards = nullptr;

    bool m_claudeMissing = false;
    Calls m_calls;
    QMap<QString, QStringList> m_people;
    QList<SpokenLine> m_peek;
    Options m_options;
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<UrlOpener> m_opener;
    std::unique_ptr<NotebookActions> m_actions;
};
