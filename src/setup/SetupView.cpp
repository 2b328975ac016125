/*
 * Builds the setup window: the wisp mark, the title and a simulation caption above a stacked page,
 * then a Done button that always emits closeRequested. The stacked page shows a spinner while
 * every row is still being checked; otherwise it shows a card of SetupChecklistRow widgets.
 * refresh rebuilds that card from SetupChecks::rows whenever rowsChanged or waitingChanged fires,
 * then grows the view if the rows need more height. Row buttons come back through perform, which
 * calls SetupChecks (fix, simulateDone, setProject) or the injected Services (opener, clipboard,
 * chooseFolder, later). picture renders the same view off screen into an image.
 */
#include "setup/SetupView.h"

#include "core/Log.h"
#include "platform/Desktop.h"
#include "setup/QuarnApp.h"
#include "setup/SetupButton.h"
#include "setup/SetupChecks.h"
#include "setup/SetupSpinner.h"
#include "setup/SetupStep.h"
#include "setup/SetupWisp.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

// The heading text; it is static, so picture and the constructor show the same words.
const QString SetupView::title = QStringLiteral("Bring your agent into Quarn");

namespace {

// The card behind the listed steps: a faint rounded panel with a thin edge and dividers between rows.
class ChecklistCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Paints a faint fill, a divider line above each direct child row, and the outline stroked
    // last so it lies on top of the dividers.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.03f));
        const QList<QWidget *> rows = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (const QWidget *row : rows) {
            // The first row sits at y 0, so it gets no divider above it. Each divider starts at x
            // 70 and stops 16 px short of the right edge.
            if (row->y() > 1)
                p.fillRect(QRectF(70, row->y() - 1, width() - 70 - 16, 1), QColor::fromRgbF(1, 1, 1, 0.1f));
        }
        p.strokePath(shape, QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
    }
};

