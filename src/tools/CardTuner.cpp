/*
 * Builds the card tuner. On the left, a Backdrop paints the chosen background behind a scroll area
 * whose SampleColumn stacks one CardView per sample note, each under a clear SampleSlot that
 * reports the pointer. On the right sit a form generated from CardTunerTable::sections plus the
 * tuner's own preview options, and a bar to reset, revert and save. Every control edits a copy of
 * the style's values and hands it back through CardStyle::setV. Both vChanged and savedChanged run
 * styleChanged, which pushes the values into each control with its signals blocked, lays the
 * column out again and refreshes the status.
 */
#include "tools/CardTuner.h"

#include "core/IsoTime.h"
#include "notebook/CardFont.h"
#include "notebook/CardStyle.h"
#include "notebook/CardView.h"
#include "tools/CardTunerTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

// What lies behind the sample cards.
class CardTuner::Backdrop : public QWidget
{
public:
    // Keeps the tuner to read its backdrop choice at each paint; setBackdrop calls update to
    // repaint.
    explicit Backdrop(CardTuner *tuner, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_tuner(tuner)
    { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QString backdrop = m_tuner->backdrop();
        // Only "light" and "dark" are fixed greys; "wallpaper" and any other value reach the
        // picture branch, and since wallpaper() returns none here, they get the diagonal
        // orange-purple-blue gradient.
        if (backdrop == QLatin1String("light")) {
            p.fillRect(rect(), QColor::fromRgbF(0.93f, 0.93f, 0.93f));
        } else if (backdrop == QLatin1String("dark")) {
            p.fillRect(rect(), QColor::fromRgbF(0.11f, 0.11f, 0.11f));
        } else if (const auto picture = CardTuner::wallpaper()) {
            // Fills the area, aspect kept, centred, the overflow clipped.
            const QSize scaled = picture->size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            // Example: a 400×300 area and a 1600×900 picture scale to 533×300, so the box starts
            // at x = (400 − 533) / 2 = −66, y = 0, and 66 and 67 pixels fall off the left and
            // right.
            const QRect box(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
            p.drawPixmap(box, *picture);
        } else {
            QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
            gradient.setColorAt(0, QColor(255, 149, 0));
            gradient.setColorAt(0.5, QColor(175, 82, 222));
            gradient.setColorAt(1, QColor(0, 122, 255));
            p.fillRect(rect(), gradient);
        }
    }

private:
    CardTuner *m_tuner;
};

// A clear rectangle over one sample card, which itself takes no clicks, that follows the pointer.
class CardTuner::SampleSlot : public QWidget
{
public:
    // Hover makes Qt deliver enter and leave events; no system background keeps the slot unpainted
    // so the card under it shows through.
    SampleSlot(CardTuner *tuner, int index, QWidget *parent)
        : QWidget(parent)
        , m_tuner(tuner)
        , m_index(index)
    {
        setAttribute(Qt::WA_Hover);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void enterEvent(QEnterEvent *) override { m_tuner->setHovered(m_index); }
    void leaveEvent(QEvent *) override
    {
        // Clears only its own index, so a leave arriving after the next slot's enter does not wipe
        // that slot's hover.
        if (m_tuner->hovered() == m_index)
            m_tuner->setHovered(std::nullopt);
    }

private:
    CardTuner *m_tuner;
    int m_index;
};

// The sample cards stacked at the right, as the overlay stacks them at the right of the screen: each card's
// frame below the one before, `gap` apart, the card's shadow room around its frame.
class CardTuner::SampleColumn : public QWidget
{
public:
    static constexpr int pad = 28;

    SampleColumn(CardStyle &style, QWidget *parent)
        : QWidget(parent)
        , m_style(style)
    { }

    // Parents the card and slot to the column at the same list index. The card ignores the mouse
    // and focus so the slot over it takes the pointer, and its events pass through this column's
    // filter so layout requests are caught.
    void add(CardView *card, SampleSlot *slot)
    {
        card->setParent(this);
        slot->setParent(this);
        card->setAttribute(Qt::WA_TransparentForMouseEvents);
        card->setFocusPolicy(Qt::NoFocus);
        card->installEventFilter(this);
        m_cards << card;
        m_slots << slot;
    }

    // Right-aligns each card inside the pads: at 600 px wide with 360 px cards, left = max(28, 600
    // − 28 − 360) = 212. The max holds the card at the left pad whenever the column is narrower
    // than a card plus both pads, as before its minimum width is first set.
    void place()
    {
        const CardStyleValues v = m_style.v().sanitized();
        const int cardWidth = int(std::lround(v.width));
        const int gap = int(std::lround(v.gap));
        const int left = std::max(pad, width() - pad - cardWidth);
        int y = pad;
        for (int i = 0; i < m_cards.size(); ++i) {
            const int height = m_cards[i]->cardHeight(cardWidth);
            const QRect frame(left, y, cardWidth, height);
            // The card widget grows by its outset to leave room for its shadow, while the slot
            // covers only the frame, so hover starts at the card's visible edge.
            m_cards[i]->setGeometry(frame.marginsAdded(m_cards[i]->outset()));
            m_slots[i]->setGeometry(frame);
            m_slots[i]->raise();
            y += height + gap;
        }
        // Drops the gap after the last card and adds the bottom pad: cards 100 and 80 high with a
        // 10 px gap end at y = 28 + 110 + 90 = 228, so total = 228 − 10 + 28 = 246; with no cards
        // it is 56.
        const int total = y - (m_cards.isEmpty() ? 0 : gap) + pad;
        // Sets the minimums only when they change, so calls with unchanged sizes ask the scroll
        // area for no new layout.
        if (minimumHeight() != total || minimumWidth() != cardWidth + 2 * pad) {
            setMinimumHeight(total);
            setMinimumWidth(cardWidth + 2 * pad);
        }
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A card whose content changed height asks for a new layout.
        if (event->type() == QEvent::LayoutRequest && !m_placing) {
            // m_placing folds every layout request until the next event-loop turn into one place
            // call; the flag clears inside the timer before placing, so a request raised during
            // place schedules another.
            m_placing = true;
            QTimer::singleShot(0, this, [this] {
                m_placing = false;
                place();
            });
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    CardStyle &m_style;
    QList<CardView *> m_cards;
    QList<SampleSlot *> m_slots;
    bool m_placing = false;
};

QString CardTuner::typeface(const QString &design, const QString &fallback)
{
    // QFontInfo reports the family actually drawn for the design at 13 px and weight 400; an empty
    // answer falls back to the option's label.
    const QString family = QFontInfo(CardFont::make(13, 400, design)).family();
    return family.isEmpty() ? fallback : family;
}

// A null host is replaced by the tuner's own inert one, so the cards always have a host to call.
CardTuner::CardTuner(CardHost *host, CardStyle &style, QWidget *parent)
    : QWidget(parent)
    , m_host(host ? host : &m_inert)
    , m_style(style)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildPreview(), 1);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedWidth(1);
    row->addWidget(divider);

    auto *column = new QWidget(this);
    // The form column keeps a fixed 380 px; only the preview, with stretch factor 1, takes extra
    // width.
    column->setFixedWidth(380);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(buildForm(), 1);
    auto *rule = new QFrame(column);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    stack->addWidget(rule);
    stack->addWidget(buildExportBar());
    row->addWidget(column);

    connect(&m_style, &CardStyle::vChanged, this, &CardTuner::styleChanged);
    // Saving changes savedChanged without touching the live values, and the status and buttons
    // depend on both.
    connect(&m_style, &CardStyle::savedChanged, this, &CardTuner::styleChanged);
    // styleChanged needs m_column, every control in m_controls and the bar's widgets, so all three
    // builders must have run before this call.
    styleChanged();
}

std::optional<QPixmap> CardTuner::wallpaper()
{
    // Always none, so the wallpaper backdrop paints the gradient.
    return std::nullopt;
}

const QList<PadNote> &CardTuner::samples()
{
    // Built on the first call with that moment's time and kept for the rest of the program, so
    // every later tuner shows the same notes.
    static const QList<PadNote> notes = CardTunerTable::samples(IsoTime::now());
    return notes;
}

QWidget *CardTuner::buildPreview()
{
    m_preview = new Backdrop(this, this);
    // Narrow enough for the form and its Save bar to fit a small screen; the cards scroll sideways in it.
    m_preview->setMinimumWidth(240);
    auto *layout = new QVBoxLayout(m_preview);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(m_preview);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent; setWidget below reparents it into the scroll area.
    m_column = new SampleColumn(m_style, nullptr);
    const double now = IsoTime::now();
    const QList<PadNote> &notes = samples();
    for (int i = 0; i < notes.size(); ++i) {
        // All cards share one `now`; only the first takes the keys, and only while hints are on.
        auto *card = new CardView(notes[i], *m_host, now, i == 0 && m_hints, nullptr, &m_style);
        card->setPreview(CardPreviewFlags { false });
        card->setShowsReasons(notes[i].vote == false);
        m_cards << card;
        auto *area = new SampleSlot(this, i, nullptr);
        m_hoverAreas << area;
        m_column->add(card, area);
    }
    scroll->setWidget(m_column);
    // The scroll area paints its widget unless told not to; the backdrop shows through.
    m_column->setAutoFillBackground(false);
    layout->addWidget(scroll);
    return m_preview;
}

QWidget *CardTuner::buildForm()
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    auto addGroup = [&](const QString &title) {
        auto *group = new QGroupBox(title, content);
        auto *form = new QFormLayout(group);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        column->addWidget(group);
        return form;
    };

    // The tuner's own view state.
    QFormLayout *preview = addGroup(QStringLiteral("Preview"));
    m_backdropPicker = new QComboBox;
    // Each pair is stored value, then shown label; the item data carries the value setBackdrop
    // expects.
    for (const auto &[value, label] :
        { std::pair { "wallpaper", "Wallpaper" }, std::pair { "light", "Light" }, std::pair { "dark", "Dark" } })
        m_backdropPicker->addItem(QString::fromUtf8(label), QString::fromUtf8(value));
    // activated fires only on a user's choice, so setBackdrop's own setCurrentIndex does not loop
    // back here.
    connect(m_backdropPicker, &QComboBox::activated, this,
        [this](int index) { setBackdrop(m_backdropPicker->itemData(index).toString()); });
    preview->addRow(QStringLiteral("Behind the cards"), m_backdropPicker);
    m_controls.insert(QStringLiteral("Behind the cards"), m_backdropPicker);
    m_hintsToggle = new QCheckBox(QStringLiteral("First card takes the keys (Ctrl+Return, Ctrl+Escape)"));
    m_hintsToggle->setChecked(m_hints);
    connect(m_hintsToggle, &QCheckBox::toggled, this, &CardTuner::setHints);
    preview->addRow(m_hintsToggle);
    // The preview controls join m_controls under their titles so control() finds them too, but
    // styleChanged walks only the table's sections and leaves them alone.
    m_controls.insert(m_hintsToggle->text(), m_hintsToggle);

    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const TunerSection &section : CardTunerTable::sections()) {
        QFormLayout *form = addGroup(section.title);
        for (const TunerControl &control : section.controls) {
            switch (control.kind) {
            case TunerControl::Kind::slider: {
                auto *line = new QWidget;
                auto *row = new QHBoxLayout(line);
                row->setContentsMargins(0, 0, 0, 0);
                row->setSpacing(10);
                auto *slider = new QSlider(Qt::Horizontal, line);
                // The slider counts whole steps from min: Width 300–560 by 4 gives steps() = 65
                // and a page step of 6.
                slider->setRange(0, control.steps());
                slider->setSingleStep(1);
                slider->setPageStep(std::max(1, control.steps() / 10));
                auto *value = new QLabel(line);
                value->setFont(digits);
                value->setFixedWidth(44);
                value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                QPalette tone = value->palette();
                QColor muted = tone.color(QPalette::WindowText);
                muted.setAlphaF(0.6f);
                tone.setColor(QPalette::WindowText, muted);
                value->setPalette(tone);
                row->addWidget(slider, 1);
                row->addWidget(value);
                connect(slider, &QSlider::valueChanged, this, [this, control](int step) {
                    CardStyleValues v = m_style.v();
                    const double picked = control.valueAt(step);
                    // A value off the grid stays until the slider really moves to another step.
                    if (control.stepOf(v.*control.number) == step)
                        return;
                    // Example: a stored width of 302 rounds to step 1, so a valueChanged for step
                    // 1 keeps 302, while a move to step 2 stores valueAt(2) = 308.
                    v.*control.number = picked;
                    m_style.setV(v);
                });
                form->addRow(control.title, line);
                m_controls.insert(control.title, slider);
                m_values.insert(control.title, value);
                break;
            }
            case TunerControl::Kind::choice: {
                auto *picker = new QComboBox;
                // Only the Typeface picker shows the family this machine resolves for each design;
                // every item's data stays the stored value.
                for (const auto &[value, label] : control.options)
                    picker->addItem(
                        control.text == &CardStyleValues::fontDesign ? typeface(value, label) : label, value);
                connect(picker, &QComboBox::activated, this, [this, control, picker](int index) {
                    CardStyleValues v = m_style.v();
                    v.*control.text = picker->itemData(index).toString();
                    m_style.setV(v);
                });
                form->addRow(control.title, picker);
                m_controls.insert(control.title, picker);
                break;
            }
            case TunerControl::Kind::toggle: {
                auto *box = new QCheckBox(control.title);
                connect(box, &QCheckBox::toggled, this, [this, control](bool on) {
                    CardStyleValues v = m_style.v();
                    v.*control.flag = on;
                    m_style.setV(v);
                });
                form->addRow(box);
                m_controls.insert(control.title, box);
                break;
            }
            }
        }
    }
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QWidget *CardTuner::buildExportBar()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 12, 12, 12);
    auto *reset = new QPushButton(QStringLiteral("Reset to Defaults"), bar);
    connect(reset, &QPushButton::clicked, this, &CardTuner::resetToDefaults);
    row->addWidget(reset);
    row->addStretch(1);
    m_status = new QLabel(bar);
    QPalette tone = m_status->palette();
    QColor muted = tone.color(QPalette::WindowText);
    muted.setAlphaF(0.6f);
    tone.setColor(QPalette::WindowText, muted);
    m_status->setPalette(tone);
    row->addWidget(m_status);
    m_revert = new QPushButton(QStringLiteral("Revert"), bar);
    connect(m_revert, &QPushButton::clicked, this, &CardTuner::revert);
    row->addWidget(m_revert);
    m_save = new QPushButton(QStringLiteral("Save"), bar);
    // Save is the default button and answers Ctrl+S; showStatus disables it while nothing differs
    // from the saved style.
    m_save->setDefault(true);
    m_save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(m_save, &QPushButton::clicked, this, &CardTuner::save);
    row->addWidget(m_save);
    return bar;
}

