#pragma once

#include "core/NextTurn.h"
#include "notebook/PadNote.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CardDeck;
class CardMotion;
class CardStyle;
class BlurBehindKeeper;
class InputShapeKeeper;
class QScreen;

// The frames of the cards on screen by note id, in the cards view's coordinates (origin at the top left
// of the panel's content, y downwards). Written by the cards view, read by the overlay's follow step.
struct CardRegions
{
    QHash<QString, QRectF> rects;

    // The largest bottom edge of all frames; 0 without frames.
    double bottom() const;
    // The card under a point; none in the gaps between cards or beside them.
    std::optional<QString> hit(const QPointF &point) const;
};

// The widget one card lives in. The overlay asks a factory for one per note and presents it with the
// note again on every redraw; the widget decides what actually needs repainting.
class CardSlot : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void present(const PadNote &note, double now, bool isKeyTarget) = 0;
    // Room around the card's frame that the widget paints into (its shadow); not part of the card's region.
    virtual QMargins outset() const { return {}; }
    // Height of the card's frame at this width.
    virtual int cardHeight(int width) const;
    // Whether the stack is sliding the card to a new place; it may draw itself more cheaply meanwhile.
    virtual void setMoving(bool) { }
};

using CardFactory = std::function<CardSlot *(const PadNote &note, QWidget *parent)>;

// Stands in for the full card view: the note's title on the card surface.
class PlaceholderCard : public CardSlot
{
    Q_OBJECT

public:
    explicit PlaceholderCard(QWidget *parent = nullptr, CardStyle *style = nullptr);

    void present(const PadNote &note, double now, bool isKeyTarget) override;
    QMargins outset() const override;
    int cardHeight(int width) const override;
    const QString &title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont titleFont() const;

    QPointer<CardStyle> m_style;
    QString m_title;
    bool m_alert = false;
};

// The stack of cards, newest fading card below the kept ones, hanging from the top right. Redrawn every
// second and at once when the deck, the notebook or the style change.
class CardsView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int padTop = 14;
    static constexpr int padSide = 16;

    CardsView(CardDeck *deck, CardRegions *regions, QWidget *parent = nullptr, CardStyle *style = nullptr);
    ~CardsView() override;

    // Whether a private question is being recorded; then no card is the key card.
    void setRecording(std::function<bool()> recording) { m_recording = std::move(recording); }
    // Builds the widget of one card; without one, a placeholder showing the title.
    void setCardFactory(CardFactory factory) { m_factory = std::move(factory); }
    // Insert, remove and move animations; off for tests and screenshots.
    void setAnimated(bool animated) { m_animated = animated; }
    // The clock the redraws use (seconds since 1970).
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }

    // Draws the deck's cards at `now`.
    void refresh(double now);
    // Draws at the clock's time.
    void refresh();
    // Places the cards by their heights again once the current change is done (one pass for many calls).
    void layoutSoon();

    // The lowest edge of what the view draws: the cards' frames, and while they last, those of cards fading out
    // and of cards still sliding up from a lower place. The panel holds it all until the motion is over.
    double drawnBottom() const;

    QStringList cardIds() const { return m_ids; }
    CardSlot *card(const QString &id) const { return m_cards.value(id); }
    const std::optional<QString> &keyCard() const { return m_key; }

signals:
    // The card frames in the regions changed.
    void regionsChanged();
    // A card's fade or slide ended: what the view draws may end higher now.
    void drawnBottomChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Ghost;

    void refreshSoon();
    void layoutCards();
    void animateIn(CardSlot *card);
    void animateOut(CardSlot *card);
    const CardStyle &style() const;

    QPointer<CardDeck> m_deck;
    CardRegions *m_regions;
    QPointer<CardStyle> m_style;
    std::function<bool()> m_recording;
    CardFactory m_factory;
    std::function<double()> m_clock;
    bool m_animated = true;
    NextTurn m_refreshTurn { this, [this] { refresh(); } };
    NextTurn m_layoutTurn { this, [this] { layoutCards(); } };
    QTimer m_tick;
    QStringList m_ids;
    QHash<QString, CardSlot *> m_cards;
    QHash<QString, CardMotion *> m_moves;
    QHash<const QObject *, double> m_leaving; // the frame bottom of each card fading out, by its picture
    std::optional<QString> m_key;
};

