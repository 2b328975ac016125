#pragma once

#include <QString>
#include <QTextDocument>

// Qt shows a tool tip that looks like markup as rich text; text from notes, calls and the agent is
// shown as written.
inline QString plainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>") : text;
}