QWidget *CardTuner::control(const QString &title) const
{
    return m_controls.value(title);
}

QLabel *CardTuner::valueLabel(const QString &title) const
{
    return m_values.value(title);
}

void CardTuner::setBackdrop(const QString &backdrop)
{
    if (m_backdrop == backdrop)
        return;
    m_backdrop = backdrop;
    // An unknown backdrop finds no item (-1) and clears the picker, though the value is still kept
    // and painted by the fallback branch.
    const int index = m_backdropPicker->findData(backdrop);
    const QSignalBlocker quiet(m_backdropPicker);
    m_backdropPicker->setCurrentIndex(index);
    m_preview->update();
}

void CardTuner::setHints(bool hints)
{
    if (m_hints == hints)
        return;
    m_hints = hints;
    const QSignalBlocker quiet(m_hintsToggle);
    m_hintsToggle->setChecked(hints);
    // The hint flag is an argument of present, so the cards are presented again to take the new
    // value.
    presentCards();
}

void CardTuner::setHovered(std::optional<int> index)
{
    if (m_hovered == index)
        return;
    // An empty index compares unequal to every i, so clearing the hover turns every card's preview
    // flag off.
    m_hovered = index;
    for (int i = 0; i < m_cards.size(); ++i)
        m_cards[i]->setPreview(CardPreviewFlags { m_hovered == i });
}

