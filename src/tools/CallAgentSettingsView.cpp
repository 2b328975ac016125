/*
 * Builds the agent settings pane: a model picker, an instructions editor with its own Save button,
 * one row per skill with an Open button, and a setup action. The constructor reads the stored
 * instructions into m_saved and the current model into m_agentModel once. Later edits are compared
 * against those copies rather than against the configuration. Typing runs draftChanged, which
 * enables Save only while the editor differs from m_saved, and save stores the draft before moving
 * m_saved to it.
 */
#include "tools/CallAgentSettingsView.h"

#include "tools/SettingsForm.h"
#include "tools/ToolsHost.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Builds a wrapped, plain-text label at 12 px in SettingsForm's secondary colour; plain text shows
// any markup in a skill description literally.
QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The callout size, in pixels as everywhere in the program.
    QFont callout = label->font();
    callout.setPixelSize(12);
    label->setFont(callout);
    QPalette tone = label->palette();
    tone.setColor(QPalette::WindowText, SettingsForm::secondary(tone));
    label->setPalette(tone);
    return label;
}

// Makes one skill's row, with the name over the description on the left and Open on the right, and
// hands the Open button back through `open` so the caller can keep it.
QWidget *skillRow(const AgentSkill &skill, QPushButton **open, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *name = new QLabel(skill.name, row);
    name->setTextFormat(Qt::PlainText);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    mono.setWeight(QFont::DemiBold);
    name->setFont(mono);
    column->addWidget(name);
    QLabel *description = secondaryLabel(skill.description, row);
    // At most three lines of description.
    description->setMaximumHeight(3 * description->fontMetrics().lineSpacing() + 2);
    // A skill without a description gets no empty label taking room under its name.
    description->setVisible(!skill.description.isEmpty());
    column->addWidget(description);
    line->addLayout(column, 1);
    line->addSpacing(8);
    *open = new QPushButton(QStringLiteral("Open"), row);
    (*open)->setAutoDefault(false);
    // The path is copied into the lambda because `skill` refers into the caller's list, which need
    // not outlive the button.
    const QString file = skill.file;
    QObject::connect(
        *open, &QPushButton::clicked, row, [file] { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); });
    line->addWidget(*open, 0, Qt::AlignTop);
    return row;
}

}

CallAgentSettingsView::CallAgentSettingsView(ToolsHost *model, const QList<AgentSkill> &skills, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_saved(AgentInstructions::read())
    , m_agentModel(AgentModel::current())
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(SettingsPane::callAgent, this);
    outer->addWidget(form);

    // Model.
    auto *modelRow = new QWidget;
    auto *modelLine = new QHBoxLayout(modelRow);
    modelLine->setContentsMargins(0, 0, 0, 0);
    modelLine->addWidget(new QLabel(QStringLiteral("Model"), modelRow));
    modelLine->addStretch(1);
    m_picker = new QComboBox(modelRow);
    for (const AgentModel &choice : AgentModel::allCases)
        m_picker->addItem(choice.label(), choice.rawValue());
    // This runs before the picker's signal is connected, so setting the first index chooses
    // nothing; a model whose raw value no entry carries leaves the picker with no selection (index
    // -1).
    m_picker->setCurrentIndex(m_picker->findData(m_agentModel.rawValue()));
    modelLine->addWidget(m_picker);
    connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
        const auto picked = AgentModel::fromRawValue(m_picker->itemData(index).toString());
        // An unknown raw value, or the model already in use, does not reach AgentModel::choose, so
        // picking the current entry again calls nothing.
        if (!picked || *picked == m_agentModel)
            return;
        m_agentModel = *picked;
        AgentModel::choose(m_agentModel);
    });
    form->addSection(
        QString(), { modelRow }, QStringLiteral("Changing it restarts the agent unless you're on a call."));

    // Instructions.
    auto *instructions = new QWidget;
    auto *stack = new QVBoxLayout(instructions);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    m_editor = new QPlainTextEdit(instructions);
    QFont editorFont = m_editor->font();
    editorFont.setPixelSize(12);
    m_editor->setFont(editorFont);
    m_editor->setMinimumHeight(90);
    m_editor->setMaximumHeight(150);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setPlaceholderText(placeholder);
    m_editor->setTabChangesFocus(true);
    m_editor->setPlainText(m_saved);
    stack->addWidget(m_editor);
    auto *saveLine = new QHBoxLayout;
    saveLine->addWidget(secondaryLabel(QStringLiteral("Added to the agent's system prompt, under its skills. Saving "
                                                      "restarts the agent unless you're on a call."),
                            instructions),
        1);
    m_save = new QPushButton(QStringLiteral("Save"), instructions);
    m_save->setAutoDefault(false);
    saveLine->addWidget(m_save, 0, Qt::AlignBottom);
    stack->addLayout(saveLine);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &CallAgentSettingsView::draftChanged);
    connect(m_save, &QPushButton::clicked, this, &CallAgentSettingsView::save);
    form->addSection(QStringLiteral("Your instructions"), { instructions });
    // The editor was filled before textChanged was connected, so this call sets Save's starting
    // state: disabled, since the draft equals m_saved.
    draftChanged();

    // Skills.
    QList<QWidget *> rows;
    for (const AgentSkill &skill : skills) {
        QPushButton *open = nullptr;
        rows << skillRow(skill, &open, nullptr);
        // m_open keeps the Open buttons in the order of `skills`, so openButtons()[i] belongs to
        // skills[i].
        m_open << open;
    }
    form->addSection(QStringLiteral("Skills it's given"), rows);

    auto *setup = new SettingsActionRow(QStringLiteral("Set Up Quarn Mellowin…"), QStringLiteral("checklist"));
    connect(setup, &QAbstractButton::clicked, this, [this] {
        // With no host the setup action does nothing.
        if (m_model)
            m_model->showSetup();
    });
    form->addSection(QString(), { setup });
}

QString CallAgentSettingsView::draft() const
{
    return m_editor->toPlainText();
}

void CallAgentSettingsView::draftChanged()
{
    // Compares the text as typed, untrimmed, so after a save m_saved matches the editor exactly
    // and Save stays off until the next edit, even though the stored copy is trimmed.
    m_save->setEnabled(draft() != m_saved);
}

void CallAgentSettingsView::save()
{
    AgentInstructions::save(draft());
    m_saved = draft();
    draftChanged();
}
