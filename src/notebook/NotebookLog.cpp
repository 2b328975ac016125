/*
 * Follows the notebook of the current call, a JSON-lines file under home/calls/<id>/, and keeps a
 * parsed state of it for the rest of the program. A timer polls: the call comes from a pinned id
 * or the calls/current pointer file. A changed call drops the state and reloads silently, while
 * the same call reads only what was appended. Large files are read in slices, the next decoded on
 * a worker thread while this one is applied, with later slices waiting their turn in the event
 * loop. Each read applies records, then emits one signal per changed part, then one arrived signal
 * per new note. Writers append a whole line and reread at once.
 */
#include "notebook/NotebookLog.h"

#include "core/Ids.h"
#include "core/PrivateFiles.h"
#include "core/SmallFile.h"
#include "core/WholeAppend.h"
#include "text/ReadAloud.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

Q_LOGGING_CATEGORY(lcNotebook, "app.quarn.mellowin.notebook")

NotebookLog::NotebookLog(const QString &home, QObject *parent)
    : QObject(parent)
    , m_home(home)
{
    // singleShot with this as context drops the task if the log is destroyed first.
    m_schedule
        = [this](int delayMs, std::function<void()> task) { QTimer::singleShot(delayMs, this, std::move(task)); };
    // Polled once here so the state is loaded before the first timer tick.
    poll();
    m_timer = new QTimer(this);
    m_timer->setInterval(pollIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &NotebookLog::poll);
    m_timer->start();
}

NotebookLog::~NotebookLog() = default;

QString NotebookLog::urlIn(const QString &home, const QString &call)
{
    // For example, home "/h" and call "abc" give "/h/calls/abc/notebook.jsonl".
    return home + QLatin1String("/calls/") + call + QLatin1String("/notebook.jsonl");
}

bool NotebookLog::isValidCallID(const QString &id)
{
    return Ids::isPathComponent(id);
}

std::optional<QString> NotebookLog::pointer() const
{
    // Any failure (no readable file, more than maxPointerBytes, bad UTF-8, an id that is not a
    // single path component) means no current call, never a partial id.
    const std::optional<QByteArray> bytes = SmallFile::read(m_home + QLatin1String("/calls/current"), maxPointerBytes);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    const QString id = text.trimmed();
    if (!isValidCallID(id))
        return std::nullopt;
    return id;
}

void NotebookLog::poll()
{
    std::optional<QString> candidate;
    // A pinned id wins over the pointer; an invalid pinned id yields no call rather than falling
    // back to the pointer.
    if (m_pinned)
        candidate = isValidCallID(*m_pinned) ? m_pinned : std::nullopt;
    else
        candidate = pointer();
    // Same call, including no call both times: only appended lines are read, and they count as
    // news.
    if (candidate == m_call) {
        read(true);
        return;
    }
    // Switching to no call also clears the state and signals callChanged.
    m_call = candidate;
    m_callChanged = true;
    startOver();
    // What the new notebook already holds is loaded silently: no card pops up for it.
    read(false);
}

void NotebookLog::forgetState()
{
    // Change bits are set only for parts that held something, so clearing an already empty state
    // emits no signal.
    if (m_state.title)
        m_changed |= NotebookRecords::titleChanged;
    if (!m_state.entries.isEmpty())
        m_changed |= NotebookRecords::entriesChanged;
    if (m_state.startedAt)
        m_changed |= NotebookRecords::startedAtChanged;
    if (m_state.status)
        m_changed |= NotebookRecords::statusChanged;
    if (!m_state.apps.isEmpty())
        m_changed |= NotebookRecords::appsChanged;
    m_state.reset();
}

void NotebookLog::startOver()
{
    forgetState();
    // The file position, any prefetched slice and the silent-load end belong to the old file.
    m_file.reset();
    m_ahead.reset();
    m_behind = false;
    m_quietEnd = 0;
}

void NotebookLog::read(bool news)
{
    // State first, then signals, then arrivals, so receivers of either see a complete state.
    readFile(news);
    emitChanges();
    deliverArrivals();
}

std::optional<AppendedFile::Read> NotebookLog::readSlice()
{
    // A silent load's slices stop at its end, so that no slice mixes history with news.
    return m_file.read(url(*m_call), m_file.offset() < m_quietEnd ? m_quietEnd : AppendedFile::noLimit);
}

