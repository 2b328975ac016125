/*
 * Polls a transcript script and keeps its latest output as observable properties. start loads
 * once, then a timer calls load every pollInterval seconds. load launches a transcript run unless
 * one is in flight, plus a title run at most every titleInterval seconds. Each run goes through
 * m_runner, whose callback arrives on the main thread and leads to finish or finishTitle. The
 * running flags keep at most one run of each kind, and a change of call clears the title so it is
 * asked for anew. scriptRunner drains the script's output while it runs and hands it over when the
 * script exits.
 */
#include "call/CallTranscript.h"

#include "core/IsoTime.h"
#include "core/JsonFields.h"
#include "core/Property.h"
#include "core/Scripts.h"
#include "core/Spawn.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

std::optional<qint64> integerFrom(const QJsonValue &value)
{
    // Only JSON numbers count. A value the variant reports as LongLong is taken exactly; otherwise
    // the double must be a whole number within ±2^53. For example, 3.0 gives 3, while 3.5 or NaN
    // give nothing.
    if (!value.isDouble())
        return std::nullopt;
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    // Integers beyond 2^53 are not exact as doubles; smaller integral values are fine.
    const double number = value.toDouble();
    if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) <= 9007199254740992.0)
        return qint64(number);
    return std::nullopt;
}

} // namespace

// ---- CallTranscript ----

CallTranscript::CallTranscript(QObject *parent)
    : QObject(parent)
    , m_runner(scriptRunner(Scripts::bin() + QStringLiteral("/mellowin-transcript")))
{ }

CallTranscript::~CallTranscript() = default;

CallTranscript::Runner CallTranscript::scriptRunner(const QString &script)
{
    return [script](
               const QStringList &arguments, std::function<void(const QByteArray &)> done) -> std::optional<QString> {
        const QFileInfo info(script);
        // Returning text means nothing started and done will never be called; runScript relies on
        // this to drop its running flag.
        if (!info.isFile() || !info.isExecutable())
            return QStringLiteral("mellowin-transcript not found");
        auto out = Pipe::create();
        if (!out->isValid())
            return QStringLiteral("Couldn't read the transcript: ") + Spawn::errorDescription(out->error());
        auto process = DisclaimedProcess::create(Spawn::script(script, arguments));
        process->standardOutput = out;
        process->standardError = FileHandle::nullDevice();
        // Drained while the script runs, so a large document never stalls it; handed over once it ended. A
        // script that prints without end is stopped at a limit far past the longest call's transcript.
        const std::weak_ptr<DisclaimedProcess> running = process;
        // The kill callback holds only a weak pointer, so the drain, which the termination handler
        // owns, does not keep the process alive in a cycle.
        auto drain = std::make_shared<PipeDrain>(
            std::vector<std::shared_ptr<Pipe>> { out }, PipeDrain::Reader::ownThread, maxOutput, [running] {
                if (const auto process = running.lock())
                    process->kill();
            });
        process->setTerminationHandler([drain, done = std::move(done)](DisclaimedProcess &) {
            drain->finish();
            // On overflow the partial output is replaced by a JSON error document, which finish
            // then shows as the problem.
            const QByteArray output = drain->overflowed()
                ? QJsonDocument(
                    QJsonObject { { QLatin1String("error"), QStringLiteral("The transcript was too long to show.") } })
                      .toJson(QJsonDocument::Compact)
                : drain->collected(0);
            // done is posted queued to the application object, so it runs on the main thread as
            // the Runner type requires.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done, output] { done(output); }, Qt::QueuedConnection);
        });
        if (const int code = process->run())
            return QStringLiteral("Couldn't read the transcript: ") + Spawn::errorDescription(code);
        return std::nullopt;
    };
}

void CallTranscript::start()
{
    start(IsoTime::now());
}

void CallTranscript::start(double now)
{
    load(now);
    // A second start only loads at once; the timer is made a single time.
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(int(pollInterval * 1000));
    connect(m_timer, &QTimer::timeout, this, [this] { load(IsoTime::now()); });
    m_timer->start();
}

void CallTranscript::stop()
{
    if (!m_timer)
        return;
    m_timer->stop();
    m_timer->deleteLater();
    m_timer = nullptr;
}

bool CallTranscript::polling() const
{
    return m_timer != nullptr;
}

void CallTranscript::load(double now)
{
    // A title run is due once more than titleInterval seconds have passed since m_titleAsked. For
    // example, if it was asked at 100, any now past 160 asks again.
    if (!m_titleRunning && now - m_titleAsked > titleInterval)
        loadTitle(now);
    if (!m_running) {
        setRunning(true);
        // When the runner cannot start, the flag is dropped so the next poll retries.
        if (!runScript({}, [](CallTranscript &self, const QByteArray &output) { self.finish(output); }))
            setRunning(false);
    }
}

