#pragma once

#include <utility>

// The rule of every observable property: a setter stores the new value and announces it with the owner's
// signal only when it differs from the stored one.
//     void Recap::setRunning(bool running) { Property::set(this, m_running, running, &Recap::runningChanged); }
namespace Property {
// Returns whether the value changed (and the signal was emitted).
template <typename Owner, typename Signal, typename T, typename U>
bool set(Owner *owner, T &field, U &&value, Signal changed)
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    (owner->*changed)();
    return true;
}
}
