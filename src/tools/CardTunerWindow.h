#pragma once

#include "tools/KeptWindow.h"

#include <QMargins>
#include <QPointer>
#include <QRect>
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

    // What the window manager's frame is taken to add around the window before it has framed it.
    static constexpr QMargins frameRoom { 8, 40, 8, 8 };
    // `wanted` shrunk to fit, frame included, in a screen's available area.
    static QSize fitted(QSize wanted, QSize available);
    // A window's outer frame moved, and shrunk where it must, to lie wholly in a screen's available area.
    static QRect fitted(QRect frame, const QRect &available);

protected:
    QWidget *build() override;
    void closing() override;
    void restored(QWidget *window) override;

private:
    CardStyle &style() const;

    ToolsHost *m_model = nullptr;
    QPointer<CardStyle> m_style;
    QPointer<CardTuner> m_tuner;
};
