#include "app/NotebookShot.h"

#include "app/LaunchFlags.h"
#include "app/PreviewModel.h"
#include "core/AgentWatch.h"
#include "core/IsoTime.h"
#include "core/SafeSave.h"
#include "dock/Dock.h"
#include "dock/DockSide.h"
#include "dock/DockStrip.h"
#include "notebook/CardDeck.h"
#include "notebook/CardPresentation.h"
#include "notebook/CardView.h"
#include "notebook/CardsOverlay.h"
#include "notebook/NotebookLog.h"
#include "setup/SetupChecks.h"
#include "setup/SetupView.h"
#include "tools/FeedbackView.h"
#include "tools/ShotOptions.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace {

QColor white(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level));
}

// The gradient behind the cards and the strip.
class Backdrop : public QWidget
{
public:
    static std::pair<QColor, QColor> colors()
    {
        const auto backdrop = LaunchFlags::current().shotBackdrop;
        if (backdrop == QLatin1String("light"))
            return { white(0.98), white(0.86) };
        if (backdrop == QLatin1String("dark"))
            return { white(0.16), white(0.05) };
        return { white(0.62), white(0.30) };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const auto [top, bottom] = colors();
        QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        painter.fillRect(rect(), gradient);
    }
};

// The strip with its drawer beside it, at the right and centred in height, over the backdrop.
QWidget *dockView(PreviewModel *model, const QString &demo)
{
    model->agentWatch()->pollStatus();
    model->agentWatch()->pollAgent();
    model->showDockDemo(demo);

    auto *backdrop = new Backdrop;
    auto *row = new QHBoxLayout(backdrop);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch();
    const double now = IsoTime::now();
    // As on a desktop that prefers dark over the dark backdrop; light otherwise, as with no preference.
    const bool dark = LaunchFlags::current().shotBackdrop == QLatin1String("dark");
    auto *side = new DockSide(*model->dock(), *model, backdrop);
    // The drawer sizes itself rather than through a layout; the row follows it.
    QObject::connect(side, &DockSide::resized, side, [side](const QSize &size) { side->setFixedSize(size); });
    side->setDark(dark);
    side->render(now);
    auto *strip = new DockStrip(*model->dock(), *model, backdrop);
    strip->setDark(dark);
    strip->render(now);
    side->setFixedSize(side->sizeHint());
    strip->setFixedSize(strip->size());
    row->addWidget(side, 0, Qt::AlignVCenter);
    row->addWidget(strip, 0, Qt::AlignVCenter);
    return backdrop;
}

// Gives every note of the followed notebook a fresh card dated `now` (the deck's rules choose which are drawn) and
// draws them, once the notebook is read to its end.
void showAllCards(PreviewModel *model, CardsView *view, double now)
{
    if (NotebookLog *log = model->notebookLog())
        log->catchUp(); // a long notebook is otherwise read a slice at a time
    model->cards()->showAll(now);
    view->refresh();
}

// The cards view, still without cards: they are given by showAllCards.
CardsView *cardsView(PreviewModel *model, QWidget *backdrop)
{
    model->agentWatch()->pollStatus();
    model->agentWatch()->pollAgent();

    // No clicks reach the picture, so its card frames are never read; they live as long as the process.
    static CardRegions regions;
    auto *view = new CardsView(model->cards(), &regions, backdrop);
    view->setAnimated(false);
    const bool reasons = LaunchFlags::current().shotReasons;
    const std::optional<CardPreviewFlags> preview
        = LaunchFlags::current().shotHover ? std::optional(CardPreviewFlags { true }) : std::nullopt;
    view->setCardFactory([base = CardView::factory(*model), reasons, preview](const PadNote &note, QWidget *parent) {
        CardSlot *slot = base(note, parent);
        if (auto *card = qobject_cast<CardView *>(slot)) {
            card->setPreview(preview);
            card->setShowsReasons(reasons);
        }
        return slot;
    });
    auto *layout = new QVBoxLayout(backdrop);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return view;
}

