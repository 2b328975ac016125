#pragma once

#include "setup/SetupRow.h"

// A checklist row as the tests write them.
inline SetupRow row(const QString &id, SetupRow::State state, bool required = false,
    SetupRow::Fix fix = SetupRow::Fix::none(), SetupRow::Fix alt = SetupRow::Fix::none())
{
    SetupRow r;
    r.id = id;
    r.state = state;
    r.fix = fix;
    r.alt = alt;
    r.required = required;
    return r;
}
