#include "app/NotebookShot.h"

#include "app/LaunchFlags.h"
#include "app/PreviewModel.h"
#include "core/IsoTime.h"
#include "notebook/CardDeck.h"
#include "notebook/CardPresentation.h"
#include "notebook/CardView.h"
#include "notebook/CardsOverlay.h"

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace {
QSize shotSize()
{
    static const QRegularExpression form(QStringLiteral(R"(^(\d+)x(\d+)$)"));
    if (const auto text = LaunchFlags::value(QStringLiteral("--shot-size"))) {
        const auto m = form.match(*text);
        const int w = m.captured(1).toInt(), h = m.captured(2).toInt();
        if (m.hasMatch() && w > 0 && h > 0 && w <= 8000 && h <= 8000)
            return { w, h };
    }
    return { 480, 900 };
}

std::pair<QColor, QColor> backdropColors()
{
    const QString backdrop = LaunchFlags::value(QStringLiteral("--shot-backdrop")).value_or(QString());
    auto white = [](double level) { return QColor::fromRgbF(float(level), float(level), float(level)); };
    if (backdrop == QLatin1String("light"))
        return { white(0.98), white(0.86) };
    if (backdrop == QLatin1String("dark"))
        return { white(0.16), white(0.05) };
    return { white(0.62), white(0.30) };
}

double shotWait()
{
    bool ok = false;
    const double wait = LaunchFlags::value(QStringLiteral("--shot-wait")).value_or(QString()).toDouble(&ok);
    return ok && wait >= 0 ? wait : 1.5;
}
}

std::optional<QString> NotebookShot::value(const QString &flag)
{
    return LaunchFlags::value(flag);
}

void NotebookShot::run(PreviewModel *model, const QString &path)
{
    // Every note of the followed notebook is a card in the picture.
    model->cards()->showAll(IsoTime::now());
    auto *regions = new CardRegions;
    auto *view = new CardsView(model->cards(), regions);
    view->setAnimated(false);
    const bool reasons = LaunchFlags::has(QStringLiteral("--shot-reasons"));
    view->setCardFactory([base = CardView::factory(model->cardHost()), reasons](const PadNote &note, QWidget *parent) {
        CardSlot *slot = base(note, parent);
        if (auto *card = qobject_cast<CardView *>(slot)) {
            card->setPreview(CardPreviewFlags {});
            card->setShowsReasons(reasons);
        }
        return slot;
    });
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(shotSize());
    view->show();
    view->refresh();
    QTimer::singleShot(int(shotWait() * 1000), [view, path] {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        const auto [top, bottom] = backdropColors();
        QLinearGradient gradient(QPointF(0, 0), QPointF(image.width(), image.height()));
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        painter.fillRect(image.rect(), gradient);
        // The cards over the backdrop, without the view's own background.
        view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        std::exit(image.save(path) ? 0 : 1);
    });
}