// Returns nullopt when the user cancels or selects nothing, so perform leaves the project as it
// is.
std::optional<QString> chooseFolderWithDialog(QWidget *parent)
{
    QFileDialog dialog(parent,
        QStringLiteral("The folder the call agent starts in: the one all your company's "
                       "projects live in."),
        QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // The desktop's own dialog may ignore the accept button's label.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Use This Folder"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

}

// The size is set in pixels, not points, so the text keeps the same size relative to the fixed 600
// px width.
QFont SetupView::pixelFont(int size, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

SetupView::SetupView(SetupChecks *checks, Services services, QWidget *parent)
    : QWidget(parent)
    , m_checks(checks)
    , m_services(std::move(services))
{
    // The default timer uses the view as its context, so a task still waiting is dropped if the
    // view is destroyed first. Tests can pass their own later and chooseFolder instead.
    if (!m_services.later) {
        m_services.later
            = [this](int ms, std::function<void()> task) { QTimer::singleShot(ms, this, std::move(task)); };
    }
    if (!m_services.chooseFolder)
        m_services.chooseFolder = chooseFolderWithDialog;

    // The width is fixed at 600; the height starts at minimumHeight, and only refresh raises it.
    setFixedSize(600, minimumHeight);
    setAutoFillBackground(false);
    // paintEvent fills its whole rectangle with an opaque colour, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette dark = palette();
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    setPalette(dark);

    auto *column = new QVBoxLayout(this);
    // The bottom margin is 16 less SetupButton::glowRoom.
    column->setContentsMargins(24, 12, 24, 16 - SetupButton::glowRoom);
    column->setSpacing(0);

    m_wisp = new SetupWisp(this);
    // The wisp is given the same opaque colour that paintEvent fills the view with.
    m_wisp->setBackground(background());
    column->addWidget(m_wisp, 0, Qt::AlignHCenter);

    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("title"));
    heading->setFont(pixelFont(28, QFont::Bold));
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    column->addSpacing(4);

    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("caption"));
    m_caption->setFont(pixelFont(12));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setAlignment(Qt::AlignHCenter);
    m_caption->setWordWrap(true);
    m_caption->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(255, 159, 10).name()));
    // The caption shows only while simulating. Both calls read the setting cached on first use, so
    // the text matches the rows SetupChecks::simulate replaces.
    m_caption->setVisible(SetupChecks::simulating());
    m_caption->setText(caption(SetupChecks::simulateSetting(), SetupChecks::simulatedIDs()));
    column->addWidget(m_caption);
    column->addSpacing(22);

    // Either the first check's spinner or the checklist card.
    auto *pages = new QWidget(this);
    // Page 0 is the spinner and page 1 is the card; refresh switches between them with firstCheck.
    m_pages = new QStackedLayout(pages);
    auto *checking = new QWidget(pages);
    checking->setObjectName(QStringLiteral("checking"));
    auto *checkingColumn = new QVBoxLayout(checking);
    checkingColumn->setContentsMargins(0, 0, 0, 0);
    checkingColumn->setSpacing(0);
    checkingColumn->addStretch(1);
    checkingColumn->addWidget(new SetupSpinner(SetupSpinner::Size::large, checking), 0, Qt::AlignHCenter);
    checkingColumn->addSpacing(12);
    auto *checkingLabel = new QLabel(QStringLiteral("Checking this computer…"), checking);
    checkingLabel->setFont(pixelFont(13, QFont::DemiBold));
    checkingLabel->setAlignment(Qt::AlignHCenter);
    checkingColumn->addWidget(checkingLabel);
    checkingColumn->addStretch(1);
    m_pages->addWidget(checking);

    auto *list = new QWidget(pages);
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    m_card = new ChecklistCard(list);
    m_card->setObjectName(QStringLiteral("card"));
    m_cardRows = new QVBoxLayout(m_card);
    m_cardRows->setContentsMargins(0, 0, 0, 0);
    m_cardRows->setSpacing(0);
    listColumn->addWidget(m_card);
    // The stretch keeps the card at the top when the view is taller than its rows.
    listColumn->addStretch(1);
    listColumn->addSpacing(12);
    m_pages->addWidget(list);
    column->addWidget(pages, 1);

    auto *doneRow = new QHBoxLayout;
    doneRow->addStretch(1);
    // The button starts as primary; the refresh at the end of the constructor sets its real look
    // from ready.
    m_done = new SetupButton(QStringLiteral("Done"), SetupButton::Kind::primary, false, this);
    m_done->setObjectName(QStringLiteral("done"));
    connect(m_done, &QAbstractButton::clicked, this, &SetupView::closeRequested);
    doneRow->addWidget(m_done);
    column->addLayout(doneRow);

    // Without a SetupChecks object, refresh sees no rows. firstCheck of an empty list is true, so
    // the view stays on the spinner page.
    if (m_checks) {
        // The refresh comes first, so the list is current before the automatic Quarn permission
        // request is scheduled.
        connect(m_checks, &SetupChecks::rowsChanged, this, [this] {
            refresh();
            askQuarnIfDue();
        });
        connect(m_checks, &SetupChecks::waitingChanged, this, &SetupView::refresh);
    }
    refresh();
}

SetupView::~SetupView() = default;

// cli, claude and wiki are always listed; voice only under the rule below; model, project and any
// other id are never listed. The rows keep their order from the input list.
QList<SetupRow> SetupView::stepRows(const QList<SetupRow> &rows, const std::optional<QString> &step)
{
    QList<SetupRow> steps;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(steps), [&step](const SetupRow &row) {
        if (row.id == u"voice") {
            // Push to talk is optional: listed when it lacks something, or when the user came for it.
            return step == row.id || row.state == SetupRow::State::warn || row.state == SetupRow::State::missing;
        }
        return row.id == u"cli" || row.id == u"claude" || row.id == u"wiki";
    });
    return steps;
}

void SetupView::setStep(const std::optional<QString> &step)
{
    // Setting the same step again skips the rebuild.
    if (m_step == step)
        return;
    m_step = step;
    refresh();
}

bool SetupView::firstCheck(const QList<SetupRow> &rows)
{
    // all_of is true for an empty list, so no rows at all counts as a first check.
    return std::all_of(
        rows.begin(), rows.end(), [](const SetupRow &row) { return row.state == SetupRow::State::checking; });
}

bool SetupView::ready(const QList<SetupRow> &rows)
{
    // Only a required row that is missing blocks: warn, checking and optional rows do not, and an
    // empty list is ready.
    return std::none_of(rows.begin(), rows.end(),
        [](const SetupRow &row) { return row.required && row.state == SetupRow::State::missing; });
}

