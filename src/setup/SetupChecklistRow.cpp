/*
 * Builds one checklist row from a SetupRow: a symbol tile, a title with an Optional badge for rows
 * not required, a subtitle, and a trailing group of spinner, buttons and status mark. Static
 * helpers decide the content: actions maps the row's two fixes to buttons (pretended ticks for
 * simulated rows), while subtitle and showsError choose the line under the title. The widgets are
 * built once from the row copy, and clicks go to SetupView::perform through a guarded pointer.
 */
#include "setup/SetupChecklistRow.h"

#include "setup/SetupButton.h"
#include "setup/SetupChecks.h"
#include "setup/SetupSpinner.h"
#include "setup/SetupSymbols.h"
#include "setup/SetupView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The step's symbol on a soft rounded square.
class Tile : public QWidget
{
public:
    Tile(const QString &symbol, bool ok, QWidget *parent)
        : QWidget(parent)
        , m_symbol(symbol)
        , m_ok(ok)
    {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath square;
        square.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(square, QColor::fromRgbF(1, 1, 1, 0.08f));
        // The 18-point symbol is centred in the 40-point tile, and a step that is already ok draws
        // it dimmer.
        SetupSymbols::draw(p, m_symbol, QRectF(11, 11, 18, 18), QColor::fromRgbF(1, 1, 1, m_ok ? 0.5f : 0.85f));
    }

private:
    QString m_symbol;
    bool m_ok;
};

// "Optional" on a small capsule.
class Badge : public QLabel
{
public:
    explicit Badge(QWidget *parent)
        : QLabel(QStringLiteral("Optional"), parent)
    {
        setFont(SetupView::pixelFont(11, QFont::Medium));
        setContentsMargins(6, 1, 6, 1);
        setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 140);"));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(1, 1, 1, 0.08f));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        // QLabel's own paint opens a painter on this widget, so this painter must end first; the
        // capsule then sits under the text.
        p.end();
        QLabel::paintEvent(event);
    }
};

class StatusMark : public QWidget
{
public:
    StatusMark(bool ok, QWidget *parent)
        : QWidget(parent)
        , m_ok(ok)
    {
        // The 20-point mark sits in a 22-point box with one point of margin on each side.
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRectF box(1, 1, 20, 20);
        if (m_ok)
            SetupSymbols::drawCheckCircle(p, box);
        else
            SetupSymbols::drawExclamationCircle(p, box);
    }

private:
    bool m_ok;
};

}

