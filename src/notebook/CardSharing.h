#pragma once

#include "notebook/PadNote.h"
#include "text/SharedCard.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class NotebookLog;
class SerialQueue;

// Shares a card into the live call through the host's command-line tool and writes the outcome back into
// the notebook. Host commands run one at a time on the queue "app.quarn.mellowin.card-sharing"; everything
// else is on the main thread. The central model forwards canShare and share here.
class CardSharing : public QObject
{
    Q_OBJECT

public:
    // How long a host command may take: SIGTERM after `terminateAfter`, SIGKILL `killAfter` later; once the
    // command has ended, its output is read for at most `drainAfterEnd` more. A share whose command and output
    // took `terminateAfter` or more has timed out, whatever its exit status.
    struct Timing
    {
        double terminateAfter = 5.0;
        double killAfter = 1.0;
        double drainAfterEnd = 0.5;
    };

    // The host tool to run for a host variant, or none when it may not be run or is not found.
    using CliResolver = std::function<std::optional<QString>(const QString &env)>;
    using Done = std::function<void(const std::optional<QString> &reason)>;

    static constexpr qsizetype maxOutput = 1024 * 1024;

    explicit CardSharing(QObject *parent = nullptr);
    ~CardSharing() override; // lets the command under way end

    // Ids of the notes whose share is under way.
    const QSet<QString> &sharing() const { return m_sharing; }

    // In preview mode always; live, when the followed call is one of the live calls (host variant → call id).
    static bool canShare(bool live, const QMap<QString, QString> &calls, const NotebookLog &log);
    // Starts sharing the note into the followed call; the outcome lands in the notebook.
    void share(const PadNote &note, NotebookLog &log, bool live, const QMap<QString, QString> &calls);

    // Runs the host command on the queue, then `done` on the main thread with nil (posted) or a short reason.
    void post(const QString &card, const QString &postID, const QString &call, const QString &cli, Done done);
    // Runs the host command once, blocking until it ended or was given up on.
    static std::optional<QString> run(
        const QString &card, const QString &postID, const QString &call, const QString &cli, const Timing &timing);

    // What is shared of a note: its options as Markdown in place of the body, only its open and copy actions.
    static SharedCard::Card cardFor(const PadNote &note);
    // The real rule: the permission gate, the variant's tool name, the tool folders.
    static std::optional<QString> standardCli(const QString &env);

    void setCliResolver(CliResolver resolver) { m_cli = std::move(resolver); }
    void setTiming(const Timing &timing) { m_timing = timing; }

signals:
    void sharingChanged();

private:
    QSet<QString> m_sharing;
    CliResolver m_cli;
    Timing m_timing;
    std::unique_ptr<SerialQueue> m_queue;
};
