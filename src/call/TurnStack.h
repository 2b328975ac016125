#pragma once

#include <QList>

#include <utility>

// Where the transcript's turns sit in their column: each turn's height, stacked top to bottom with a fixed
// spacing. The page builds only the turns that reach into view; the others keep an estimated height here
// until they are measured.
class TurnStack
{
public:
    explicit TurnStack(int spacing = 0);

    qsizetype count() const { return m_heights.size(); }
    // Keeps the first `count` heights; turns added get `height`.
    void resize(qsizetype count, int height);
    void setHeight(qsizetype index, int height);
    int height(qsizetype index) const { return m_heights[index]; }
    int top(qsizetype index) const;
    int bottom(qsizetype index) const { return top(index) + height(index); }
    int total() const;
    // The turns that reach into [from, to), as the half-open range [first, last); first == last when none.
    std::pair<qsizetype, qsizetype> within(int from, int to) const;

private:
    void settleTops() const;

    int m_spacing;
    QList<int> m_heights;
    mutable QList<int> m_tops;
    mutable qsizetype m_settled = 0; // m_tops is right below this index
};
