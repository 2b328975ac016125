// What drawing the cards in motion costs on the main thread, in the translucent panel they float in (offscreen):
// BM_BarStep: one step of three countdown bars, the strips at the bars' ends repainted in one pass;
// BM_SlideFrame: one frame of two cards sliding to new places, drawn as pictures of themselves;
// BM_Arrival: a card made, laid out and drawn for the first time, as when a note arrives.
#include "QtBenchmarkMain.h"

#include "notebook/CardStyle.h"
#include "notebook/CardView.h"
#include "notebook/CardsOverlay.h"

#include <QApplication>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

// Between two bar steps the program does other things for a tenth of a second: measured with the caches filled
// by something else, as in the running program, a step costs several times what it does in a tight loop.
void evictCaches(benchmark::State &state)
{
    static std::vector<char> other(32 << 20);
    state.PauseTiming();
    for (size_t i = 0; i < other.size(); i += 64)
        other[i] = char(other[i] + 1);
    state.ResumeTiming();
}

PadNote note(int i)
{
    PadNote note;
    note.id = QStringLiteral("n%1").arg(i);
    note.title = QStringLiteral("The vendor moved the launch to March");
    note.body = QStringLiteral("Pending a legal review of the **new terms**; Priya asked for the draft by Friday.");
    return note;
}

// Three counting-down cards stacked in the panel as the overlay places them.
class Stack
{
public:
    Stack()
    {
        m_panel.setGeometry(600, 0, 440, 600);
        int y = 4;
        for (int i = 0; i < 3; ++i) {
            auto *card = new CardView(note(i), m_host, m_host.now(), false, m_content, &m_style);
            card->setAnimated(false);
            card->setGeometry(2, y, card->sizeHint().width(), card->sizeHint().height());
            y += card->cardRect().height() + 12;
            cards.append(card);
        }
        m_panel.show();
        settle();
    }

    void settle() { QCoreApplication::processEvents(); }
    CardPanel &panel() { return m_panel; }
    QWidget *content() const { return m_content; }

    // Where each bar's end is: the strip a bar step repaints.
    QRegion barEnds() const
    {
        QRegion strips;
        for (CardView *card : cards) {
            const CardCountdown &bar = *card->look().countdown;
            const QRect frame = card->cardRect();
            const int end = frame.left() + int(bar.inset + bar.fraction * (frame.width() - 2 * bar.inset));
            const int top = frame.bottom() - int(bar.bottom + bar.height) - 2;
            strips += QRect(end - 3, top, 6, int(bar.height) + 4).translated(card->pos());
        }
        return strips;
    }

    QList<CardView *> cards;

private:
    QTemporaryDir m_dir;
    CardStyle m_style { m_dir.path() + QStringLiteral("/card-style.json") };
    InertCardHost m_host;
    QWidget *m_content = new QWidget;
    CardPanel m_panel { m_content };
};

void BM_BarStep(benchmark::State &state)
{
    Stack stack;
    for (CardView *card : stack.cards) {
        if (!card->look().countdown) {
            state.SkipWithError("no countdown bar");
            return;
        }
    }
    const QRegion strips = stack.barEnds();
    for (auto _ : state) {
        if (state.range(0))
            evictCaches(state);
        stack.panel().repaint(strips);
    }
}
BENCHMARK(BM_BarStep)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SlideFrame(benchmark::State &state)
{
    Stack stack;
    const QList<CardView *> moving { stack.cards[1], stack.cards[2] };
    for (CardView *card : moving)
        card->setMoving(true);
    int step = 1;
    for (auto _ : state) {
        if (state.range(0))
            evictCaches(state);
        for (CardView *card : moving)
            card->move(card->pos() + QPoint(0, step));
        step = -step;
        stack.settle();
    }
}
BENCHMARK(BM_SlideFrame)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Arrival(benchmark::State &state)
{
    Stack stack;
    InertCardHost host;
    QTemporaryDir dir;
    CardStyle style(dir.path() + QStringLiteral("/card-style.json"));
    for (auto _ : state) {
        auto card = std::make_unique<CardView>(note(9), host, host.now(), false, stack.content(), &style);
        card->setGeometry(2, 400, card->sizeHint().width(), card->sizeHint().height());
        benchmark::DoNotOptimize(card->grab());
        card->show();
        stack.settle();
    }
}
BENCHMARK(BM_Arrival)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runQtBenchmarks<QApplication>(argc, argv);
}
