// The asks folder holding 40,000 asks, polled once a second. BM_MainThreadPerPoll/<recent>: the main thread's
// processor time per poll (asking for it and taking its result), with the read's whole time beside it (read_ms,
// on the poll's own thread); 0 = asks long over, 1 = asks of the last ten minutes, all read and parsed. It should
// stay far below a frame (16 ms) however long the read takes. BM_ReadPerPoll/<recent>: the poll thread's time
// once the folder was read (only changed status files are read again, old asks looked at in turns);
// BM_FirstRead/<recent>: a first read, every status file parsed (what each poll cost the main thread when it read
// the folder itself).
#include "QtBenchmarkMain.h"

#include "ask/AskFiles.h"
#include "ask/AskScan.h"
#include "ask/AskWatch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <thread>

#include <time.h>

namespace {
constexpr int askCount = 40000;

// A folder of asks as the agent side leaves them, made once per kind: answered ones with their markers and a
// few still running. `recent`: started within the last ten minutes, else days ago.
QString asksFolder(bool recent)
{
    static QTemporaryDir root;
    static bool made[2] = { false, false };
    const QString dir = root.path() + (recent ? QStringLiteral("/recent") : QStringLiteral("/old"));
    if (made[recent])
        return dir;
    made[recent] = true;
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    for (int i = 0; i < askCount; ++i) {
        const QString ask = dir + QStringLiteral("/ask-%1").arg(i, 6, 10, QLatin1Char('0'));
        QDir().mkpath(ask);
        const double started = recent ? now - 590 + 580.0 * i / askCount : now - 86400 - i;
        const bool running = i % 1000 == 0;
        QFile status(ask + QStringLiteral("/status.json"));
        status.open(QIODevice::WriteOnly);
        status.write(QStringLiteral(R"({"state":"%1","acked_at":%2,"ended_at":%3,"text":"What did we decide about )"
                                    R"(the release date for the Windows build, number %4?"})")
                         .arg(running ? QStringLiteral("running") : QStringLiteral("answered"))
                         .arg(started, 0, 'f', 3)
                         .arg(started + 20, 0, 'f', 3)
                         .arg(i)
                         .toUtf8());
        status.close();
        if (!running) {
            QFile answer(ask + QStringLiteral("/answer.title"));
            answer.open(QIODevice::WriteOnly);
            answer.write("The release is on March 3\n");
        }
    }
    // Files just written are read at every poll for a while (their dates cannot tell a second write yet).
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return dir;
}

double now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000;
}

double mainThreadSeconds()
{
    timespec t;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_MainThreadPerPoll(benchmark::State &state)
{
    const QString dir = asksFolder(state.range(0) != 0);
    AskWatch watch(dir);
    qsizetype listed = 0;
    QObject::connect(&watch, &AskWatch::listed, [&](const QList<AskInFlight> &asks) { listed = asks.size(); });
    double readSeconds = 0;
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        // The main thread's own processor time: it sleeps in the event loop while the read runs.
        const double before = mainThreadSeconds();
        watch.poll(now());
        while (watch.busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double main = mainThreadSeconds() - before;
        readSeconds += double(wall.nsecsElapsed()) / 1e9;
        longest = std::max(longest, main);
        state.SetIterationTime(main);
    }
    state.counters["read_ms"] = readSeconds * 1000 / double(state.iterations());
    state.counters["longest_main_ms"] = longest * 1000;
    state.counters["listed"] = double(listed);
}
BENCHMARK(BM_MainThreadPerPoll)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);

void BM_ReadPerPoll(benchmark::State &state)
{
    const QString dir = asksFolder(state.range(0) != 0);
    AskScan scan;
    scan.read(dir, now());
    for (auto _ : state)
        benchmark::DoNotOptimize(scan.read(dir, now()));
}
BENCHMARK(BM_ReadPerPoll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FirstRead(benchmark::State &state)
{
    const QString dir = asksFolder(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(AskFiles::read(dir, now()));
}
BENCHMARK(BM_FirstRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
}

int main(int argc, char **argv)
{
    return runQtBenchmarks<QCoreApplication>(argc, argv);
}
