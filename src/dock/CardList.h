#pragma once

#include "notebook/PadNote.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

class DockHost;
class QScrollArea;
class QVBoxLayout;

// One note of the card list: its time, its title (red for an alert), its vote and whether it was shared.
class CardRow : public QAbstractButton
{
    Q_OBJECT

public:
    CardRow(const PadNote &note, bool dark, std::function<void()> action, QWidget *parent = nullptr);

    const PadNote &note() const { return m_note; }
    bool hovering() const { return m_hovering; }
    // The symbols after the title, in order.
    static QStringList symbols(const PadNote &note);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QFont titleFont() const;
    QFont timeFont() const;
    int titleWidth(int width) const;
    QStringList titleLines(int width) const;

    PadNote m_note;
    bool m_dark;
    bool m_hovering = false;
};

// The card drawer: this call's notes, newest first; a click on a row shows that card again. More than
// eight rows scroll in a 420-pixel view.
class CardList : public QWidget
{
    Q_OBJECT

public:
    static constexpr int directRows = 8;
    static constexpr int scrollHeight = 420;

    CardList(DockHost &host, bool dark, QWidget *parent = nullptr);

    // The notes in the order listed.
    static QList<PadNote> listed(const QList<PadNote> &notes);
    QList<CardRow *> rows() const;
    bool scrolls() const { return m_scroll != nullptr; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    void render();

    DockHost &m_host;
    bool m_dark;
    QList<PadNote> m_notes;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_heading = nullptr;
};