// The setup view over the canned rows of `state`, on the window's plain dark ground, and its size.
std::pair<QWidget *, QSize> setupView(const QString &state)
{
    auto *ground = new QWidget;
    ground->setAutoFillBackground(true);
    QPalette palette = ground->palette();
    palette.setColor(QPalette::Window, white(0.11));
    ground->setPalette(palette);
    auto *checks = new SetupChecks(ground);
    checks->sample(state);
    // Nothing is pressed in a picture: the view needs neither a link opener nor the clipboard.
    auto *view = new SetupView(checks, {}, ground);
    auto *layout = new QVBoxLayout(ground);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return { ground, view->size() };
}

struct Shot
{
    QWidget *view = nullptr; // none: this build cannot draw the view
    QSize size;
    CardsView *cards = nullptr; // the view is the cards
};

// The first of dock, setup and feedback whose option has a value, else the cards.
Shot build(PreviewModel *model)
{
    const LaunchFlags &flags = LaunchFlags::current();
    if (const auto demo = flags.shotDock)
        return { dockView(model, *demo), { 480, 520 } };
    if (const auto state = flags.shotSetup) {
        const auto [view, size] = setupView(*state);
        return { view, size };
    }
    if (const auto text = flags.shotFeedback)
        return { FeedbackView::onBackdrop(model, *text), FeedbackView::size };
    auto *backdrop = new Backdrop;
    CardsView *cards = cardsView(model, backdrop);
    return { backdrop, ShotOptions::size(flags.shotSize), cards };
}

void finish(int status)
{
    QCoreApplication::exit(status);
}

// PNG whatever the file's name says; written whole or not at all.
bool save(const QImage &image, const QString &path)
{
    if (image.isNull())
        return false;
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image) || data.isEmpty())
        return false;
    return !SafeSave::write(path, data, SafeSave::Access::asBefore);
}

void capture(QWidget *window, const QString &path, bool onScreen)
{
    if (!window) {
        finish(1);
        return;
    }
    QImage image;
    if (onScreen) {
        // Only an X11 screen can be read back; offscreen and Wayland have no real screen to capture.
        QScreen *screen = window->screen();
        if (QGuiApplication::platformName() == QLatin1String("xcb") && screen)
            image = screen->grabWindow(window->winId()).toImage();
    } else {
        window->layout()->activate();
        image = window->grab().toImage();
    }
    finish(save(image, path) ? 0 : 1);
}

}

void NotebookShot::silence()
{
    // Both streams go nowhere, so neither Qt, a plugin nor the start-up's own lines reach them.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
}

void NotebookShot::run(PreviewModel *model, const QString &path)
{
    const bool onScreen = LaunchFlags::current().shotOnScreen;
    const int wait = ShotOptions::waitMs(LaunchFlags::current().shotWait);
    const Shot shot = build(model);
    // On screen, the window is drawn whole before it shows. Drawn into a bitmap, it is only drawn at the capture,
    // so a long notebook is read during the wait instead of before it; its cards are dated as the window showed.
    const double shownAt = IsoTime::now();
    if (shot.cards && onScreen)
        showAllCards(model, shot.cards, shownAt);

    QPointer<QWidget> window;
    if (shot.view) {
        window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(shot.view);
        window->setFixedSize(shot.size);
        if (onScreen) {
            window->move(40, 40);
            window->show();
            window->lower();
        } else {
            // Drawn into a bitmap only; never mapped on a screen.
            window->setAttribute(Qt::WA_DontShowOnScreen);
            window->move(-30000, -30000);
            window->show();
        }
    }
    QElapsedTimer shown;
    shown.start();
    if (shot.cards && !onScreen)
        showAllCards(model, shot.cards, shownAt);
    // After whatever the cards asked of the next turns (their layout settles there), and never before the wait
    // since the window showed is over.
    const int left = int(std::max<qint64>(0, wait - shown.elapsed()));
    QTimer::singleShot(left, qApp, [window, path, onScreen] { capture(window, path, onScreen); });
}
