#pragma once

#include "notebook/CardPresentation.h"
#include "notebook/CardSurface.h"
#include "notebook/CardsOverlay.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <optional>

class CapsuleButton;
class CardAction;
class CardIcon;
class CardMotion;
class CardStyle;
class ChipButton;
class DismissHint;
class QAbstractButton;
class QLineEdit;
class QVBoxLayout;
class StyledLabel;
class SymbolButton;

// One floating card: header, detail, reasons panel and footer on the card surface. The overlay keeps one
// per note id and presents it again every second, so the card's own state (reasons panel, typed reason,
// glow, copy feedback) lives as long as the note's card; the detail is rebuilt only when what it shows
// changes. Everything it shows comes from CardPresentation; main thread only.
//
// Drawing is kept cheap because cards sit on screen for a whole call: the surface (shadow, material, edge,
// border) is an image made again only when it changes; the countdown bar is drawn over it ten times a
// second; a card fading, lifted or sliding to a new place while the pointer is elsewhere is drawn as one
// picture of itself with the painter's opacity and scale (its controls hidden meanwhile, since nobody is
// using them).
class CardView : public CardSlot
{
    Q_OBJECT

public:
    // `style` defaults to the program's shared style.
    CardView(const PadNote &note, CardHost &host, double now, bool isKeyTarget, QWidget *parent = nullptr,
        CardStyle *style = nullptr);
    ~CardView() override;

    // The overlay's card factory: a CardView per note, all sharing one host.
    static CardFactory factory(CardHost &host, CardStyle *style = nullptr);

    void present(const PadNote &note, double now, bool isKeyTarget) override;
    QMargins outset() const override;
    int cardHeight(int width) const override;
    void setMoving(bool moving) override;

    // The screenshot and tuner switches: a fixed hover state, and the reasons panel of a voted-down note
    // opened on first display.
    void setPreview(const std::optional<CardPreviewFlags> &preview);
    void setShowsReasons(bool shows) { m_showsReasons = shows; }
    // The colour scheme the card is drawn for.
    void setDark(bool dark);
    // Off: values jump to their targets (tests and screenshots).
    void setAnimated(bool animated);
    // Reads the deck, the model and the style again.
    void refresh();

    const PadNote &note() const { return m_note; }
    double now() const { return m_now; }
    bool isKeyTarget() const { return m_key; }
    const CardLook &look() const { return m_look; }
    const CardInteraction &interaction() const { return m_interaction; }
    // The card's frame inside the widget (the widget leaves room for the shadow around it).
    QRect cardRect() const;
    bool glowing() const;
    // Drawn as one picture of itself: faded, lifted or moving while nobody uses it.
    bool drawnAsPicture() const;

