// A card whose note has a long body: building it, measuring its height and drawing it, on the main thread.
// BM_BodyCard/<KB>: a card for a note with that many KB of plain text (sentences, a paragraph break every
// few KB); BM_BodyLabel/<KB>: one paragraph of that size laid out and drawn. Both should grow linearly.
#include "QtBenchmarkMain.h"

#include "notebook/CardStyle.h"
#include "notebook/CardView.h"
#include "notebook/MarkdownBody.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

namespace {

QString body(int kb, bool paragraphs)
{
    const QString sentence = QStringLiteral("The vendor said the launch moves to March, pending a legal review. ");
    QString out;
    while (out.size() < kb * 1024) {
        out += sentence;
        if (paragraphs && out.size() % 4096 < sentence.size())
            out += QStringLiteral("\n\n");
    }
    return out;
}

void draw(QWidget &widget)
{
    QImage image(widget.size().boundedTo(QSize(2000, 4000)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget.render(&painter);
}

void BM_BodyCard(benchmark::State &state)
{
    QTemporaryDir dir;
    CardStyle style(dir.path() + QStringLiteral("/card-style.json"));
    PadNote note;
    note.id = QStringLiteral("n1");
    note.title = QStringLiteral("A long body");
    note.body = body(int(state.range(0)), true);
    InertCardHost host;
    for (auto _ : state) {
        CardView card(note, host, 1000, false, nullptr, &style);
        card.setAnimated(false);
        card.resize(card.sizeHint());
        draw(card);
        benchmark::DoNotOptimize(card.height());
    }
}
BENCHMARK(BM_BodyCard)->Arg(10)->Arg(100)->Arg(300)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BodyLabel(benchmark::State &state)
{
    const QString text = body(int(state.range(0)), false);
    for (auto _ : state) {
        MarkdownBody label(text, 14, Qt::white);
        label.resize(300, label.heightForWidth(300));
        draw(label);
        benchmark::DoNotOptimize(label.height());
    }
}
BENCHMARK(BM_BodyLabel)->Arg(10)->Arg(100)->Arg(300)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runQtBenchmarks<QApplication>(argc, argv);
}
