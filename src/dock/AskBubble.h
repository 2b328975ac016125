#pragma once

#include "dock/AgentRules.h"

#include <QWidget>

class DockHost;
class QLabel;
class BubbleButton;
class WorkingDots;

// The live view of a private question while it starts or records: what the program is doing, the words
// heard so far (or dots), the ask's problem, and Discard / Send.
class AskBubble : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maxLines = 6;

    AskBubble(DockHost &host, bool dark, QWidget *parent = nullptr);

    void render();
    // The last words of `text` that fit in `lines` lines of `width` pixels in `font`, the start cut with "…".
    static QString tail(const QString &text, const QFont &font, int width, int lines);

    QString title() const;
    QString shownText() const;
    bool sendEnabled() const;
    bool dotsAnimating() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    DockHost &m_host;
    bool m_dark;
    QLabel *m_title;
    WorkingDots *m_dots;
    QLabel *m_text;
    QLabel *m_problem;
    BubbleButton *m_discard;
    BubbleButton *m_send;
    QString m_transcript;
};
