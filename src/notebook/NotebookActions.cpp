/*
 * Carries out one action button of a note and writes each outcome into the notebook log as an
 * "action" record with a state and a short text. An action copies to the clipboard, opens a mail
 * draft, opens a web link, or starts the mellowin-ask script with a follow-up prompt. NotebookLog
 * appends each record and rereads the file at once, so a note looked up afterwards already
 * reflects it. A performed action votes the note up unless it already holds a vote. Lines heard on
 * the call are pooled here before the log matches them against recent notes.
 */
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

// m_mailto starts as the program's own mailto function; setMailto can replace it, and an empty one
// makes every e-mail action record a failure.
NotebookActions::NotebookActions(NotebookLog &log, Clipboard &clipboard, UrlOpener &opener, QString scriptsBin)
    : m_log(log)
    , m_clipboard(clipboard)
    , m_opener(opener)
    , m_scriptsBin(std::move(scriptsBin))
    , m_mailto(&mailto)
{ }

void NotebookActions::record(const PadNote &note, int index, const QString &state, const QString &text, double now)
{
    m_log.append(
        QJsonObject { { QLatin1String("type"), QLatin1String("action") }, { QLatin1String("note"), note.id },
            { QLatin1String("index"), index }, { QLatin1String("state"), state }, { QLatin1String("text"), text } },
        now);
}

void NotebookActions::perform(const PadNote &note, int index, double now)
{
    // An index the note can't perform leaves no record and no vote.
    if (!note.canPerform(index))
        return;
    const PadAction &action = note.actions.at(index);
    switch (action.kind) {
    case PadAction::Kind::copy:
        m_clipboard.setText(action.text);
        record(note, index, QLatin1String("done"), QLatin1String("Copied"), now);
        break;
    case PadAction::Kind::email: {
        // No builder, no address, or an address Desktop does not accept as a mail draft all end in
        // the same failed record, and the return skips the vote.
        const std::optional<QUrl> url = m_mailto ? m_mailto(action.to, action.subject, action.body) : std::nullopt;
        if (!url || !Desktop::isMailDraft(*url)) {
            record(note, index, QLatin1String("failed"), QLatin1String("Couldn't open a draft"), now);
            return;
        }
        m_opener.openMailDraft(*url);
        record(note, index, QLatin1String("done"), QLatin1String("Draft opened"), now);
        break;
    }
    case PadAction::Kind::open: {
        // Only web links: a note's text must not start other handlers on the desktop.
        const QUrl url(action.url, QUrl::StrictMode);
        if (!Desktop::isWebLink(url)) {
            record(note, index, QLatin1String("failed"), QLatin1String("Couldn't open the link"), now);
            return;
        }
        m_opener.openWebLink(url);
        record(note, index, QLatin1String("done"), QLatin1String("Opened"), now);
        break;
    }
    // runFollowUp votes only past its first check: with no current call it returns with neither
    // record nor vote.
    case PadAction::Kind::run:
        runFollowUp(note, index, now);
        return; // votes for itself
    }
    // Only a copy, e-mail or open that succeeded gets here; their failures returned above.
    inferVote(note, QLatin1String("action"), now);
}

QByteArray NotebookActions::request(const PadNote &note, int index, const QString &call, double now)
{
    // Expects an index that names an existing action, as perform checks with canPerform before
    // reaching here.
    const PadAction &action = note.actions.at(index);
    return AskRequest::build(now, call, QLatin1String("action"), action.prompt,
        QJsonObject { { QLatin1String("label"), action.label }, { QLatin1String("note"), note.id },
            { QLatin1String("index"), index }, { QLatin1String("note_title"), note.title } });
}

void NotebookActions::runFollowUp(const PadNote &note, int index, double now)
{
    const std::optional<QString> call = m_log.call();
    if (!call)
        return;
    // Recorded before the script is checked, so a missing script shows as running, then failed.
    record(note, index, QLatin1String("running"), QString(), now);
    const QByteArray request = NotebookActions::request(note, index, *call, now);

    const QString script = m_scriptsBin + QLatin1String("/mellowin-ask");
    const QFileInfo info(script);
    if (!info.isFile() || !info.isExecutable()) {
        record(note, index, QLatin1String("failed"), QLatin1String("Mellowin's scripts aren't installed"), now);
        return;
    }

    // Not awaited: the agent side writes the follow-up's end, and a failure after the start goes unnoticed
    // here, so the button stays busy and the prompt is never handed over twice.
    if (const int error = DisclaimedProcess::startUnwatched(script, { QString::fromUtf8(request) }); error != 0)
        record(note, index, QLatin1String("failed"), QLatin1String("Couldn't start: ") + Spawn::errorDescription(error),
            now);
    // The vote follows even when the start failed.
    inferVote(note, QLatin1String("action"), now);
}

void NotebookActions::inferVote(const PadNote &note, const QString &source, double now)
{
    // The note is looked up again because the caller's copy may predate records written since,
    // such as the action record just appended.
    const std::optional<PadNote> current = m_log.note(note.id);
    if (current && !current->vote)
        m_log.vote(*current, true, QString(), source, now);
}

void NotebookActions::heard(const QString &text, double now)
{
    // Lines at least speechWindow seconds old go before the new one joins, then only the newest
    // speechLines stay: with lines at 0, 12 and 18 and a new one at 25, the line at 0 is dropped
    // (25 s old), leaving 12, 18 and 25.
    m_recentSpeech.removeIf([now](const SpokenText &line) { return now - line.at >= speechWindow; });
    m_recentSpeech.append({ text, now });
    while (m_recentSpeech.size() > speechLines)
        m_recentSpeech.removeFirst();
    QStringList texts;
    for (const SpokenText &line : std::as_const(m_recentSpeech))
        texts.append(line.text);
    // The log gets the pooled lines as one space-joined text, so a note read out over several
    // short lines can still match.
    m_log.heard(texts.join(u' '), now);
}