void NotebookLog::readFile(bool news)
{
    if (!m_call)
        return;
    std::optional<AppendedFile::Read> read;
    QList<std::optional<NotebookRecords::Record>> records;
    // A prefetched slice must be used first: reading it already moved the file offset, so a fresh
    // read would skip its lines. takeResult waits if the worker is still decoding.
    if (m_ahead) {
        read = std::move(m_ahead->read);
        records = m_ahead->records.takeResult();
        m_ahead.reset();
    } else {
        read = readSlice();
        if (!read) {
            // Gone or unreadable for now: the next poll tries again, and catching up must not spin meanwhile.
            m_behind = false;
            return;
        }
        if (read->grew)
            records = NotebookRecords::decode(read->lines);
    }
    // Truncated or replaced: rebuild from the start with the same news value, so its notes arrive again
    // (the deck keeps the cards it already shows).
    if (read->restarted) {
        forgetState();
        m_quietEnd = 0;
    }
    if (!read->grew)
        return;
    // A silent load that needs more than one slice fixes its end at the file's current size; later
    // slices stop there, and lines appended beyond it count as news.
    if (!news && read->more)
        m_quietEnd = read->size;
    if (read->more) {
        // The next slice is read now and decoded on another thread while this one's records are
        // applied.
        if (std::optional<AppendedFile::Read> next = readSlice()) {
            QFuture<QList<std::optional<NotebookRecords::Record>>> parsed = next->grew
                ? QtConcurrent::run([lines = next->lines] { return NotebookRecords::decode(lines); })
                : QtFuture::makeReadyFuture(QList<std::optional<NotebookRecords::Record>>());
            m_ahead = Ahead { std::move(*next), std::move(parsed) };
        }
    }
    // With m_quietEnd at 5000, a slice ending at 5000 brings no arrivals even in a polled read,
    // while one ending at 5200 does.
    news = news && read->end > m_quietEnd;
    for (std::optional<NotebookRecords::Record> &record : records) {
        if (record)
            applyRecord(std::move(*record), news);
    }
    m_behind = read->more;
    if (m_behind)
        queueSlice();
}

void NotebookLog::catchUp()
{
    // Reads synchronously until no slice remains.
    while (m_behind)
        read(true);
}

void NotebookLog::queueSlice()
{
    // The next slice after whatever else waits in the event loop, so that the program stays responsive.
    m_sliceTurn.request();
}

void NotebookLog::applyRecord(NotebookRecords::Record record, bool news)
{
    // State changes count even for silent records; only arrivals and status clears need news.
    NotebookRecords::Outcome out = NotebookRecords::apply(m_state, std::move(record), news);
    m_changed |= out.changed;
    if (!out.landed || !news)
        return;
    scheduleStatusClear(out.landed->at);
    m_arrivals.append(std::move(out.landed->note));
}

void NotebookLog::scheduleStatusClear(double at)
{
    if (!m_schedule)
        return;
    // The QPointer makes the task do nothing once this log is gone, whichever scheduler runs it.
    QPointer<NotebookLog> self(this);
    m_schedule(statusClearDelayMs, [self, at] {
        if (!self)
            return;
        // clearStatus gets the note's time and reports whether it changed the status; only then is
        // a change emitted.
        if (NotebookRecords::clearStatus(self->m_state, at)) {
            self->m_changed |= NotebookRecords::statusChanged;
            self->emitChanges();
        }
    });
}

void NotebookLog::emitChanges()
{
    // Both flags are reset before any signal, so a slot that reads again starts from clean flags
    // and nothing is emitted twice.
    const bool callChanged = std::exchange(m_callChanged, false);
    const unsigned changed = std::exchange(m_changed, 0u);
    if (callChanged)
        emit this->callChanged();
    if (changed & NotebookRecords::titleChanged)
        emit titleChanged();
    if (changed & NotebookRecords::entriesChanged)
        emit entriesChanged();
    if (changed & NotebookRecords::pinnedChanged)
        emit pinnedIDChanged();
    if (changed & NotebookRecords::startedAtChanged)
        emit startedAtChanged();
    if (changed & NotebookRecords::statusChanged)
        emit statusChanged();
    if (changed & NotebookRecords::appsChanged)
        emit appsChanged();
}

