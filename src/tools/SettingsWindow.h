#pragma once

#include "tools/KeptWindow.h"
#include "tools/SettingsSelection.h"

#include <QListWidget>
#include <QPointer>

class ToolsHost;

// The settings sidebar: one row per pane, About kept at the bottom by a clear row that fills what the list
// leaves. One pane is always selected.
class SettingsSidebar : public QListWidget
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 36;

    explicit SettingsSidebar(SettingsSelection *selection, QWidget *parent = nullptr);

    // The row of a pane, or of the filler for none.
    QListWidgetItem *row(std::optional<SettingsPane> pane) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showSelection();
    void fit();

    SettingsSelection *m_selection;
};

// The About pane: the product's name and two actions.
class AboutSettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit AboutSettingsView(ToolsHost *model, QWidget *parent = nullptr);
};

// The one settings window: a sidebar of panes and the selected pane beside it. Its pane and frame are kept
// across runs.
class SettingsWindow : public KeptWindow
{
    Q_OBJECT
public:
    static inline const QString frameName = QStringLiteral("MellowinSettings");

    explicit SettingsWindow(QObject *parent = nullptr);

    void show(ToolsHost *model);

    // Available once the window is built.
    SettingsSelection *selection() const { return m_selection; }
    SettingsSidebar *sidebar() const { return m_sidebar; }
    QWidget *detail() const { return m_detail; }

protected:
    QWidget *build() override;

private:
    void showPane(SettingsPane pane);

    ToolsHost *m_model = nullptr;
    QPointer<SettingsSelection> m_selection;
    QPointer<SettingsSidebar> m_sidebar;
    QPointer<QWidget> m_detailArea;
    QPointer<QWidget> m_detail;
};