SetupChecklistRow::SetupChecklistRow(const SetupRow &row, SetupView *view, QWidget *parent)
    : QWidget(parent)
    , m_row(row)
    , m_step(SetupStep::of(row.id))
    , m_view(view)
{
    setObjectName(QStringLiteral("row-") + row.id);
    auto *layout = new QHBoxLayout(this);
    // The right margin gives back the buttons' glow room, so the visible capsules end 16 from the
    // edge, matching where the tile starts.
    layout->setContentsMargins(16, 14, 16 - SetupButton::glowRoom, 14);
    layout->setSpacing(14);
    layout->addWidget(tile(), 0, Qt::AlignVCenter);

    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto *title = new QLabel(m_step.title, this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(SetupView::pixelFont(15, QFont::DemiBold));
    title->setTextFormat(Qt::PlainText);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titleLine->addWidget(title);
    if (!row.required) {
        auto *badge = new Badge(this);
        badge->setObjectName(QStringLiteral("optional"));
        titleLine->addWidget(badge, 0, Qt::AlignVCenter);
    }
    titleLine->addStretch(1);
    text->addLayout(titleLine);
    // Without a view, the subtitle is built from an empty waiting map.
    const SetupChecks *checks = view ? view->checks() : nullptr;
    auto *subtitle
        = new QLabel(SetupChecklistRow::subtitle(row, checks ? checks->waiting() : QMap<QString, QString>()), this);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setFont(SetupView::pixelFont(13));
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setWordWrap(true);
    subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A failed fix reads as a failure, not as one more hint.
    subtitle->setStyleSheet(showsError(row) ? QStringLiteral("color: rgb(255, 140, 130);")
                                            : QStringLiteral("color: rgba(235, 235, 245, 153);"));
    text->addWidget(subtitle);
    layout->addLayout(text, 1);
    layout->addSpacing(8);
    // Which buttons appear depends on whether the app is simulating, read from SetupChecks once at
    // build time.
    layout->addWidget(
        trailing(actions(row, SetupChecks::simulating(), SetupChecks::simulatedIDs())), 0, Qt::AlignVCenter);
}

QWidget *SetupChecklistRow::tile()
{
    return new Tile(m_step.symbol, m_row.state == SetupRow::State::ok, this);
}

QWidget *SetupChecklistRow::trailing(const Actions &actions)
{
    auto *group = new QWidget(this);
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    // The buttons' glow room stands in for part of the gaps.
    layout->setSpacing(10 - SetupButton::glowRoom);
    const bool checking = m_row.state == SetupRow::State::checking;
    if (checking)
        layout->addWidget(new SetupSpinner(SetupSpinner::Size::small, group));

    auto *buttons = new QHBoxLayout;
    // With 8 − 2 × 4 = 0, the glow margins of two buttons touch and together form the 8-point gap
    // between their capsules.
    buttons->setSpacing(8 - 2 * SetupButton::glowRoom);
    auto button = [&](const Action &action, SetupButton::Kind kind, const QString &name) {
        auto *b = new SetupButton(action.title, kind, true, group);
        b->setObjectName(name);
        b->setLeaves(action.leaves);
        const bool copies = action.kind == Action::Kind::copy;
        if (copies) {
            // As wide as the wider of its two titles, so saying that it copied moves nothing.
            const int plain = b->sizeHint().width();
            b->setText(SetupView::copiedTitle);
            b->setMinimumWidth(std::max(plain, b->sizeHint().width()));
            b->setText(m_view && m_view->showsCopied(m_row.id, action.alt) ? SetupView::copiedTitle : action.title);
        }
        // The handler keeps its own copy of the row and guarded pointers. If the view is gone the
        // click does nothing, and the connection ends with the group.
        const SetupRow row = m_row;
        const QPointer<SetupView> view = m_view;
        const QPointer<SetupButton> button = b;
        connect(b, &QAbstractButton::clicked, group, [view, row, action, button, copies] {
            if (!view)
                return;
            view->perform(row, action);
            // The view turns it back when the moment is over.
            if (copies && button)
                button->setText(SetupView::copiedTitle);
        });
        buttons->addWidget(b);
        return b;
    };
    if (actions.secondary)
        button(*actions.secondary, SetupButton::Kind::secondary, QStringLiteral("secondary"));
    if (actions.primary) {
        // A row that is already ok keeps its primary button but shows it as secondary, without the
        // glow.
        const auto kind
            = m_row.state == SetupRow::State::ok ? SetupButton::Kind::secondary : SetupButton::Kind::primary;
        // While the row is checking, the primary button is disabled so it can't be pressed again
        // mid-check.
        button(*actions.primary, kind, QStringLiteral("primary"))->setEnabled(!checking);
    }
    layout->addLayout(buttons);

    // Warn rows get the exclamation mark only when no primary button already asks for action.
    if (m_row.state == SetupRow::State::ok) {
        auto *mark = new StatusMark(true, group);
        mark->setObjectName(QStringLiteral("ok-mark"));
        layout->addWidget(mark);
    } else if (m_row.state == SetupRow::State::warn && !actions.primary) {
        auto *mark = new StatusMark(false, group);
        mark->setObjectName(QStringLiteral("warn-mark"));
        layout->addWidget(mark);
    }
    return group;
}
std::optional<SetupChecklistRow::Action> SetupChecklistRow::action(const SetupRow::Fix &fix, bool alt)
{
    using Kind = SetupRow::Fix::Kind;
    switch (fix.kind) {
    case Kind::run:
        // The copy button carries the command as its text and the open button carries the URL; fix
        // and folder buttons carry none.
        return Action { fix.title, false, Action::Kind::fix, alt, {} };
    case Kind::open:
        // Only links starting with "http" (https included) count as going to the web and show the
        // arrow.
        return Action { fix.title, fix.url.startsWith(u"http"), Action::Kind::open, alt, fix.url };
    case Kind::copy:
        return Action { fix.title, false, Action::Kind::copy, alt, fix.command };
    case Kind::chooseFolder:
        return Action { fix.title, false, Action::Kind::chooseFolder, alt, {} };
    case Kind::none:
        break;
    }
    return std::nullopt;
}

SetupChecklistRow::Actions SetupChecklistRow::actions(
    const SetupRow &row, bool simulating, const QSet<QString> &simulatedIDs)
{
    using Kind = SetupRow::Fix::Kind;
    // Simulated rows never act: run, copy and open fixes become ticks, while the folder chooser
    // stays real.
    if (simulating && simulatedIDs.contains(row.id)) {
        if (row.state == SetupRow::State::ok)
            return {};
        auto pretend = [](const SetupRow::Fix &fix, bool alt) -> std::optional<Action> {
            switch (fix.kind) {
            case Kind::run:
            case Kind::copy:
                return Action { fix.title, false, Action::Kind::tick, alt, {} };
            case Kind::open:
                return Action { fix.title, fix.url.startsWith(u"http"), Action::Kind::tick, alt, {} };
            case Kind::chooseFolder:
                return Action { fix.title, false, Action::Kind::chooseFolder, alt, {} };
            case Kind::none:
                break;
            }
            return std::nullopt;
        };
        Actions result;
        result.primary = pretend(row.fix, false);
        // A simulated row that isn't ok always gets a button to tick it off, labelled "Done" when
        // its fix has none.
        if (!result.primary)
            result.primary = Action { QStringLiteral("Done"), false, Action::Kind::tick, false, {} };
        result.secondary = pretend(row.alt, true);
        return result;
    }
    Actions result { action(row.fix, false), action(row.alt, true) };
    // Without a main fix the alternative moves up to primary, so a row never shows only a
    // secondary button.
    if (!result.primary) {
        result.primary = result.secondary;
        result.secondary.reset();
    }
    return result;
}

bool SetupChecklistRow::showsError(const SetupRow &row)
{
    // Only missing and warn rows show an error; ok and checking rows keep their own text even when
    // an error is stored.
    return !row.error.isEmpty() && (row.state == SetupRow::State::missing || row.state == SetupRow::State::warn);
}

QString SetupChecklistRow::subtitle(const SetupRow &row, const QMap<QString, QString> &waiting)
{
    switch (row.state) {
    case SetupRow::State::ok:
        return row.detail;
    case SetupRow::State::checking:
        // A fix in flight can put its own waiting text here; otherwise the generic text appears.
        return waiting.value(row.id, QStringLiteral("Checking…"));
    case SetupRow::State::missing:
    case SetupRow::State::warn:
        break;
    }
    if (showsError(row))
        return row.error;
    // Row help wins over the step's generic reason. Example: a missing row with no error and empty
    // help reads the step's why.
    return row.help.isEmpty() ? SetupStep::of(row.id).why : row.help;
}
