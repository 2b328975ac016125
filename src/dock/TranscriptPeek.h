#pragma once

#include "call/SpokenLine.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class DockHost;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The transcript drawer: the last five minutes of the call as speaker turns with short names, one colour
// per speaker, following the end. Re-rendered every 2 s and when the spoken lines change.
class TranscriptPeek : public QWidget
{
    Q_OBJECT

public:
    struct Turn
    {
        qint64 id = 0; // its first line's
        QString speaker;
        double at = 0; // its first line's
        QStringList text;

        bool operator==(const Turn &) const = default;
    };

    static constexpr double window = 300; // seconds before the newest line
    static constexpr double turnSpan = 90; // seconds one turn may cover from its first line

    TranscriptPeek(DockHost &host, bool dark, QWidget *parent = nullptr);

    // Lines of one speaker less than 90 s after the turn's first line join that turn.
    static QList<Turn> turns(const QList<SpokenLine> &lines);
    // Full name to the name shown: the first word; first word and initial where first names clash (for
    // names of two or more words); "Someone" for a name without words.
    static QMap<QString, QString> shortNames(const QSet<QString> &names);
    // The first character of a word as the reader sees it (a whole grapheme cluster).
    static QString initial(const QString &word);
    // The lines less than 300 s before the newest one.
    static QList<SpokenLine> recent(const QList<SpokenLine> &lines);
    // The speaker palette of a colour scheme; speakers take them in order of their first turn, then again.
    static const QList<QColor> &inks(bool dark);

    void render(double now);
    void refresh();
    bool hasFullTranscriptButton() const;
    // The rows' names as shown, in order (tests).
    QStringList shownNames() const;
    // Where the rows are seen, and each row's frame, in the drawer's coordinates (tests).
    QRect rowsArea() const;
    QList<QRect> rowFrames() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followEnd();

    DockHost &m_host;
    bool m_dark;
    QLabel *m_header = nullptr;
    QPushButton *m_full = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<QLabel *> m_texts; // each turn's text
    QList<Turn> m_turns;
    QStringList m_names;
    std::optional<qint64> m_lastId;
    bool m_everShown = false;
    bool m_following = false; // at the end, and the user has not scrolled away since
    QTimer m_tick;
};
