#pragma once

#include "tools/SettingsSelection.h"

#include <QAbstractButton>
#include <QFont>
#include <QScrollArea>

class QLabel;
class QVBoxLayout;

// A settings pane: its header, then grouped sections, in a column that scrolls. The pieces below are shared by
// every pane.
class SettingsForm : public QScrollArea
{
    Q_OBJECT
public:
    explicit SettingsForm(SettingsPane pane, QWidget *parent = nullptr);

    // Adds a section: an optional header text, its rows on one rounded group (none when there are no rows), and
    // an optional footer text under the group.
    void addSection(const QString &header, const QList<QWidget *> &rows, const QString &footer = QString());

    // Text colours of lesser weight, from the palette's text colour.
    static QColor secondary(const QPalette &palette);
    static QColor tertiary(const QPalette &palette);
    // `font` at a size in pixels, as everywhere in the program: a point size grows with the screen's dots per inch.
    static QFont pixels(QFont font, int size);

private:
    QVBoxLayout *m_column = nullptr;
};

// The pane's picture, title and subtitle, centred above its sections.
class SettingsPaneHeader : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPaneHeader(SettingsPane pane, QWidget *parent = nullptr);

    static QString title(SettingsPane pane);
    static QString subtitle(SettingsPane pane);
};

// A row that acts as one button: a symbol and a title, and a chevron at the far end.
class SettingsActionRow : public QAbstractButton
{
    Q_OBJECT
public:
    SettingsActionRow(const QString &title, const QString &systemImage, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_symbol;
    bool m_hover = false;
};
