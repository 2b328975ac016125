#pragma once

#include "core/MellowinConfig.h"
#include "tools/AgentSkill.h"

#include <QWidget>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class SettingsForm;
class ToolsHost;

// The Agent pane: the agent's model, its standing instructions and the skills it is given. Made afresh each time
// the pane is shown, so it reads the configuration again. Main thread only.
class CallAgentSettingsView : public QWidget
{
    Q_OBJECT
public:
    CallAgentSettingsView(ToolsHost *model, const QList<AgentSkill> &skills, QWidget *parent = nullptr);

    static inline const QString placeholder
        = QStringLiteral("For example: Our backend is in ~/Code/api. Skip cards about scheduling.");

    QString draft() const;
    QString saved() const { return m_saved; }

    // Stores the instructions (trimmed; none removes them) and restarts a parked agent.
    void save();

    // The live controls, for tests.
    QComboBox *modelPicker() const { return m_picker; }
    QPlainTextEdit *editor() const { return m_editor; }
    QPushButton *saveButton() const { return m_save; }
    QList<QPushButton *> openButtons() const { return m_open; }

private:
    void draftChanged();

    ToolsHost *m_model = nullptr;
    QString m_saved;
    AgentModel m_agentModel;
    QComboBox *m_picker = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    QPushButton *m_save = nullptr;
    QList<QPushButton *> m_open;
};
