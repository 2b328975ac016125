// The transcript page of a long call (1,600 lines is about two hours), offscreen, on the main thread.
// BM_OpenPage: a new page shown with the whole transcript, laid out and painted once (target: under 100 ms).
// BM_RefreshOneLine: the 5 s poll with one new line, the page open and following the end (target: under
// 10 ms); BM_ReadDocument is the model's share of that poll (reading the script's JSON), with no page.
#include "QtBenchmarkMain.h"

#include "call/CallTranscript.h"
#include "call/TranscriptView.h"
#include "core/IsoTime.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

constexpr double kStart = 1765000000.0;

// Line `i` of a call where four people talk in an uneven order, with sentences of 4 to 40 words.
QJsonObject lineObject(int i)
{
    static const char *const speakers[] = { "Alpha One", "Bravo Two", "Charlie Three", "Delta Four" };
    static const QStringList words = QStringLiteral(
        "the staging numbers looked fine yesterday but I want to look again before we commit to Thursday and "
        "someone should share the rollout plan with legal so the budget question can wait until next week")
                                         .split(QLatin1Char(' '));
    const unsigned hash = unsigned(i) * 2654435761u;
    QStringList text;
    const int count = 4 + int(hash % 37);
    for (int w = 0; w < count; ++w)
        text.append(words[(i + w * 7) % words.size()]);
    QJsonObject object { { "speaker", speakers[(hash >> 8) % 4 == 0 ? i % 4 : (i / 2) % 4] },
        { "text", text.join(QLatin1Char(' ')) + QLatin1Char('.') },
        { "time", IsoTime::formatMillis(kStart + i * 4.5) } };
    if (i % 4 == 1)
        object.insert("user_id", 42);
    return object;
}

QByteArray document(int lines)
{
    QJsonArray array;
    for (int i = 0; i < lines; ++i)
        array.append(lineObject(i));
    return QJsonDocument(QJsonObject { { "call", "bench-call" }, { "lines", array } }).toJson(QJsonDocument::Compact);
}

// An empty wiki, so speakers are drawn with initials and no folder is listed outside the run's own.
struct Wiki
{
    Wiki() { qputenv("MELLOWIN_WIKI", dir.path().toUtf8()); }
    QTemporaryDir dir;
};

void BM_OpenPage(benchmark::State &state)
{
    Wiki wiki;
    CallTranscript transcript;
    transcript.finish(document(int(state.range(0))));
    for (auto _ : state) {
        TranscriptView view(&transcript, {});
        view.resize(640, 720);
        view.show();
        QCoreApplication::processEvents();
        view.repaint();
        benchmark::DoNotOptimize(view.shownTurns().size());
        state.PauseTiming();
        view.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenPage)->Arg(200)->Arg(1600)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RefreshOneLine(benchmark::State &state)
{
    Wiki wiki;
    int lines = int(state.range(0));
    CallTranscript transcript;
    transcript.finish(document(lines));
    TranscriptView view(&transcript, {});
    view.resize(640, 720);
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray next = document(++lines);
        state.ResumeTiming();
        transcript.finish(next);
        QCoreApplication::processEvents();
        view.repaint();
    }
}
BENCHMARK(BM_RefreshOneLine)->Arg(200)->Arg(1600)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReadDocument(benchmark::State &state)
{
    int lines = int(state.range(0));
    CallTranscript transcript;
    transcript.finish(document(lines));
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray next = document(++lines);
        state.ResumeTiming();
        transcript.finish(next);
    }
}
BENCHMARK(BM_ReadDocument)->Arg(1600)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The offscreen platform warns about every top-level window it cannot size; the figures are what matters here.
QtMessageHandler standardHandler = nullptr;
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.contains(QLatin1String("propagateSizeHints")))
        standardHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    standardHandler = qInstallMessageHandler(quietHandler);
    return runQtBenchmarks<QApplication>(argc, argv);
}
