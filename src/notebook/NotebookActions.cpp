#include "notebook/NotebookActions.h"

#include "core/Mailto.h"
#include "core/Spawn.h"
#include "notebook/AskRequest.h"
#include "notebook/NotebookLog.h"
#include "platform/Desktop.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

using namespace Qt::StringLiterals;

NotebookActions::NotebookActions(NotebookLog &log, Clipboard &clipboard, UrlOpener &opener, QString scriptsBin)
    : m_log(log)
    , m_clipboard(clipboard)
    , m_opener(opener)
    , m_scriptsBin(std::move(scriptsBin))
    , m_mailto(&mailto)
{ }

void NotebookActions::record(const PadNote &note, int index, const QString &state, const QString &text, double now)
{
    m_log.append(QJsonObject { { "type"_L1, "action"_L1 }, { "note"_L1, note.id }, { "index"_L1, index },
                     { "state"_L1, state }, { "text"_L1, text } },
        now);
}

void NotebookActions::perform(const PadNote &note, int index, double now)
{
    if (!note.canPerform(index))
        return;
    const PadAction &action = note.actions.at(index);
    switch (action.kind) {
    case PadAction::Kind::Copy:
        m_clipboard.setText(action.text);
        record(note, index, "done"_L1, "Copied"_L1, now);
        break;
    case PadAction::Kind::Email: {
        const std::optional<QUrl> url = m_mailto ? m_mailto(action.to, action.subject, action.body) : std::nullopt;
        if (!url || !Desktop::isMailDraft(*url)) {
            record(note, index, "failed"_L1, "Couldn't open a draft"_L1, now);
            return;
        }
        m_opener.openMailDraft(*url);
        record(note, index, "done"_L1, "Draft opened"_L1, now);
        break;
    }
    case PadAction::Kind::Open: {
        // Only web links: a note's text must not start other handlers on the desktop.
        const QUrl url(action.url, QUrl::StrictMode);
        if (!Desktop::isWebLink(url)) {
            record(note, index, "failed"_L1, "Couldn't open the link"_L1, now);
            return;
        }
        m_opener.openWebLink(url);
        record(note, index, "done"_L1, "Opened"_L1, now);
        break;
    }
    case PadAction::Kind::Run:
        runFollowUp(note, index, now);
        return; // votes for itself
    }
    inferVote(note, "action"_L1, now);
}

QByteArray NotebookActions::request(const PadNote &note, int index, const QString &call, double now)
{
    const PadAction &action = note.actions.at(index);
    return AskRequest::build(now, call, "action"_L1, action.prompt,
        QJsonObject { { "label"_L1, action.label }, { "note"_L1, note.id }, { "index"_L1, index },
            { "note_title"_L1, note.title } });
}

void NotebookActions::runFollowUp(const PadNote &note, int index, double now)
{
    const std::optional<QString> call = m_log.call();
    if (!call)
        return;
    record(note, index, "running"_L1, QString(), now);
    const QByteArray request = NotebookActions::request(note, index, *call, now);

    const QString script = m_scriptsBin + "/mellowin-ask"_L1;
    const QFileInfo info(script);
    if (!info.isFile() || !info.isExecutable()) {
        record(note, index, "failed"_L1, "Mellowin's scripts aren't installed"_L1, now);
        return;
    }

    auto process = DisclaimedProcess::create();
    process->executable = script;
    process->arguments = QStringList { QString::fromUtf8(request) };
    process->standardOutput = FileHandle::nullDevice();
    process->standardError = FileHandle::nullDevice();
    // Not awaited: the agent side writes the follow-up's end, and a failure after the start goes unnoticed
    // here, so the button stays busy and the prompt is never handed over twice.
    if (const int error = process->run(); error != 0)
        record(note, index, "failed"_L1, "Couldn't start: "_L1 + Spawn::errorDescription(error), now);
    inferVote(note, "action"_L1, now);
}

void NotebookActions::inferVote(const PadNote &note, const QString &source, double now)
{
    const std::optional<PadNote> current = m_log.note(note.id);
    if (current && !current->vote)
        m_log.vote(*current, true, QString(), source, now);
}

void NotebookActions::heard(const QString &text, double now)
{
    m_recentSpeech.removeIf([now](const SpokenText &line) { return now - line.at >= speechWindow; });
    m_recentSpeech.append({ text, now });
    while (m_recentSpeech.size() > speechLines)
        m_recentSpeech.removeFirst();
    QStringList texts;
    for (const SpokenText &line : std::as_const(m_recentSpeech))
        texts.append(line.text);
    m_log.heard(texts.join(u' '), now);
}
