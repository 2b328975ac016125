#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

#include <memory>

class BlurBehindKeeper;
class InputShapeKeeper;
class QPainterPath;

// A borderless, translucent, stay-on-top tool window that never takes the keyboard. Clicks pass through
// it outside the rectangles given to setInputRects().
class OverlayPanel : public QWidget
{
    Q_OBJECT

public:
    // The panel takes `content` as its only child, sized to fill it.
    explicit OverlayPanel(QWidget *content);
    ~OverlayPanel() override;

    QWidget *content() const { return m_content; }
    // Where the panel takes clicks (panel coordinates); an empty list lets every click through.
    void setInputRects(const QList<QRect> &rects);
    const QList<QRect> &inputRects() const { return m_rects; }
    // The outline of the glass the panel draws (panel coordinates), blurred behind where the compositor can.
    void setGlass(const QPainterPath &shape);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyInput();

    QWidget *m_content;
    QList<QRect> m_rects;
    std::unique_ptr<InputShapeKeeper> m_shape;
    std::unique_ptr<BlurBehindKeeper> m_blur;
};
