/*
 * Builds the settings window: a sidebar of panes, a hairline, and a detail area holding the
 * selected pane's view. The sidebar and the window follow one SettingsSelection. Picking a row
 * calls setPane(), and its paneChanged signal re-marks the sidebar, retitles the window and
 * replaces the detail view. KeptWindow builds the window once and keeps its frame under frameName.
 */
#include "tools/SettingsWindow.h"

#include "core/WikiHome.h"
#include "tools/CallAgentSettingsView.h"
#include "tools/PaneIcon.h"
#include "tools/SettingsForm.h"
#include "tools/ToolsHost.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Tags each pane row with its pane; the filler row carries no tag, which is how row() tells it
// apart.
constexpr int paneRole = Qt::UserRole + 1;

// The thin line between the sidebar and the pane: the text colour faint over the window, as the form's own
// separators, so it reads on a dark window as well as on a light one.
class Hairline : public QWidget
{
public:
    explicit Hairline(QWidget *parent)
        : QWidget(parent)
    {
        setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.12f);
        QPainter(this).fillRect(rect(), line);
    }
};
}

SettingsSidebar::SettingsSidebar(SettingsSelection *selection, QWidget *parent)
    : QListWidget(parent)
    , m_selection(selection)
{
    setAccessibleName(QStringLiteral("Settings categories"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(28, 28));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(false);
    setSpacing(0);

    const bool dark = PaneIcon::isDark(palette());
    auto addPane = [this, dark](SettingsPane pane) {
        auto *item = new QListWidgetItem(SettingsPanes::label(pane), this);
        item->setData(paneRole, int(pane));
        item->setIcon(QIcon(pane == SettingsPane::about
                ? PaneIcon::appIcon(28)
                : PaneIcon::image(QStringLiteral("Claude"), QStringLiteral("Small"), dark)));
        item->setSizeHint(QSize(0, rowHeight));
    };
    // Panes other than About come first, in all() order, then the filler, then About, so About
    // lands at the bottom.
    for (const SettingsPane pane : SettingsPanes::all())
        if (pane != SettingsPane::about)
            addPane(pane);
    auto *filler = new QListWidgetItem(this);
    // With no flags the filler can't be selected; it starts at 20 until fit() sizes it.
    filler->setFlags(Qt::NoItemFlags);
    filler->setSizeHint(QSize(0, 20));
    addPane(SettingsPane::about);

    showSelection();
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> picked = selectedItems();
        if (picked.isEmpty()) {
            // Nothing selected is not a choice: the pane stays.
            showSelection();
            return;
        }
        const auto pane = SettingsPane(picked.first()->data(paneRole).toInt());
        // Only a real change is passed on, since setPane() stores and emits even for the current
        // pane.
        if (pane != m_selection->pane())
            m_selection->setPane(pane);
    });
    connect(m_selection, &SettingsSelection::paneChanged, this, &SettingsSidebar::showSelection);
}

QListWidgetItem *SettingsSidebar::row(std::optional<SettingsPane> pane) const
{
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem *it = item(i);
        const QVariant value = it->data(paneRole);
        // With a pane, this matches its tag; with none, it matches the first untagged item, the
        // filler. It returns null when nothing matches.
        if (pane ? value.isValid() && SettingsPane(value.toInt()) == *pane : !value.isValid())
            return it;
    }
    return nullptr;
}

void SettingsSidebar::showSelection()
{
    const SettingsPane selected = m_selection->pane();
    for (const SettingsPane pane : SettingsPanes::all()) {
        QListWidgetItem *it = row(pane);
        QFont font = this->font();
        font.setWeight(pane == selected ? QFont::DemiBold : QFont::Normal);
        it->setFont(font);
        if (pane == selected && !it->isSelected()) {
            // Signals are blocked so that selecting the row here doesn't fire itemSelectionChanged
            // back into the selection.
            const QSignalBlocker quiet(this);
            setCurrentItem(it);
            it->setSelected(true);
        }
    }
    viewport()->update();
}

