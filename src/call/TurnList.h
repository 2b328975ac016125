#pragma once

#include "call/TranscriptText.h"
#include "call/TurnStack.h"

#include <QList>
#include <QMap>
#include <QWidget>

class ScriptTurn;

// The conversation's turns in one column. A long call holds thousands of turns: only those near the part in
// view are built as widgets and laid out; the others are values with an estimated height until they come near.
class TurnList : public QWidget
{
    Q_OBJECT
public:
    static constexpr int spacing = 14;
    // Turns this far above and below the part in view are built too, so a small scroll finds them ready.
    static constexpr int margin = 600;

    explicit TurnList(QWidget *parent = nullptr);
    ~TurnList() override;

    void setTurns(const QList<Turn> &turns);
    const QList<Turn> &turns() const { return m_turns; }

    struct Placed
    {
        bool heightChanged = false; // the column's height changed: the page must lay out again
        int shift = 0; // how far the turn at the top of the view moved down as turns above it were measured
    };
    // Builds and places the turns that reach into [top, bottom) of this widget, give or take the margin, and
    // lets the others go.
    Placed place(int top, int bottom);

    // The indexes of the turns built now, in order, and where one sits; for tests.
    QList<qsizetype> builtTurns() const { return m_built.keys(); }
    QRect turnGeometry(qsizetype index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return { 0, 0 }; }

private:
    void adoptWidth(int width);
    ScriptTurn *build(qsizetype index);
    void release(qsizetype index);

    QList<Turn> m_turns;
    TurnStack m_stack { spacing };
    QList<bool> m_measured;
    QMap<qsizetype, ScriptTurn *> m_built;
    QList<ScriptTurn *> m_spare;
    int m_width = -1;
    mutable int m_guessWidth = -1;
    mutable int m_guessTotal = 0;
};
