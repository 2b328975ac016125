#pragma once

#include "notebook/CardStyle.h"
#include "notebook/PadNote.h"

#include <QList>
#include <QPair>
#include <QString>

// One control of the card tuner's form, bound to one field of the card style.
struct TunerControl
{
    enum class Kind { slider, choice, toggle };

    Kind kind = Kind::slider;
    QString title;
    // The bound field: exactly one of these is set, after the kind.
    double CardStyleValues::*number = nullptr;
    QString CardStyleValues::*text = nullptr;
    bool CardStyleValues::*flag = nullptr;
    // Sliders.
    double min = 0;
    double max = 1;
    double step = 1;
    bool percent = false;
    QString unit;
    // Pickers: (value, label) in menu order.
    QList<QPair<QString, QString>> options;

    // The slider's whole steps from `min` to `max`.
    int steps() const;
    // The step nearest to a value, clamped to the range.
    int stepOf(double value) const;
    // The value of a step, computed so that every step of a decimal grid comes out as the decimal it names.
    double valueAt(int step) const;
};

struct TunerSection
{
    QString title;
    QList<TunerControl> controls;
};

namespace CardTunerTable {
// The form's sections after "Preview", in order, with every style control.
const QList<TunerSection> &sections();
// The text beside a slider: a rounded percentage, one decimal for steps under 1, else the whole number
// (truncated) with the unit.
QString valueText(double value, double step, bool percent, const QString &unit);
// The seven sample notes, stamped `at`; the first takes the keys, the voted-down one is last.
QList<PadNote> samples(double at);
// The status beside Revert and Save.
QString status(bool savedNote, const CardStyleValues &live, const CardStyleValues &saved);
}
