#pragma once

#include "notebook/PadNote.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class Clipboard;
class NotebookLog;
class UrlOpener;
class QUrl;

// Carries out a note's action buttons and records their progress in the notebook, and the two rules that
// vote for a note without a thumb: an action used or a link opened, and the note read out on the call.
// The central model forwards perform, inferVote and heard here. Main thread only.
class NotebookActions
{
public:
    struct SpokenText
    {
        QString text;
        double at = 0;
        bool operator==(const SpokenText &) const = default;
    };

    using Mailto = std::function<std::optional<QUrl>(const QString &to, const QString &subject, const QString &body)>;

    static constexpr double speechWindow = 20; // seconds a heard line counts towards the next one
    static constexpr int speechLines = 3;

    // `scriptsBin` is the folder holding mellowin-ask. The log, clipboard and opener outlive this object.
    NotebookActions(NotebookLog &log, Clipboard &clipboard, UrlOpener &opener, QString scriptsBin);

    // Builds e-mail draft addresses; the program's own mailto by default.
    void setMailto(Mailto mailto) { m_mailto = std::move(mailto); }

    void perform(const PadNote &note, int index, double now);
    // Votes the note up with this source unless it already has a vote.
    void inferVote(const PadNote &note, const QString &source, double now);
    // One finished line of speech heard on the call.
    void heard(const QString &text, double now);

    // The latest heard lines, newest last.
    const QList<SpokenText> &recentSpeech() const { return m_recentSpeech; }

    // The JSON text handed to mellowin-ask for a follow-up prompt.
    static QByteArray request(const PadNote &note, int index, const QString &call, double now);

private:
    void record(const PadNote &note, int index, const QString &state, const QString &text, double now);
    void runFollowUp(const PadNote &note, int index, double now);

    NotebookLog &m_log;
    Clipboard &m_clipboard;
    UrlOpener &m_opener;
    QString m_scriptsBin;
    Mailto m_mailto;
    QList<SpokenText> m_recentSpeech;
};