    // The live widgets, for tests and the tools.
    QAbstractButton *headerButton(CardLook::HeaderControl control) const;
    SymbolButton *control(CardControl::Kind kind) const { return m_controls.value(int(kind)); }
    QAbstractButton *dismissButton() const;
    QList<CardAction *> actions() const;
    QList<QAbstractButton *> reasonChips() const; // the six reasons, "Other…", "Skip"
    QLineEdit *reasonField() const { return m_field; }
    QWidget *reasonsPanel() const { return m_reasons; }
    QWidget *detail() const { return m_detail; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct BarKey
    {
        QColor color;
        QRectF whole; // the whole capsule inside the image
        bool operator==(const BarKey &) const = default;
    };

    struct DetailKey
    {
        PadNote note;
        bool key = false;
        CardStyleValues style;
        bool dark = true;
        bool sharing = false;
        QColor tint;
        QColor accent;
        bool operator==(const DetailKey &) const = default;
    };

    // What the card's controls show; while it stays the same, a refresh leaves them and the picture alone.
    struct ContentKey
    {
        CardLook look; // without fade, lift and bar
        CardStyleValues style;
        PadNote note;
        bool key = false;
        bool dark = true;
        bool sharing = false;
        bool asking = false;
        bool typing = false;
        QString why;
        bool operator==(const ContentKey &) const = default;
    };

    const CardStyle &style() const;
    CardStyleValues values() const;
    CardFacts facts() const;
    double clock() const;
    // The countdown bar's capsule at `t`; none without a bar or when it is empty.
    std::optional<QRectF> countdownRect(double t) const;
    void buildHeader();
    void buildReasons();
    void buildFooter();
    void applyHeader(const CardStyleValues &v);
    void applyDetail(const CardStyleValues &v, const CardFacts &facts);
    void applyReasons();
    // Shows or hides a section with a short fade when the card is on screen and animated.
    void fadeSection(QWidget *section, bool shown);
    void applyFooter();
    void applyMotion();
    void retarget(CardMotion *motion, double to);
    void retargetBar(double to);
    double barFraction() const;
    void barTick();
    void runBar(bool run);
    void motionChanged();
    // Whether the card is drawn as a picture of itself (faded, lifted or moving while nobody uses it).
    bool wantsPicture() const;
    void updatePicture();
    const QImage &surface();
    void paintMotion(QPainter &painter);
    void paintBar(QPainter &painter, const QRectF &capsule);
    void placeChildren();
    void allowTyping(bool allow);
    QList<ChipButton *> reasonChipButtons() const;
    void userChanged();

    CardHost *m_host;
    QPointer<CardStyle> m_style;
    PadNote m_note;
    double m_now = 0;
    bool m_key = false;
    std::optional<CardPreviewFlags> m_preview;
    bool m_showsReasons = false;
    bool m_dark = true;
    bool m_animated = true;
    bool m_appeared = false;
    bool m_holdsFocus = false;
    CardInteraction m_interaction;
    CardLook m_look;
    std::optional<QString> m_revision;
    std::optional<double> m_glowAt;
    std::optional<DetailKey> m_detailKey;
    std::optional<ContentKey> m_contentKey;
    QElapsedTimer m_monotonic;
    // The whole card's fade and hover lift, and the revision glow: run by the cards' shared motion clock.
    CardMotion *m_fade = nullptr;
    CardMotion *m_scale = nullptr;
    CardMotion *m_glow = nullptr;
    // The countdown bar's fraction moves from m_barFrom to m_barTo over the second after each refresh,
    // sampled on the bars' shared clock while it moves.
    double m_barFrom = 0;
    double m_barTo = 0;
    QElapsedTimer m_fractionClock;
    QMetaObject::Connection m_barTick;
    // Where the countdown bar ended when it was last repainted.
    std::optional<int> m_barRight;
    // What the card itself was last painted from: the per-second refresh repaints only on a change.
    bool m_painted = false;
    CardStyleValues m_paintedValues;
    // The surface image and what it was made from; the card's picture while it is drawn as one.
    QImage m_surface;
    std::optional<CardSurface> m_surfaceKey;
    bool m_surfaceChecked = false; // the key was compared since anything it is made from last changed
    QPainterPath m_shape;
    QImage m_picture; // kept while it is not stale
    QImage m_composite; // the surface with the picture over it, while drawn as one at full opacity
    // The whole countdown capsule, drawn cut to the bar's length.
    QImage m_bar;
    std::optional<BarKey> m_barKey;
    bool m_pictureStale = true;
    bool m_asPicture = false;
    bool m_moving = false;

    QWidget *m_content = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_header = nullptr;
    CardIcon *m_icon = nullptr;
    StyledLabel *m_title = nullptr;
    SymbolButton *m_pin = nullptr;
    SymbolButton *m_close = nullptr;
    CapsuleButton *m_ack = nullptr;
    QWidget *m_detail = nullptr;
    QWidget *m_reasons = nullptr;
    QList<ChipButton *> m_chips;
    ChipButton *m_other = nullptr;
    ChipButton *m_skip = nullptr;
    QLineEdit *m_field = nullptr;
    QWidget *m_footer = nullptr;
    DismissHint *m_dismiss = nullptr;
    QHash<int, SymbolButton *> m_controls;
};
