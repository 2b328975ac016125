#pragma once

#include "call/PersonAvatar.h"
#include "call/Transcript.h"
#include "text/StyledText.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextBrowser>
#include <QWidget>

#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class TranscriptContent;
class UrlOpener;

// Consecutive lines of one speaker.
struct Turn
{
    int id = 0; // the first line's id
    QString speaker;
    std::optional<qint64> userId; // of the first line
    std::optional<double> time; // of the first line
    QStringList texts;

    bool operator==(const Turn &) const = default;

    // One turn per run of lines with the same speaker name; user ids and gaps in time do not split a run.
    static QList<Turn> runs(const QList<CallTranscriptLine> &lines);
};

// Matches speakers to the pictures in the wiki's people/avatars folder. Main thread only.
namespace SpeakerFace {
// WikiHome::root()/people/avatars, fixed at first use.
QString dir();
// The person for a user id and display name; the folder is listed again when 30 s have passed.
Subject subject(std::optional<qint64> id, const QString &name, double now);
Subject subject(std::optional<qint64> id, const QString &name);
// The same against a given listing.
Subject subject(std::optional<qint64> id, const QString &name, const QString &dir, const QStringList &files);
// The name lowercased, cut at everything that is neither a letter nor a number, joined with "-".
QString slug(const QString &name);
// The first letters of the first two blank-separated words, uppercased.
QString initials(const QString &name);
// Forgets the folder and its listing, so the next use reads WikiHome::root() again.
void resetForTesting();
}

// The words of the page that do not depend on widgets.
namespace TranscriptText {
struct Speaker
{
    QString name;
    std::optional<qint64> userId; // of the speaker's first line
    int words = 0;

    bool operator==(const Speaker &) const = default;
};

// Speakers by words spoken, most first; ties keep their order of first appearance.
QList<Speaker> roster(const QList<CallTranscriptLine> &lines);
// "Alpha One, with Bravo and Charlie".
QString headline(const QList<Speaker> &roster);
// "started 10:42 AM", "12 min so far"; nothing without a first time.
QStringList kickerParts(const QList<CallTranscriptLine> &lines, bool live);
// The whole minutes shown for a stretch of seconds: truncated, and at least 1.
int kickerMinutes(double seconds);
// The status shown in place of the turns; none when there are turns.
std::optional<QString> status(const CallTranscript &transcript);
// The first blank-separated piece of a name, uppercased.
QString speakerLabel(const QString &speaker);
// The paragraphs and list items of a recap body, in order.
QStringList summaryItems(const QString &text);
// A time of day, short style, in the user's locale and time zone.
QString shortTime(double at);
}

// Selectable page text with line spacing, built from plain text or styled runs (never parsed as markup).
// Links open only through the web-link opener.
class PageText : public QTextBrowser
{
    Q_OBJECT
public:
    struct Style
    {
        QFont font;
        QColor colour;
        double lineSpacing = 0;
    };

    PageText(const Style &style, QWidget *parent = nullptr);

    void setPlain(const QString &text);
    void setStyled(const StyledText &text);
    QString plainText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void linkActivated(const QUrl &url);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyLayout();

    Style m_style;
    QString m_plain;
    std::optional<StyledText> m_styled;
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
};

// The recap block: "The last 60 seconds", its time, and the summary's items numbered.
class SummaryList : public QWidget
{
    Q_OBJECT
public:
    SummaryList(const QString &span, const QString &text, double at, QWidget *parent = nullptr);

    const QStringList &items() const { return m_items; }

signals:
    void linkActivated(const QUrl &url);

private:
    QStringList m_items;
};

// One speaker turn: avatar, name and time beside the merged text.
class ScriptTurn : public QWidget
{
    Q_OBJECT
public:
    explicit ScriptTurn(const Turn &turn, QWidget *parent = nullptr);

    const Turn &turn() const { return m_turn; }
    void setTurn(const Turn &turn);

private:
    Turn m_turn;
    PersonAvatar *m_avatar = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_time = nullptr;
    PageText *m_text = nullptr;
};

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
    QList<Turn> shownTurns() const;
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    void rebuild();
    void updateKicker();
    void updateByline();
    void updateRecap();
    void updateTurns();
    void scrollToEnd();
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
    QVBoxLayout *m_turns = nullptr;
    QList<ScriptTurn *> m_turnViews;
    QList<Subject> m_bylineSubjects;

    std::optional<double> m_recapAt;
    qsizetype m_lineCount = -1;
    bool m_followEnd = false;
    QList<QMetaObject::Connection> m_recapConnections;
};
