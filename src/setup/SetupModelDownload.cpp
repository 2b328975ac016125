// The transcription-model download: the host's tool fetches the model while setup follows its progress.
#include "setup/SetupChecks.h"

#include "core/QuarnHost.h"
#include "core/Spawn.h"
#include "setup/ModelDownloadOutput.h"

#include <QCoreApplication>
#include <QPointer>

#include <cmath>
#include <thread>

#include <poll.h>
#include <unistd.h>

// Holds the running tool's process. Each download gets its own instance, so the end handler can
// tell whether m_download still refers to the download that just ended.
struct SetupChecks::DownloadJob
{
    std::shared_ptr<DisclaimedProcess> process;
};

namespace {

// The row id and fix id shared with the probe's "model" row; the download's waiting text and row
// state are set under this id.
const QString modelId = QStringLiteral("model");
// Cap on the standard error kept for the failure text: bytes past it are still read, so the pipe
// keeps draining, but they are dropped.
constexpr qsizetype maxErrorBytes = 64 * 1024;

// Queues fn onto the application object's thread, which is the main thread. The QPointer check
// drops the call when the SetupChecks was destroyed before the queued call ran.
template <typename F> void onMain(QPointer<SetupChecks> self, F fn)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, fn = std::move(fn)]() mutable {
            if (self)
                fn(self.data());
        },
        Qt::QueuedConnection);
}

// Reads both streams while the tool runs, so it never stalls on a full pipe, and everything it printed
// before its end is handled before the end is.
void follow(QPointer<SetupChecks> self, std::shared_ptr<DisclaimedProcess> process, std::shared_ptr<Pipe> out,
    std::shared_ptr<Pipe> err, std::function<void(const QList<ModelDownloadOutput::Update> &)> progress,
    std::function<void(int status, bool sawProgress, QString detail)> end)
{
    // Parses standard output chunk by chunk into progress updates, and keeps the last error it saw
    // and whether any progress came.
    ModelDownloadOutput output;
    QByteArray errors;
    bool outOpen = true, errOpen = true;
    char buffer[16384];
    while (outOpen || errOpen) {
        // A closed stream gets fd -1, which poll ignores, so only the pipes still open are
        // watched.
        pollfd fds[2] = { { outOpen ? out->readFd() : -1, POLLIN, 0 }, { errOpen ? err->readFd() : -1, POLLIN, 0 } };
        // The 200 ms time-out lets the loop notice that the tool has exited even when neither pipe
        // reaches end of file.
        const int ready = ::poll(fds, 2, 200);
        if (ready < 0 && errno == EINTR)
            continue;
        // Both a quiet time-out (0) and a poll error other than EINTR come here; either way the
        // loop only ends once the process is gone.
        if (ready <= 0) {
            // A descendant may keep a pipe open after the tool ended: what it held by then is all there is.
            if (!process->isRunning())
                break;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are taken as well as POLLIN, so the read below returns 0 or an
            // error and marks that stream closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // End of file (0) and any read error other than EINTR both close the stream.
            if (n <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
                continue;
            }
            if (i == 0) {
                // Updates are forwarded as each chunk arrives and in order; since the end call is
                // queued after them, every progress update reaches the main thread before the end
                // does.
                const auto updates = output.feed(QByteArray(buffer, n));
                if (!updates.isEmpty())
                    progress(updates);
            } else if (errors.size() < maxErrorBytes) {
                // Keeps only up to the cap: with 60 KiB held and a 16 KiB read, only the first 4
                // KiB of the read is kept.
                errors.append(buffer, qMin<qsizetype>(n, maxErrorBytes - errors.size()));
            }
        }
    }
    // Waits for the exit before reading the termination status.
    process->waitUntilExit();
    QStringList parts;
    // The detail is the standard error text and then the parser's last error, joined by a space;
    // empty ones are skipped.
    for (const QString &text : { QString::fromUtf8(errors).trimmed(), output.lastError().trimmed() }) {
        if (!text.isEmpty())
            parts << text;
    }
    end(process->terminationStatus(), output.sawProgress(), parts.join(QLatin1Char(' ')));
    Q_UNUSED(self);
}

} // namespace

// Returns without a download when the model row is simulated, a download is already recorded
// (running or ended), the tool turned out not to have the command, the CLI row isn't ok, or the
// model row is still checking or already ok.
void SetupChecks::downloadModelIfNeeded()
{
    if (simulatedIDs().contains(modelId))
        return;
    if (m_modelDownload || m_modelDownloadUnsupported)
        return;
    const SetupRow *cli = findRow(m_rows, QStringLiteral("cli"));
    if (!cli || cli->state != SetupRow::State::ok)
        return;
    const SetupRow *model = findRow(m_rows, modelId);
    if (!model || model->state == SetupRow::State::checking || model->state == SetupRow::State::ok)
        return;
    startModelDownload();
}