// For example, the setting "claude,model" gives the ids sorted as claude, model, and the caption
// "Simulation: Install Claude Code, Transcript Model is pretend; the rest is real". "project" has
// no title in SetupStep, so it appears under its id.
QString SetupView::caption(const QString &setting, const QSet<QString> &simulatedIDs)
{
    if (setting == u"1")
        return QStringLiteral("Simulation: buttons tick steps off and change nothing in Quarn or on this computer");
    QStringList ids(simulatedIDs.begin(), simulatedIDs.end());
    std::sort(ids.begin(), ids.end());
    QStringList names;
    for (const QString &id : std::as_const(ids)) {
        // The model is no listed step, so it has no step title of its own.
        names << (id == u"model" ? QStringLiteral("Transcript Model") : SetupStep::of(id).title);
    }
    return QStringLiteral("Simulation: ") + names.join(QStringLiteral(", "))
        + QStringLiteral(" is pretend; the rest is real");
}

std::optional<SetupRow> SetupView::quarnAuthDue(const QList<SetupRow> &rows)
{
    const SetupRow *cli = findRow(rows, QStringLiteral("cli"));
    // All three conditions must hold: the cli row must be missing, and its primary button must run
    // "auth". The simulated cli row meets all three too.
    if (!cli || cli->fix.kind != SetupRow::Fix::Kind::run || cli->fix.id != u"auth"
        || cli->state != SetupRow::State::missing)
        return std::nullopt;
    return *cli;
}

void SetupView::askQuarnIfDue()
{
    // m_askedQuarn is never cleared, so each view makes this request at most once, even if the cli
    // row returns to needing permission.
    if (m_askedQuarn || !m_checks)
        return;
    const auto row = quarnAuthDue(m_checks->rows());
    if (!row)
        return;
    m_askedQuarn = true;
    // The QPointer lets the task skip fix if the SetupChecks object is gone after 800 ms. The row
    // is copied into the task, so later changes to the rows do not affect it.
    const QPointer<SetupChecks> checks = m_checks;
    m_services.later(800, [checks, row = *row] {
        if (checks)
            checks->fix(row, false);
    });
}

void SetupView::perform(const SetupRow &row, const SetupChecklistRow::Action &action)
{
    using Kind = SetupChecklistRow::Action::Kind;
    // Every action except the ones routed to injected services does nothing when there is no
    // SetupChecks object.
    switch (action.kind) {
    case Kind::fix:
        if (m_checks)
            m_checks->fix(row, action.alt);
        break;
    case Kind::tick:
        if (m_checks)
            m_checks->simulateDone({ row.id });
        break;
    case Kind::open:
        if (m_services.opener) {
            if (action.text.startsWith(u"quarn://"))
                QuarnApp::open(action.text, *m_services.opener);
            else
                m_services.opener->openWebLink(QUrl(action.text, QUrl::StrictMode));
        }
        break;
    case Kind::copy: {
        if (m_services.clipboard)
            m_services.clipboard->setText(action.text);
        // The pair records which button was used: the primary one when alt is false.
        m_copied = std::pair(row.id, action.alt);
        // Each copy numbers its timer, and only the newest clears the mark. For example, after two
        // copies within copiedMs, the first timer sees m_copies = 2, not 1, and returns, so the
        // mark lasts copiedMs after the second copy.
        const int copy = ++m_copies;
        const QPointer<SetupView> self = this;
        m_services.later(copiedMs, [self, copy] {
            if (!self || self->m_copies != copy)
                return;
            self->m_copied.reset();
            self->refresh();
        });
        break;
    }
    case Kind::chooseFolder:
        // A cancelled dialog returns nullopt and changes nothing. When there is no SetupChecks
        // object, the chosen folder is dropped.
        if (const auto folder = m_services.chooseFolder(this); folder && m_checks)
            m_checks->setProject(*folder);
        break;
    }
}

bool SetupView::showsCopied(const QString &rowId, bool alt) const
{
    // The mark is true only for the exact row and button that made the last copy, until its timer
    // clears it.
    return m_copied && m_copied->first == rowId && m_copied->second == alt;
}

