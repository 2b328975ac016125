#pragma once

#include "tools/KeptWindow.h"

#include <QPointer>
#include <QSize>

class CardStyle;
class CardTuner;
class ToolsHost;

// The one card tuner window. Closing it drops the edits that were not saved.
class CardTunerWindow : public KeptWindow
{
    Q_OBJECT
public:
    static inline const QString frameName = QStringLiteral("MellowinCardTuner");

    // `style` defaults to the program's shared card style.
    explicit CardTunerWindow(QObject *parent = nullptr, CardStyle *style = nullptr);

    void show(ToolsHost *model);

    // Available once the window is built.
    CardTuner *tuner() const;

    // `wanted` shrunk to fit, frame included, in a screen's available area.
    static QSize fitted(QSize wanted, QSize available);

protected:
    QWidget *build() override;
    void closing() override;

private:
    CardStyle &style() const;

    ToolsHost *m_model = nullptr;
    QPointer<CardStyle> m_style;
    QPointer<CardTuner> m_tuner;
};
