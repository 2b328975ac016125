#pragma once

#include "core/AppendedFile.h"
#include "core/IsoTime.h"
#include "core/NextTurn.h"
#include "core/SharedApp.h"
#include "notebook/NotebookRecords.h"
#include "notebook/PadNote.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

class QTimer;

// The program's view of one call's notebook: which call to follow, tailing its file as the agent side appends,
// the state its records fold into, and the only writer of the records the program adds.
// Main thread only.
class NotebookLog : public QObject
{
    Q_OBJECT

public:
    using Scheduler = std::function<void(int delayMs, std::function<void()> task)>;

    static constexpr int pollIntervalMs = 200;
    static constexpr int statusClearDelayMs = 650;
    static constexpr double readAloudWindow = 600; // seconds
    static constexpr int readAloudNotes = 12;
    static constexpr qsizetype maxPartialLine = 4 * 1024 * 1024;
    static constexpr qint64 maxPointerBytes = 4096;
    // A long notebook is read this much at a time, one slice per pass of the event loop.
    static constexpr qsizetype sliceBytes = 1024 * 1024;

    // `home` is the program's home folder. Reads once, then polls every 0.2 s.
    explicit NotebookLog(const QString &home, QObject *parent = nullptr);
    ~NotebookLog() override;

    const QString &home() const { return m_home; }

    // Observable state.
    const std::optional<QString> &call() const { return m_call; }
    const std::optional<QString> &title() const { return m_state.title; }
    const QList<PadEntry> &entries() const { return m_state.entries; }
    const std::optional<QString> &pinnedID() const { return m_state.pinnedID; }
    const std::optional<double> &startedAt() const { return m_state.startedAt; }
    const std::optional<NotebookStatus> &status() const { return m_state.status; }
    const QList<SharedApp> &apps() const { return m_state.apps; }

    // A call id that overrides the pointer file (the live call). Takes effect at the next poll.
    const std::optional<QString> &pinned() const { return m_pinned; }
    void setPinned(const std::optional<QString> &call) { m_pinned = call; }

    // Follows the right call and applies what is new.
    void poll();

    // Appends one record to the followed call's notebook with "at" in whole milliseconds, then reads it back.
    // False when no call is followed or the line could not be written whole.
    bool append(QJsonObject record, double at);
    void vote(const PadNote &note, std::optional<bool> up, const QString &reason, const QString &source,
        double now = IsoTime::now());
    // A nullopt reason is a posted share.
    void shared(const PadNote &note, const std::optional<QString> &reason, double now = IsoTime::now());
    // Lists an application shared on the call (not the host's own, not a capture already listed).
    void record(const SharedApp &app);
    // Votes up the recent notes the spoken text read out.
    void heard(const QString &spoken, double now);

    std::optional<PadNote> note(const QString &id) const;
    // The note in place, through the id index; null when there is none. Valid until the next read.
    const PadNote *find(const QString &id) const { return m_state.note(id); }
    QList<PadNote> notes() const;

    // calls/<call>/notebook.jsonl under the home folder.
    QString url(const QString &call) const { return urlIn(m_home, call); }
    static QString urlIn(const QString &home, const QString &call);

    // The followed file: bytes read so far (a long notebook's next slice is read ahead of the fold), and what
    // waits for its line feed.
    quint64 offset() const { return m_file.offset(); }
    // Slices of the file are still waiting to be read; catchUp() reads them all now.
    bool catchingUp() const { return m_behind; }
    void catchUp();
    qsizetype partialSize() const { return m_file.pending(); }

    // A value of calls/current that may become a folder name.
    static bool isValidCallID(const QString &id);

    // Replaces how the delayed status clearing is scheduled (tests run it by hand).
    void setScheduler(Scheduler scheduler) { m_schedule = std::move(scheduler); }

signals:
    // Each live arrival: a new note, or none for a topic.
    void arrived(const std::optional<PadNote> &note);
    void callChanged();
    void titleChanged();
    void entriesChanged();
    void pinnedIDChanged();
    void startedAtChanged();
    void statusChanged();
    void appsChanged();

private:
    std::optional<QString> pointer() const;
    void startOver();
    void forgetState();
    void read(bool news);
    void readFile(bool news);
    std::optional<AppendedFile::Read> readSlice();
    void queueSlice();
    void applyRecord(NotebookRecords::Record record, bool news);
    void emitChanges();
    void deliverArrivals();
    void scheduleStatusClear(double at);

    QString m_home;
    std::optional<QString> m_call;
    std::optional<QString> m_pinned;
    NotebookState m_state;
    AppendedFile m_file { AppendedFile::Options { maxPartialLine, 0, sliceBytes } };
    // The next slice, read while the one before it is folded and parsed on other threads meanwhile.
    struct Ahead
    {
        AppendedFile::Read read;
        QFuture<QList<std::optional<NotebookRecords::Record>>> records;
    };
    std::optional<Ahead> m_ahead;
    QTimer *m_timer = nullptr;
    Scheduler m_schedule;

    unsigned m_changed = 0;
    bool m_callChanged = false;
    bool m_behind = false; // slices remain
    // The file's size when a silent load began: lines before it stay silent however many slices they take, and
    // whatever was appended meanwhile is news.
    quint64 m_quietEnd = 0;
    NextTurn m_sliceTurn { this, [this] {
                              if (m_behind)
                                  read(true);
                          } };
    QList<std::optional<PadNote>> m_arrivals;
};
