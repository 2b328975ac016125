#pragma once

#include "setup/SetupChecklistRow.h"
#include "setup/SetupChecks.h"
#include "setup/SetupRow.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class Clipboard;
class QLabel;
class QStackedLayout;
class QVBoxLayout;
class SetupButton;
class SetupWisp;
class UrlOpener;

// The content of the setup window: the mark, the title, the checklist of the steps the user acts on, and
// Done. It follows the checklist model and carries out the rows' buttons.
class SetupView : public QWidget
{
    Q_OBJECT
public:
    // What the view reaches outside itself; tests hand in fakes.
    struct Services
    {
        UrlOpener *opener = nullptr;
        Clipboard *clipboard = nullptr;
        // Runs `task` after `ms` milliseconds on the main thread (a single-shot timer unless replaced).
        std::function<void(int ms, std::function<void()> task)> later;
        // Asks the user for the agent's folder; none when cancelled (a folder dialog unless replaced).
        std::function<std::optional<QString>(QWidget *parent)> chooseFolder;
    };

    SetupView(SetupChecks *checks, Services services, QWidget *parent = nullptr);
    ~SetupView() override;

    SetupChecks *checks() const { return m_checks; }
    SetupWisp *wisp() const { return m_wisp; }
    // The rows the view lists, in the model's order: "cli", "claude" and "wiki"; "voice" when push to talk lacks
    // something, or when the window was opened at that step.
    static QList<SetupRow> stepRows(const QList<SetupRow> &rows, const std::optional<QString> &step = std::nullopt);
    // No rows yet, or every row still checking.
    static bool firstCheck(const QList<SetupRow> &rows);
    // No required row is missing.
    static bool ready(const QList<SetupRow> &rows);
    // The line under the title while setup is simulated.
    static QString caption(const QString &setting, const QSet<QString> &simulatedIDs);
    // The "cli" row when it asks for the host's permission (fix "auth", missing); otherwise none.
    static std::optional<SetupRow> quarnAuthDue(const QList<SetupRow> &rows);

    // The row the window was opened for; none for the whole checklist.
    void setStep(const std::optional<QString> &step);
    const std::optional<QString> &step() const { return m_step; }

    // Asks the host for its command-line permission, 0.8 s later, the first time the rows show it is due.
    void askQuarnIfDue();
    bool askedQuarn() const { return m_askedQuarn; }

    // Carries out one of a row's buttons.
    void perform(const SetupRow &row, const SetupChecklistRow::Action &action);
    // The title a copy button shows for a moment after it copied, and how long.
    static inline const QString copiedTitle = QStringLiteral("Copied");
    static constexpr int copiedMs = 1500;
    // The copy button of `rowId` (its fix, or its alternative with `alt`) copied less than copiedMs ago.
    bool showsCopied(const QString &rowId, bool alt) const;

    // The view over `checks` as a picture, drawn without a window (the mark at rest).
    static QImage picture(SetupChecks *checks, qreal devicePixelRatio = 1);

    static const QString title;
    static constexpr int minimumHeight = 390;
    // The window's type: a font of `size` pixels.
    static QFont pixelFont(int size, QFont::Weight weight = QFont::Normal);
    // The window's colour behind everything.
    static QColor background();

signals:
    // Done was pressed.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refresh();

    QPointer<SetupChecks> m_checks;
    Services m_services;
    bool m_askedQuarn = false;
    // The copy button that copied last, while it says so, and a count of copies so only the latest one's timer
    // turns it back.
    std::optional<std::pair<QString, bool>> m_copied;
    int m_copies = 0;
    std::optional<QString> m_step;
    SetupWisp *m_wisp = nullptr;
    QLabel *m_caption = nullptr;
    QStackedLayout *m_pages = nullptr;
    QWidget *m_card = nullptr;
    QVBoxLayout *m_cardRows = nullptr;
    SetupButton *m_done = nullptr;
    std::optional<QPoint> m_dragFrom;
};
