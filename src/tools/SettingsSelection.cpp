/*
 * Maps panes to their stored values and labels, and keeps the selected pane in QSettings under
 * key, reading it once at construction.
 */
#include "tools/SettingsSelection.h"

#include <QSettings>

#include <algorithm>

QList<SettingsPane> SettingsPanes::all()
{
    return { SettingsPane::callAgent, SettingsPane::about };
}

QString SettingsPanes::rawValue(SettingsPane pane)
{
    return pane == SettingsPane::about ? QStringLiteral("about") : QStringLiteral("callAgent");
}

SettingsPane SettingsPanes::fromStored(const QString &stored)
{
    return stored == QLatin1String("about") ? SettingsPane::about : SettingsPane::callAgent;
}

QString SettingsPanes::label(SettingsPane pane)
{
    return pane == SettingsPane::about ? QStringLiteral("About") : QStringLiteral("Agent");
}

double SettingsPanes::fillerHeight(double viewportHeight, int rows, double rowHeight)
{
    // Subtracts the other rows, About and 10 pixels: a 600-high viewport with 1 row of 32 gives
    // 600 − 64 − 10 = 526.
    return std::max(20.0, viewportHeight - (rows + 1) * rowHeight - 10);
}

SettingsSelection::SettingsSelection(QObject *parent)
    : QObject(parent)
{
    // A missing key reads as an empty string, which selects the Agent pane.
    m_pane = SettingsPanes::fromStored(QSettings().value(key).toString());
}

void SettingsSelection::setPane(SettingsPane pane)
{
    m_pane = pane;
    QSettings().setValue(key, SettingsPanes::rawValue(pane));
    emit paneChanged(pane);
}