// The borderless, translucent top-level window the cards float in. It never takes focus unless a card
// asks for it while its text field is typed in.
class CardPanel : public QWidget
{
    Q_OBJECT

public:
    explicit CardPanel(QWidget *content);

    void allowFocus(bool allow);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_content;
    bool m_focusAllowed = false;
};

// The click-through card panel at the top right of the screen the user works on (that of the window with the
// keyboard, else the primary one): follows the pointer every 0.05 s
// while there are cards, takes clicks only over a card and tells the deck which card is hovered.
class CardsOverlay : public QObject
{
    Q_OBJECT

public:
    static constexpr int followIntervalMs = 50;

    explicit CardsOverlay(QObject *parent = nullptr);
    ~CardsOverlay() override;

    // Both take effect at start().
    void setRecording(std::function<bool()> recording) { m_recording = std::move(recording); }
    void setCardFactory(CardFactory factory) { m_factory = std::move(factory); }

    // Builds and places the panel and starts following the pointer. Called once. The panel is shown while it
    // draws cards (or their fading pictures) and hidden while the stack is empty. Without cards the follow
    // timer rests after a step (nothing can be hovered) and the panel is placed as its screen, the style and the
    // inset change; the first card starts it again.
    void start(CardDeck *deck, CardStyle *style = nullptr);

    CardRegions &regions() { return m_regions; }
    CardPanel *panel() const { return m_panel.get(); }
    CardsView *view() const { return m_view; }
    bool isFollowing() const { return m_timer.isActive(); }

    // Room kept free at the right side of a screen's available area (for the dock's strip); the panel moves left
    // by it. Asked again whenever the panel is placed, as the screen may have changed.
    using Inset = std::function<int(const QRect &visible)>;
    void setRightInset(Inset inset);
    // Where the panel goes: the screen the user works on. Settable for tests.
    void setScreenSource(std::function<QScreen *()> source) { m_screenSource = std::move(source); }

    // The panel's frame for a screen's available area, the cards' bottom edge, the card width and the room
    // kept free at the right side.
    static QRect frame(const QRect &visible, double bottom, double cardWidth, int rightInset = 0);

    // One follow step with the pointer at `pointer` (global coordinates) at `now`.
    void follow(const QPoint &pointer, double now);
    // The timer's step: the same with the pointer where it is now.
    void follow();

private:
    void position();
    // Hover and clicks for the pointer over the panel where it is now.
    void step(const QPoint &pointer, double now);
    void applyInputShape();
    // Asks for blur behind the cards' outlines.
    void applyGlass();
    void watchScreen(QScreen *screen);

    std::unique_ptr<CardPanel> m_panel;
    QPointer<CardsView> m_view;
    QTimer m_timer;
    CardRegions m_regions;
    QPointer<CardDeck> m_deck;
    QPointer<CardStyle> m_style;
    std::function<bool()> m_recording;
    CardFactory m_factory;
    std::unique_ptr<InputShapeKeeper> m_shape;
    std::unique_ptr<BlurBehindKeeper> m_blur;
    bool m_passThrough = false;
    Inset m_rightInset;
    std::function<QScreen *()> m_screenSource;
    QPointer<QScreen> m_screen;
    // What the last step saw; a step that sees the same finds the hover and the clicks already right.
    struct Followed
    {
        QPoint pointer;
        QRect panel;
        quint64 regions = 0;
        std::optional<QString> hovered;
        bool operator==(const Followed &) const = default;
    };
    std::optional<Followed> m_followed;
    quint64 m_regionsSeen = 0;
    QMetaObject::Connection m_screenWatch;
};