void SettingsSidebar::resizeEvent(QResizeEvent *event)
{
    QListWidget::resizeEvent(event);
    fit();
}

void SettingsSidebar::fit()
{
    const int rows = count() - 2; // every pane but About
    // The filler takes what the viewport leaves, keeping About at the bottom as the window grows;
    // the list is laid out again only when the truncated height differs.
    const double height = SettingsPanes::fillerHeight(viewport()->height(), rows, rowHeight);
    QListWidgetItem *filler = row(std::nullopt);
    if (filler->sizeHint().height() != int(height)) {
        filler->setSizeHint(QSize(0, int(height)));
        doItemsLayout();
    }
}

AboutSettingsView::AboutSettingsView(ToolsHost *model, QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(SettingsPane::about, this);
    outer->addWidget(form);
    auto *wiki = new SettingsActionRow(QStringLiteral("Open Wiki Folder"), QStringLiteral("folder"));
    connect(wiki, &QAbstractButton::clicked, this, [] {
        const QString folder = WikiHome::root();
        // The folder opens only when it exists as a directory.
        if (QFileInfo(folder).isDir())
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    });
    auto *setup = new SettingsActionRow(QStringLiteral("Set Up Quarn Mellowin…"), QStringLiteral("checklist"));
    connect(setup, &QAbstractButton::clicked, this, [model] {
        // Without a model, the row does nothing.
        if (model)
            model->showSetup();
    });
    // With no header or footer, the two rows form one group.
    form->addSection(QString(), { wiki, setup });
}

SettingsWindow::SettingsWindow(QObject *parent)
    : KeptWindow(frameName, parent)
{ }

void SettingsWindow::show(ToolsHost *model)
{
    // The model is taken only before the first build; every pane view that showPane() makes uses
    // it.
    if (!window())
        m_model = model;
    present();
}

QWidget *SettingsWindow::build()
{
    auto *window = new EscapeClosingWindow;
    // Parented to the window, the selection lives and dies with it.
    m_selection = new SettingsSelection(window);
    window->setWindowTitle(SettingsPanes::label(m_selection->pane()));
    // Every pane change retitles the window and rebuilds the detail view.
    connect(m_selection, &SettingsSelection::paneChanged, window, [this, window](SettingsPane pane) {
        window->setWindowTitle(SettingsPanes::label(pane));
        showPane(pane);
    });

    auto *split = new QHBoxLayout(window);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    m_sidebar = new SettingsSidebar(m_selection, window);
    m_sidebar->setFixedWidth(200);
    split->addWidget(m_sidebar);
    auto *divider = new Hairline(window);
    divider->setObjectName(QStringLiteral("divider"));
    split->addWidget(divider);
    m_detailArea = new QWidget(window);
    auto *detailLayout = new QVBoxLayout(m_detailArea);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    split->addWidget(m_detailArea, 1);
    // The detail area already has its layout, which showPane() adds the first view to.
    showPane(m_selection->pane());

    // The width is fixed; the height may grow without bound.
    window->setMinimumSize(690, 440);
    window->setMaximumSize(690, QWIDGETSIZE_MAX);
    // present() restores the saved frame after build(), so this 690 by 620 size applies only when
    // no frame is saved.
    window->resize(690, 620);
    return window;
}

void SettingsWindow::showPane(SettingsPane pane)
{
    // A pane's view is made afresh each time it is shown, so it reads what it shows again.
    delete m_detail.data();
    if (pane == SettingsPane::about)
        m_detail = new AboutSettingsView(m_model, m_detailArea);
    else
        m_detail = new CallAgentSettingsView(m_model, AgentSkill::all(), m_detailArea);
    m_detailArea->layout()->addWidget(m_detail);
    // Focus goes to the new view, so keyboard input lands in the pane just shown.
    m_detail->setFocus();
}
