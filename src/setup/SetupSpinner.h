#pragma once

#include <QTimer>
#include <QWidget>

// A spinning progress mark; it turns only while visible.
class SetupSpinner : public QWidget
{
    Q_OBJECT
public:
    enum class Size { small, large };
    explicit SetupSpinner(Size size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};