// Unlike downloadModelIfNeeded, this starts again after an ended or failed download; only a
// running one stops it.
void SetupChecks::startModelDownload()
{
    if (m_modelDownload && m_modelDownload->running)
        return;
    const std::optional<QString> cli = QuarnHost::current().cliPath();
    // Without a CLI path it returns and leaves every state as it was.
    if (!cli)
        return;
    // A fresh ModelDownload has progress 0, is running and has no failure, so an earlier failure
    // is cleared.
    setModelDownload(ModelDownload {});
    setWaiting(modelId, QStringLiteral("Downloading Parakeet…"));
    setRowState(modelId, SetupRow::State::checking);

    auto out = Pipe::create();
    auto err = Pipe::create();
    auto process = DisclaimedProcess::create();
    process->executable = *cli;
    process->arguments = { QStringLiteral("capture"), QStringLiteral("model"), QStringLiteral("download"),
        QStringLiteral("parakeet"), QStringLiteral("--wait"), QStringLiteral("--format"), QStringLiteral("json") };
    process->standardOutput = out;
    process->standardError = err;
    // Its own group, so stopping it at quit reaches whatever it started.
    process->grouping = DisclaimedProcess::Grouping::newSession;
    // A pipe that failed to open supplies its error code; otherwise the code comes from starting
    // the process.
    int code = 0;
    if (!out->isValid() || !err->isValid())
        code = out->isValid() ? err->error() : out->error();
    else
        code = process->run();
    if (code != 0) {
        setWaiting(modelId, std::nullopt);
        // m_modelDownload was set just above, so dereferencing it is valid here.
        ModelDownload failed = *m_modelDownload;
        failed.running = false;
        failed.failure = QStringLiteral("Couldn't ask Quarn to download Parakeet: ") + Spawn::errorDescription(code);
        setModelDownload(failed);
        // A pass follows, so the model row leaves the checking state set above.
        run();
        return;
    }
    // Kept so the destructor can stop the tool and the end handler can compare jobs.
    m_download = std::make_shared<DownloadJob>(DownloadJob { process });
    const QPointer self(this);
    auto progress = [self](const QList<ModelDownloadOutput::Update> &updates) {
        onMain(self, [updates](SetupChecks *checks) {
            for (const auto &update : updates)
                checks->applyProgress(update.progress, update.name);
        });
    };
    // The job is captured by value: when a newer download has since replaced m_download, the older
    // one's end leaves m_download alone.
    auto end = [self, job = m_download](int status, bool sawProgress, QString detail) {
        onMain(self, [job, status, sawProgress, detail](SetupChecks *checks) {
            if (checks->m_download == job)
                checks->m_download.reset();
            checks->endDownload(status, sawProgress, detail);
        });
    };
    // The detached thread holds shared pointers to the process and both pipes, so they live until
    // follow returns; SetupChecks itself may be destroyed meanwhile.
    std::thread(follow, self, process, out, err, std::move(progress), std::move(end)).detach();
}

void SetupChecks::applyProgress(const std::optional<double> &progress, const std::optional<QString> &name)
{
    // Updates for a download that has ended, or when none is recorded, are dropped.
    if (!m_modelDownload || !m_modelDownload->running)
        return;
    ModelDownload download = *m_modelDownload;
    if (name)
        download.name = *name;
    if (progress)
        download.progress = *progress;
    setModelDownload(download);
    // Rounded down: a progress of 0.999 shows 99%, not 100%.
    const int percent = int(std::floor(download.progress * 100));
    setWaiting(modelId,
        QStringLiteral("Downloading ") + download.name + QStringLiteral("… ") + QString::number(percent)
            + QStringLiteral("%"));
}

void SetupChecks::endDownload(int status, bool sawProgress, const QString &detail)
{
    // The waiting text is cleared even when no download is recorded.
    setWaiting(modelId, std::nullopt);
    if (!m_modelDownload)
        return;
    ModelDownload download = *m_modelDownload;
    download.running = false;
    if (status != 0) {
        const QString lower = detail.toLower();
        // "unknown command" or "unknown flag" with no progress seen is read as a tool without this
        // command; a failure after some progress is shown as a failure.
        if (!sawProgress
            && (lower.contains(QLatin1String("unknown command")) || lower.contains(QLatin1String("unknown flag")))) {
            // An older tool: no failure to show, and no more automatic downloads in this run.
            m_modelDownloadUnsupported = true;
            setModelDownload(std::nullopt);
            run();
            return;
        }
        // The detail is cut to 160 characters; an empty detail gets a generic text.
        download.failure = QStringLiteral("Couldn't download ") + download.name + QStringLiteral(": ")
            + (detail.isEmpty() ? QStringLiteral("Quarn stopped the download.") : detail.left(160));
    }
    setModelDownload(download);
    // A pass follows in every case, so the model row shows what the folder now holds.
    run();
}

SetupChecks::~SetupChecks()
{
    // The download is the program's own errand: it does not outlive the program.
    if (m_download && m_download->process)
        m_download->process->terminate();
}
