#pragma once

#include "call/Subject.h"
#include "call/TranscriptParts.h"
#include "call/TranscriptWindow.h"
#include "core/NextTurn.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class CallTranscript;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class TranscriptContent;
class TurnList;
class UrlOpener;

// The transcript page: kicker, title, byline, the recap, and the conversation as speaker turns.
class TranscriptView : public QWidget
{
    Q_OBJECT
public:
    static inline const QColor background { 43, 38, 52 };
    static inline const QColor recapText { 234, 229, 239 };

    TranscriptView(CallTranscript *transcript, const TranscriptSources &sources, QWidget *parent = nullptr);
    ~TranscriptView() override;

    void setSources(const TranscriptSources &sources);
    // Tests hand in a fake link opener; the desktop's is used otherwise.
    void setUrlOpener(std::unique_ptr<UrlOpener> opener);
    // Reads everything again (also the agent's state behind the live flag).
    void refresh();

    // What the page shows now, for tests.
    QString kickerText() const;
    QString titleText() const;
    QString headlineText() const;
    QString sectionCount() const;
    std::optional<QString> statusText() const;
    int avatarCount() const;
    bool showsRecap() const;
    // Every turn of the page, built or not.
    QList<Turn> shownTurns() const;
    TurnList *turnList() const { return m_turnList; }
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void updateKicker();
    void updateByline();
    void updateRecap();
    void updateTurns();
    void scrollToEnd();
    // Sizes the page and builds the turns in view, until both agree.
    void settle();
    void settleSoon();
    void openLink(const QUrl &url);

    QPointer<CallTranscript> m_transcript;
    TranscriptSources m_sources;
    std::unique_ptr<UrlOpener> m_opener;

    QScrollArea *m_scroll = nullptr;
    TranscriptContent *m_content = nullptr;
    QWidget *m_column = nullptr;
    QLabel *m_callLabel = nullptr;
    QLabel *m_kickerParts = nullptr;
    PageText *m_title = nullptr;
    QWidget *m_avatars = nullptr;
    QLabel *m_headline = nullptr;
    QVBoxLayout *m_recapSlot = nullptr;
    SummaryList *m_recap = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_status = nullptr;
    TurnList *m_turnList = nullptr;
    QList<Subject> m_bylineSubjects;

    std::optional<double> m_recapAt;
    qsizetype m_lineCount = -1;
    bool m_followEnd = false;
    bool m_settling = false;
    NextTurn m_settleTurn { this, [this] { settle(); } };
    QList<QMetaObject::Connection> m_recapConnections;
};
