/*
 * A small rounded text button that calls its action when clicked; its minimum size is its size
 * hint, so layouts never shrink it below the title.
 */
#pragma once

#include <QAbstractButton>
#include <QString>

#include <functional>

// A small rounded text button.
class CardButton : public QAbstractButton
{
    Q_OBJECT

public:
    CardButton(const QString &title, std::function<void()> action, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_action;
};
