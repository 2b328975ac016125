#include "call/TurnList.h"

#include "call/TranscriptParts.h"

namespace {
// Widgets kept for reuse once their turn has scrolled away; building one costs more than refilling it.
constexpr qsizetype spareLimit = 32;
}

TurnList::TurnList(QWidget *parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

TurnList::~TurnList() = default;

void TurnList::setTurns(const QList<Turn> &turns)
{
    const int before = m_stack.total();
    const qsizetype kept = std::min(m_turns.size(), turns.size());
    for (qsizetype i = turns.size(); i < m_turns.size(); ++i)
        if (m_built.contains(i))
            release(i);
    m_turns.resize(turns.size());
    m_stack.resize(turns.size(), 0);
    m_measured.resize(turns.size());
    const int width = m_width > 0 ? m_width : 400;
    // A new line usually grows the last turn or adds one; the turns before it are left as they are.
    for (qsizetype i = 0; i < turns.size(); ++i) {
        if (i < kept && m_turns[i] == turns[i])
            continue;
        m_turns[i] = turns[i];
        m_measured[i] = false;
        m_stack.setHeight(i, ScriptTurn::estimatedHeight(turns[i], width));
        if (ScriptTurn *view = m_built.value(i))
            view->setTurn(turns[i]);
    }
    m_guessWidth = -1;
    if (m_stack.total() != before)
        updateGeometry();
}

int TurnList::heightForWidth(int width) const
{
    if (width == m_width)
        return m_stack.total();
    // Asked for another width than the one laid out: an estimate, which the layout at that width replaces.
    if (width != m_guessWidth) {
        int total = 0;
        for (const Turn &turn : m_turns)
            total += ScriptTurn::estimatedHeight(turn, width) + spacing;
        m_guessWidth = width;
        m_guessTotal = m_turns.isEmpty() ? 0 : total - spacing;
    }
    return m_guessTotal;
}

QSize TurnList::sizeHint() const
{
    const int width = m_width > 0 ? m_width : 400;
    return { width, heightForWidth(width) };
}

void TurnList::adoptWidth(int width)
{
    m_width = width;
    for (qsizetype i = 0; i < m_turns.size(); ++i) {
        m_measured[i] = false;
        m_stack.setHeight(i, ScriptTurn::estimatedHeight(m_turns[i], width));
    }
}

TurnList::Placed TurnList::place(int top, int bottom)
{
    Placed placed;
    const int before = m_stack.total();
    if (width() != m_width)
        adoptWidth(width());
    const auto [anchor, anchorEnd] = m_stack.within(top, top + 1);
    const int anchorTop = anchor < m_stack.count() ? m_stack.top(anchor) : 0;

    // Measuring a turn moves the ones below it, which may bring others into range: measure until nothing moves.
    std::pair<qsizetype, qsizetype> range;
    for (;;) {
        range = m_stack.within(top - margin, bottom + margin);
        bool moved = false;
        for (qsizetype i = range.first; i < range.second; ++i) {
            if (m_measured[i])
                continue;
            ScriptTurn *view = build(i);
            const int height = view->heightForWidth(m_width);
            m_measured[i] = true;
            if (height != m_stack.height(i)) {
                m_stack.setHeight(i, height);
                moved = true;
            }
        }
        if (!moved)
            break;
    }

    for (qsizetype index : m_built.keys())
        if (index < range.first || index >= range.second)
            release(index);
    for (qsizetype i = range.first; i < range.second; ++i) {
        ScriptTurn *view = build(i);
        view->setGeometry(0, m_stack.top(i), m_width, m_stack.height(i));
    }

    if (anchor < m_stack.count())
        placed.shift = m_stack.top(anchor) - anchorTop;
    placed.heightChanged = m_stack.total() != before;
    if (placed.heightChanged)
        updateGeometry();
    return placed;
}

QRect TurnList::turnGeometry(qsizetype index) const
{
    const ScriptTurn *view = m_built.value(index);
    return view ? view->geometry() : QRect();
}

ScriptTurn *TurnList::build(qsizetype index)
{
    if (ScriptTurn *view = m_built.value(index))
        return view;
    ScriptTurn *view = nullptr;
    if (!m_spare.isEmpty()) {
        view = m_spare.takeLast();
        view->setTurn(m_turns[index]);
    } else {
        view = new ScriptTurn(m_turns[index], this);
    }
    // Its height is asked for before it is placed: give it the column's width first.
    view->resize(m_width, view->height());
    view->show();
    m_built.insert(index, view);
    return view;
}

void TurnList::release(qsizetype index)
{
    ScriptTurn *view = m_built.take(index);
    if (m_spare.size() >= spareLimit) {
        delete view;
        return;
    }
    view->hide();
    m_spare.append(view);
}