void CardTuner::presentCards()
{
    const double now = IsoTime::now();
    for (int i = 0; i < m_cards.size(); ++i)
        m_cards[i]->present(m_cards[i]->note(), now, i == 0 && m_hints);
}

void CardTuner::resetToDefaults()
{
    // Only the live values change; the saved style stays until Save, so Revert can undo a reset.
    m_style.setV(CardStyleValues());
}

void CardTuner::revert()
{
    m_style.setV(m_style.saved());
}

void CardTuner::save()
{
    m_style.save();
    // With the default 2000 ms, saves at 0 and 1.5 s both show Saved, and the first timer hides it
    // at 2 s.
    setSavedNote(true);
    // Every save hides its own note; a later save does not cancel an earlier one.
    QTimer::singleShot(m_savedNoteMs, this, [this] { setSavedNote(false); });
}

void CardTuner::setSavedNote(bool on)
{
    m_savedNote = on;
    showStatus();
}

void CardTuner::showStatus()
{
    m_status->setText(CardTunerTable::status(m_savedNote, m_style.v(), m_style.saved()));
    const bool changed = m_style.v() != m_style.saved();
    // Revert and Save are enabled only while the live values differ from the saved ones.
    m_revert->setEnabled(changed);
    m_save->setEnabled(changed);
}

