#include "call/TurnStack.h"

#include <algorithm>

TurnStack::TurnStack(int spacing)
    : m_spacing(spacing)
{ }

void TurnStack::resize(qsizetype count, int height)
{
    const qsizetype old = m_heights.size();
    m_heights.resize(count);
    if (m_tops.size() > count)
        m_tops.resize(count);
    for (qsizetype i = old; i < count; ++i)
        m_heights[i] = height;
    m_settled = std::min(m_settled, std::min(old, count));
}

void TurnStack::setHeight(qsizetype index, int height)
{
    if (m_heights[index] == height)
        return;
    m_heights[index] = height;
    // The tops up to this turn stay; the ones after it move.
    m_settled = std::min(m_settled, index + 1);
}

void TurnStack::settleTops() const
{
    const qsizetype count = m_heights.size();
    m_tops.resize(count);
    for (qsizetype i = std::max<qsizetype>(m_settled, 0); i < count; ++i)
        m_tops[i] = i == 0 ? 0 : m_tops[i - 1] + m_heights[i - 1] + m_spacing;
    m_settled = count;
}

int TurnStack::top(qsizetype index) const
{
    if (m_settled < m_heights.size())
        settleTops();
    return m_tops[index];
}

int TurnStack::total() const
{
    return m_heights.isEmpty() ? 0 : bottom(m_heights.size() - 1);
}

std::pair<qsizetype, qsizetype> TurnStack::within(int from, int to) const
{
    if (m_heights.isEmpty() || to <= from)
        return { 0, 0 };
    if (m_settled < m_heights.size())
        settleTops();
    // The last turn starting at or above `from`, unless it ends before `from` (then `from` is in the gap after it).
    qsizetype first = std::upper_bound(m_tops.cbegin(), m_tops.cend(), from) - m_tops.cbegin() - 1;
    first = std::max<qsizetype>(first, 0);
    if (bottom(first) <= from)
        ++first;
    const qsizetype last = std::lower_bound(m_tops.cbegin(), m_tops.cend(), to) - m_tops.cbegin();
    return { first, std::max(first, last) };
}