void NotebookLog::deliverArrivals()
{
    // A receiver may append (and so read) in turn; its arrivals come after these.
    const QList<std::optional<PadNote>> arrivals = std::exchange(m_arrivals, {});
    for (const auto &note : arrivals)
        emit arrived(note);
}

bool NotebookLog::append(QJsonObject record, double at)
{
    // With no current call nothing is written and false is returned.
    if (!m_call)
        return false;
    // Times are stored as whole milliseconds, rounded down: 12.3456 s becomes 12345.
    record.insert(QLatin1String("at"), qint64(std::floor(at * 1000.0)));
    QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
    line.append('\n');

    const QString path = url(*m_call);
    // The call's folder is made first, as a new call may not have its notebook yet.
    PrivateFiles::makeFolder(QFileInfo(path).path());
    const std::optional<QString> failure = WholeAppend::append(path, line);
    if (failure)
        qCWarning(lcNotebook) << "couldn't write a notebook record:" << *failure;
    // Reread even after a failed write, so the state matches the file either way.
    read(true);
    return !failure;
}

void NotebookLog::vote(
    const PadNote &note, std::optional<bool> up, const QString &reason, const QString &source, double now)
{
    // An absent up writes none; true and false write up and down.
    QJsonObject record {
        { QLatin1String("type"), QLatin1String("vote") },
        { QLatin1String("note"), note.id },
        { QLatin1String("vote"), !up ? QLatin1String("none") : (*up ? QLatin1String("up") : QLatin1String("down")) },
        { QLatin1String("source"), source },
    };
    if (!reason.isEmpty())
        record.insert(QLatin1String("reason"), reason);
    append(record, now);
}

void NotebookLog::shared(const PadNote &note, const std::optional<QString> &reason, double now)
{
    QJsonObject record { { QLatin1String("type"), QLatin1String("share") }, { QLatin1String("note"), note.id } };
    // A reason marks the share failed and becomes its text; without one it is posted.
    if (reason) {
        record.insert(QLatin1String("state"), QLatin1String("failed"));
        record.insert(QLatin1String("text"), *reason);
    } else {
        record.insert(QLatin1String("state"), QLatin1String("posted"));
    }
    append(record, now);
}

void NotebookLog::record(const SharedApp &app)
{
    // Apps whose id starts with app.quarn. are never recorded, nor a capture the state already
    // lists, so capturing the same app again writes nothing.
    if (app.id.startsWith(QLatin1String("app.quarn.")) || m_state.hasCapture(app.capture))
        return;
    append(QJsonObject { { QLatin1String("type"), QLatin1String("app") }, { QLatin1String("app"), app.id },
               { QLatin1String("name"), app.name }, { QLatin1String("capture"), app.capture } },
        app.at);
}

void NotebookLog::heard(const QString &spoken, double now)
{
    // The last notes, oldest first, without copying a long notebook for every line heard.
    QList<PadNote> recent;
    // Walks back from the newest entry and stops after readAloudNotes notes; prepending keeps them
    // oldest first.
    for (qsizetype i = m_state.entries.size() - 1; i >= 0 && recent.size() < readAloudNotes; --i) {
        if (const PadNote *n = m_state.entries.at(i).asNote())
            recent.prepend(*n);
    }
    for (const PadNote &note : std::as_const(recent)) {
        // Notes already voted, or at least readAloudWindow old, are not matched.
        if (note.vote || now - note.at >= readAloudWindow)
            continue;
        if (!ReadAloud::matches(spoken, note.title, note.body))
            continue;
        // An earlier vote in this pass may have changed the notebook: look again.
        const auto current = this->note(note.id);
        if (current && !current->vote)
            vote(*current, true, QString(), QLatin1String("read_aloud"), now);
    }
}

std::optional<PadNote> NotebookLog::note(const QString &id) const
{
    // A copy, so it stays valid after later reads change the state.
    if (const PadNote *n = m_state.note(id))
        return *n;
    return std::nullopt;
}

QList<PadNote> NotebookLog::notes() const
{
    QList<PadNote> out;
    // Entries that are not notes are skipped.
    for (const PadEntry &entry : m_state.entries) {
        if (const PadNote *n = entry.asNote())
            out.append(*n);
    }
    return out;
}
