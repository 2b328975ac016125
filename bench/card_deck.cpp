// What the cards cost as the notebook grows. Each benchmark takes the notebook's size in records as its
// argument; the ones per tick should cost the same at every size:
//   BM_ShownPerTick/<records>     the deck's shown cards (three live), as the 1 s redraw asks
//   BM_NewestFading/<records>     the newest fading card, as the 0.1 s hot-key check asks
//   BM_ShowAll/<records>          every note as a card at once (the screenshot mode)
//   BM_FoldDeletes/<pairs>        a notebook of note/delete pairs read at start-up
//   BM_FoldApps/<apps>            a notebook of shared-app records read at start-up
#include "QtBenchmarkMain.h"

#include "notebook/CardDeck.h"
#include "notebook/CardStyle.h"
#include "notebook/NotebookLog.h"
#include "notebook/NotebookRecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

const QString kCall = QStringLiteral("bench-call");

QByteArray noteLine(const QByteArray &id, qint64 at)
{
    return R"({"type":"note","id":")" + id + R"(","title":"The vendor moved the launch to March",)"
        + R"("body":"They said **March 3**, pending legal review.","at":)" + QByteArray::number(at) + "}\n";
}

struct Home
{
    explicit Home(const QByteArray &bytes)
    {
        root = dir.path();
        QDir().mkpath(root + QStringLiteral("/calls/") + kCall);
        QFile pointer(root + QStringLiteral("/calls/current"));
        pointer.open(QIODevice::WriteOnly);
        pointer.write(kCall.toUtf8() + '\n');
        QFile file(NotebookLog::urlIn(root, kCall));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    QTemporaryDir dir;
    QString root;
};

QByteArray notes(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += noteLine("note-" + QByteArray::number(i), 1767323045000LL + i);
    return out;
}

// A deck on a notebook of `records` notes with three cards that arrived during the call.
struct Deck
{
    explicit Deck(int records)
        : home(notes(records))
        , style(home.root + QStringLiteral("/card-style.json"))
        , log(home.root)
        , deck(&log, nullptr, &style)
    {
        log.setScheduler([](int, std::function<void()>) {});
        while (log.catchingUp()) // a long notebook is read a slice per pass of the event loop
            QCoreApplication::processEvents();
        for (int i = 0; i < 3; ++i) {
            const QString id = QStringLiteral("live-%1").arg(i);
            log.append(QJsonObject { { "type", "note" }, { "id", id }, { "title", "A card" } }, 1767400000);
            deck.arrived(*log.note(id), 1767400000);
        }
    }
    Home home;
    CardStyle style;
    NotebookLog log;
    CardDeck deck;
};

void BM_ShownPerTick(benchmark::State &state)
{
    Deck d(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(d.deck.shown(1767400005));
}
BENCHMARK(BM_ShownPerTick)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_NewestFading(benchmark::State &state)
{
    Deck d(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(d.deck.newestFading(1767400005));
}
BENCHMARK(BM_NewestFading)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ShowAll(benchmark::State &state)
{
    Deck d(int(state.range(0)));
    for (auto _ : state) {
        d.deck.close(QStringLiteral("note-0")); // so that each round changes something
        d.deck.showAll(1767400005);
        benchmark::DoNotOptimize(d.deck.order().size());
    }
}
BENCHMARK(BM_ShowAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

QList<QJsonObject> parsed(const QByteArray &bytes)
{
    QList<QJsonObject> out;
    for (const QByteArray &line : bytes.split('\n')) {
        if (!line.isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    }
    return out;
}

// Folding only: the records are parsed beforehand.
void fold(benchmark::State &state, const QList<QJsonObject> &records)
{
    for (auto _ : state) {
        NotebookState s;
        for (const QJsonObject &record : records)
            NotebookRecords::apply(s, record, false);
        benchmark::DoNotOptimize(s.entries.size());
    }
    state.SetItemsProcessed(state.iterations() * records.size());
}

void BM_FoldDeletes(benchmark::State &state)
{
    // An agent that posts a note, posts another and deletes it, again and again: the notebook grows.
    QByteArray bytes;
    for (int i = 0; i < state.range(0); ++i) {
        const QByteArray id = "gone-" + QByteArray::number(i);
        bytes += noteLine("kept-" + QByteArray::number(i), 1767323045000LL + i);
        bytes += noteLine(id, 1767323045000LL + i);
        bytes += R"({"type":"delete","note":")" + id + "\"}\n";
    }
    fold(state, parsed(bytes));
}
BENCHMARK(BM_FoldDeletes)->Arg(1000)->Arg(6421)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_FoldApps(benchmark::State &state)
{
    QByteArray bytes;
    for (int i = 0; i < state.range(0); ++i)
        bytes += R"({"type":"app","app":"com.example.app","name":"App","capture":)" + QByteArray::number(i) + "}\n";
    fold(state, parsed(bytes));
}
BENCHMARK(BM_FoldApps)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runQtBenchmarks<QCoreApplication>(argc, argv);
}
