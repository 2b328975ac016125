// Loading and following a long notebook. Compare BM_LoadAndApply with BM_ParseOnly (same lines, same run):
// the load should run at no less than half the speed of parsing alone; BM_LoadVsParse reports the ratio.
// A poll with nothing new should cost the same whatever the file's size (BM_QuietPoll/<records>).
// BM_HugeNotebook/<MB>: a notebook of that size, every note its own, followed from start-up; the counters are the
// longest time the main thread was held at once, the whole load, the process's peak resident memory and the heap
// in use at the end (run it alone: --benchmark_filter=HugeNotebook). Target: peak_MB under twice file_MB.
#include "QtBenchmarkMain.h"

#include "notebook/NotebookLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <malloc.h>

namespace {

const QString kCall = QStringLiteral("bench-call");

// A notebook as a long call leaves it: mostly notes, with votes, action progress, revisions and topics. Note ids
// start with `prefix`, so that pieces with different prefixes hold different notes.
QByteArray notebook(int records, const QByteArray &prefix = QByteArray())
{
    QByteArray out;
    out.reserve(records * 260);
    int notes = 0;
    for (int i = 0; i < records; ++i) {
        const QByteArray at = QByteArray::number(1767323045000LL + i * 1000);
        const QByteArray id = prefix + "note-" + QByteArray::number(notes);
        switch (i % 10) {
        case 0:
            out += R"({"type":"topic","title":"Topic )" + QByteArray::number(i) + R"(","at":)" + at + "}\n";
            break;
        case 5:
            out += R"({"type":"vote","note":")" + prefix + "note-" + QByteArray::number(notes - 1)
                + R"(","vote":"up","source":"thumb","at":)" + at + "}\n";
            break;
        case 7:
            out += R"({"type":"action","note":")" + prefix + "note-" + QByteArray::number(notes - 1)
                + R"(","index":0,"state":"done","text":"Copied","at":)" + at + "}\n";
            break;
        case 9:
            out += R"({"type":"status","text":"Looking into the pricing question","at":)" + at + "}\n";
            break;
        default:
            out += R"({"type":"note","id":")" + id
                + R"(","title":"The vendor moved the launch to March",)"
                  R"("body":"They said **March 3**, pending legal review.\nSecond line.",)"
                  R"("links":[{"title":"Plan","url":"https://example.com/plan"}],"sources":["minutes"],)"
                  R"("actions":[{"type":"copy","label":"Copy date","text":"March 3"}],"at":)"
                + at + "}\n";
            ++notes;
        }
    }
    return out;
}

struct Home
{
    explicit Home(int records)
    {
        root = dir.path();
        QDir().mkpath(root + QStringLiteral("/calls/") + kCall);
        QFile pointer(root + QStringLiteral("/calls/current"));
        pointer.open(QIODevice::WriteOnly);
        pointer.write(kCall.toUtf8() + '\n');
        bytes = notebook(records);
        QFile file(NotebookLog::urlIn(root, kCall));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    QTemporaryDir dir;
    QString root;
    QByteArray bytes;
};

qint64 parseAll(const QByteArray &bytes)
{
    qint64 objects = 0;
    qsizetype pos = 0;
    for (qsizetype end; (end = bytes.indexOf('\n', pos)) >= 0; pos = end + 1) {
        const QJsonDocument doc = QJsonDocument::fromJson(bytes.mid(pos, end - pos));
        objects += doc.isObject();
    }
    return objects;
}

void BM_ParseOnly(benchmark::State &state)
{
    Home home(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseAll(home.bytes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseOnly)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LoadAndApply(benchmark::State &state)
{
    Home home(int(state.range(0)));
    for (auto _ : state) {
        NotebookLog log(home.root);
        benchmark::DoNotOptimize(log.entries().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadAndApply)->Arg(10000)->Unit(benchmark::kMillisecond);

// Both in one measurement, so the ratio does not depend on the machine's mood between benchmarks.
void BM_LoadVsParse(benchmark::State &state)
{
    Home home(int(state.range(0)));
    double loadNs = 0;
    double parseNs = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        benchmark::DoNotOptimize(parseAll(home.bytes));
        parseNs += double(clock.nsecsElapsed());
        clock.start();
        auto log = std::make_unique<NotebookLog>(home.root);
        benchmark::DoNotOptimize(log->entries().size());
        loadNs += double(clock.nsecsElapsed());
        log.reset(); // tearing down is not loading
    }
    // At least 0.5 means the load runs at no less than half the speed of parsing alone.
    state.counters["parse/load"] = parseNs / loadNs;
}
BENCHMARK(BM_LoadVsParse)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_AppendAndPoll(benchmark::State &state)
{
    Home home(int(state.range(0)));
    NotebookLog log(home.root);
    log.setScheduler([](int, std::function<void()>) {});
    const QString path = NotebookLog::urlIn(home.root, kCall);
    int n = 0;
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::Append);
        file.write(R"({"type":"note","id":"extra-)" + QByteArray::number(n++)
            + R"(","title":"One more","at":1767400000000})" + "\n");
        file.close();
        log.poll();
    }
}
BENCHMARK(BM_AppendAndPoll)->Arg(10000);

void BM_QuietPoll(benchmark::State &state)
{
    Home home(int(state.range(0)));
    NotebookLog log(home.root);
    log.setPinned(kCall); // leaves out the pointer file: what remains is the notebook check
    log.poll();
    for (auto _ : state)
        log.poll();
}
BENCHMARK(BM_QuietPoll)->Arg(1000)->Arg(10000)->Arg(100000);

double peakMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

void BM_HugeNotebook(benchmark::State &state)
{
    const qint64 bytes = state.range(0) * 1024 * 1024;
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir().mkpath(root + QStringLiteral("/calls/") + kCall);
    {
        QFile pointer(root + QStringLiteral("/calls/current"));
        pointer.open(QIODevice::WriteOnly);
        pointer.write(kCall.toUtf8() + '\n');
        QFile file(NotebookLog::urlIn(root, kCall));
        file.open(QIODevice::WriteOnly);
        // Every note its own, as in a real call.
        qint64 written = 0;
        for (int piece = 0; written < bytes; ++piece) {
            const QByteArray chunk = notebook(10000, "p" + QByteArray::number(piece) + "-");
            file.write(chunk);
            written += chunk.size();
        }
    }
    const double before = peakMB();
    for (auto _ : state) {
        QElapsedTimer whole;
        QElapsedTimer step;
        whole.start();
        step.start();
        auto log = std::make_unique<NotebookLog>(root);
        double longest = double(step.nsecsElapsed()) / 1e6;
        while (log->catchingUp()) {
            step.start();
            QCoreApplication::processEvents();
            longest = std::max(longest, double(step.nsecsElapsed()) / 1e6);
        }
        state.counters["longest_ms"] = longest;
        state.counters["total_ms"] = double(whole.nsecsElapsed()) / 1e6;
        state.counters["notes"] = double(log->entries().size());
        state.counters["peak_MB"] = peakMB();
        state.counters["heap_in_use_MB"] = double(mallinfo2().uordblks) / (1024 * 1024);
        state.counters["peak_before_MB"] = before;
        state.counters["file_MB"] = double(QFileInfo(NotebookLog::urlIn(root, kCall)).size()) / (1024 * 1024);
    }
}
BENCHMARK(BM_HugeNotebook)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QCoreApplication>(argc, argv);
}