void CardTuner::styleChanged()
{
    const CardStyleValues &v = m_style.v();
    for (const TunerSection &section : CardTunerTable::sections()) {
        for (const TunerControl &control : section.controls) {
            QWidget *widget = m_controls.value(control.title);
            // Each control is updated with its signals blocked so writing the value does not go
            // back through setV; the cast relies on buildForm having made a widget of the
            // control's kind under that title.
            const QSignalBlocker quiet(widget);
            switch (control.kind) {
            case TunerControl::Kind::slider: {
                const double value = v.*control.number;
                // An off-grid value shows on its nearest step while the label shows the exact
                // value.
                static_cast<QSlider *>(widget)->setValue(control.stepOf(value));
                m_values.value(control.title)
                    ->setText(CardTunerTable::valueText(value, control.step, control.percent, control.unit));
                break;
            }
            case TunerControl::Kind::choice: {
                auto *picker = static_cast<QComboBox *>(widget);
                // A value no option names shows no selection.
                picker->setCurrentIndex(picker->findData(v.*control.text));
                break;
            }
            case TunerControl::Kind::toggle:
                static_cast<QCheckBox *>(widget)->setChecked(v.*control.flag);
                break;
            }
        }
    }
    // Width and gap may have changed, so the cards are placed again.
    m_column->place();
    showStatus();
}

QWidget *CardTuner::preview() const
{
    return m_preview;
}