void SetupView::refresh()
{
    const QList<SetupRow> rows = m_checks ? m_checks->rows() : QList<SetupRow>();
    // Done stays clickable either way; ready only switches its look between primary and secondary.
    m_done->setKind(ready(rows) ? SetupButton::Kind::primary : SetupButton::Kind::secondary);
    const bool first = firstCheck(rows);
    m_pages->setCurrentIndex(first ? 0 : 1);
    // During the first check, the card is not rebuilt, because the spinner page hides it.
    if (first)
        return;
    // Each refresh deletes every row widget and builds new ones, so a row widget keeps no state
    // from one refresh to the next.
    while (QLayoutItem *item = m_cardRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const SetupRow &row : stepRows(rows, m_step)) {
        // Each row widget is given this view, which it uses for perform and showsCopied; its
        // parent is the card.
        auto *widget = new SetupChecklistRow(row, this, m_card);
        m_cardRows->addWidget(widget);
        // At once, not on the next turn, so that the height below counts it.
        widget->show();
    }
    // With no listed rows, the card is hidden, so no empty outline is drawn.
    m_card->setVisible(m_cardRows->count() > 0);
    // Taller than the usual size when the listed rows need it: a row's text is never cut off. Until the next turn of
    // the event loop, the layouts between the card and the view still hold the heights of the rows before.
    for (QWidget *widget = m_card; widget && widget != this; widget = widget->parentWidget()) {
        widget->layout()->invalidate();
        widget->updateGeometry();
    }
    QLayout *column = layout();
    column->invalidate();
    // Word-wrapped labels make the height depend on the width, so it is measured at the view's
    // fixed width when the layout supports that.
    const int needed
        = column->hasHeightForWidth() ? column->totalHeightForWidth(width()) : column->totalSizeHint().height();
    // The view never shrinks below minimumHeight. It grows only when the rows need more height,
    // and shrinks back when they need less.
    setFixedHeight(std::max(minimumHeight, needed));
}

void SetupView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // Only the damaged area is filled; the opaque fill replaces the background that
    // WA_OpaquePaintEvent tells Qt not to clear.
    p.fillRect(event->rect(), background());
}

QColor SetupView::background()
{
    // The window's dark glass, a tinted fill under black at 0.45, as one opaque colour: a single solid fill
    // per repaint is what keeps the floating mark cheap.
    const QColor glass(44, 40, 54);
    // Black at 0.45 over the glass leaves 55% of each channel, so (44, 40, 54) becomes about (24,
    // 22, 30).
    return QColor::fromRgbF(glass.redF() * 0.55f, glass.greenF() * 0.55f, glass.blueF() * 0.55f);
}

void SetupView::mousePressEvent(QMouseEvent *event)
{
    // The window moves by dragging its background.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The window system is asked to move the window first. If it refuses, the press records the
    // offset from the frame's corner, and mouseMoveEvent moves the window by hand.
    QWindow *handle = window()->windowHandle();
    if (handle && handle->startSystemMove())
        return;
    m_dragFrom = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void SetupView::mouseMoveEvent(QMouseEvent *event)
{
    // m_dragFrom is set only when startSystemMove failed, so a move that the system handles does
    // not also move the window here.
    if (m_dragFrom && (event->buttons() & Qt::LeftButton))
        window()->move(event->globalPosition().toPoint() - *m_dragFrom);
}

void SetupView::mouseReleaseEvent(QMouseEvent *)
{
    // Clearing the offset ends a manual drag, so a later move without a press does nothing.
    m_dragFrom.reset();
}

QImage SetupView::picture(SetupChecks *checks, qreal devicePixelRatio)
{
    // The Services are empty here, so the constructor fills in the default later and chooseFolder,
    // while opener and clipboard stay unset.
    SetupView view(checks, {});
    // A fixed clock draws the wisp at the same moment every time, so repeated pictures match.
    view.m_wisp->setClock([] { return 978307200.0; });
    // The view is rendered without ever appearing on screen, so its layout is activated by hand
    // before it is measured.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.ensurePolished();
    view.layout()->activate();
    // The image is sized in device pixels and marked with the ratio, so render draws at full
    // resolution.
    QImage image(view.size() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    view.render(&image);
    return image;
}
