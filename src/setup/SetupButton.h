#pragma once

#include <QAbstractButton>

// The setup window's capsule buttons: primary ones glow in the accent colour while the window is active,
// secondary ones are plain frosted glass. `small` is the compact size used inside checklist rows.
class SetupButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Kind { primary, secondary };

    SetupButton(const QString &title, Kind kind, bool small, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    // A web page opens: the label ends in an arrow.
    void setLeaves(bool leaves);
    bool leaves() const { return m_leaves; }

    // Display P3 (118, 105, 242).
    static QColor accent();

    QSize sizeHint() const override;
    // Clear room on every side of the capsule, where the glow shows; layouts subtract it from their gaps.
    static constexpr int glowRoom = 4;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Primary and in the active window: the accent fill and its glow.
    bool lit() const;
    QRectF capsule() const;

    Kind m_kind;
    bool m_small;
    bool m_leaves = false;
};