void CallTranscript::loadTitle(double now)
{
    m_titleRunning = true;
    m_titleAsked = now;
    if (!runScript({ QStringLiteral("--title") },
            [](CallTranscript &self, const QByteArray &output) { self.finishTitle(output); }))
        m_titleRunning = false;
}

bool CallTranscript::runScript(
    const QStringList &arguments, std::function<void(CallTranscript &, const QByteArray &)> done)
{
    QPointer<CallTranscript> self(this);
    // The callback checks a guarded pointer, so output arriving after this object is destroyed is
    // dropped.
    const std::optional<QString> failure = m_runner(arguments, [self, done](const QByteArray &output) {
        if (self)
            done(*self, output);
    });
    if (failure) {
        setProblem(*failure);
        return false;
    }
    return true;
}

QList<CallTranscriptLine> CallTranscript::linesFrom(const QJsonValue &value)
{
    QList<CallTranscriptLine> lines;
    if (!value.isArray())
        return lines;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        // One non-object element discards the whole list, including lines already read.
        if (!element.isObject())
            return {};
        const QJsonObject object = element.toObject();
        CallTranscriptLine line;
        // The id is the count appended so far, which equals the position in "lines" because every
        // element is either appended or ends the whole parse.
        line.id = int(lines.size());
        const QJsonValue time = object.value(QLatin1String("time"));
        if (time.isString())
            line.time = IsoTime::parseFractional(time.toString());
        line.userId = integerFrom(object.value(QLatin1String("user_id")));
        const QJsonValue speaker = object.value(QLatin1String("speaker"));
        line.speaker = speaker.isString() ? speaker.toString() : QStringLiteral("?");
        line.text = JsonFields::stringAt(object, QLatin1String("text"));
        lines.append(line);
    }
    return lines;
}

void CallTranscript::finish(const QByteArray &output)
{
    // Running and loaded are set before parsing, so even unreadable output ends the run and marks
    // the transcript loaded.
    setRunning(false);
    setLoaded(true);
    const QJsonDocument doc = QJsonDocument::fromJson(output);
    if (!doc.isObject()) {
        setProblem(QStringLiteral("The transcript came back empty."));
        return;
    }
    const QJsonObject object = doc.object();
    const QJsonValue error = object.value(QLatin1String("error"));
    if (error.isString()) {
        setProblem(error.toString());
        return;
    }
    setProblem(std::nullopt);
    const QJsonValue callValue = object.value(QLatin1String("call"));
    const std::optional<QString> call = callValue.isString() ? std::optional(callValue.toString()) : std::nullopt;
    // A missing or non-string call counts as no call, so going from a call to none also clears the
    // title and makes it due again.
    if (call != m_call) {
        // Another call: its title is asked for at the next poll.
        setTitle(std::nullopt);
        m_titleAsked = IsoTime::distantPast;
    }
    setCall(call);
    setLines(linesFrom(object.value(QLatin1String("lines"))));
}

void CallTranscript::finishTitle(const QByteArray &output)
{
    m_titleRunning = false;
    const QJsonDocument doc = QJsonDocument::fromJson(output);
    if (!doc.isObject())
        return;
    const QJsonValue title = doc.object().value(QLatin1String("title"));
    // An empty or missing title keeps the previous one; only a new nonempty string replaces it.
    if (!title.isString() || title.toString().isEmpty())
        return;
    setTitle(title.toString());
}

void CallTranscript::setShowsSummary(bool shows)
{
    Property::set(this, m_showsSummary, shows, &CallTranscript::showsSummaryChanged);
}

void CallTranscript::setLines(const QList<CallTranscriptLine> &lines)
{
    Property::set(this, m_lines, lines, &CallTranscript::linesChanged);
}

void CallTranscript::setProblem(const std::optional<QString> &problem)
{
    Property::set(this, m_problem, problem, &CallTranscript::problemChanged);
}

void CallTranscript::setLoaded(bool loaded)
{
    Property::set(this, m_loaded, loaded, &CallTranscript::loadedChanged);
}

void CallTranscript::setCall(const std::optional<QString> &call)
{
    Property::set(this, m_call, call, &CallTranscript::callChanged);
}

void CallTranscript::setTitle(const std::optional<QString> &title)
{
    Property::set(this, m_title, title, &CallTranscript::titleChanged);
}

void CallTranscript::setRunning(bool running)
{
    Property::set(this, m_running, running, &CallTranscript::runningChanged);
}
