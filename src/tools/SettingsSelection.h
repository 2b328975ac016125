#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The panes of the settings window, in sidebar order.
enum class SettingsPane { callAgent, about };

namespace SettingsPanes {
QList<SettingsPane> all();
// The value kept under "settingsPane".
QString rawValue(SettingsPane pane);
// "about" selects About; anything else, no value included, selects the Agent pane.
SettingsPane fromStored(const QString &stored);
// The sidebar label, which is also the window's title.
QString label(SettingsPane pane);
// Height of the clear sidebar row that keeps About at the bottom: what the viewport leaves after the other
// `rows` rows, About and a small margin, but never under 20.
double fillerHeight(double viewportHeight, int rows, double rowHeight);
}

// The selected pane of the one settings window, kept in the user defaults. Main thread only.
class SettingsSelection : public QObject
{
    Q_OBJECT
public:
    static inline const QString key = QStringLiteral("settingsPane");

    // Reads the pane from the user defaults.
    explicit SettingsSelection(QObject *parent = nullptr);

    SettingsPane pane() const { return m_pane; }
    // Every assignment, also of the pane already selected, stores it and announces it.
    void setPane(SettingsPane pane);

signals:
    void paneChanged(SettingsPane pane);

private:
    SettingsPane m_pane;
};
