#pragma once

#include "tools/KeptWindow.h"

#include <QPointer>

class FeedbackView;
class ToolsHost;

// The one feedback window. Cancel and the close button only hide it, so the text, the toggle and any message
// are there at the next show; a failed post shows it again.
class FeedbackWindow : public KeptWindow
{
    Q_OBJECT
public:
    static constexpr QSize contentSize { 460, 324 };

    explicit FeedbackWindow(QObject *parent = nullptr);

    void show(ToolsHost *model);

    // Available once the window is built.
    FeedbackView *view() const;

protected:
    QWidget *build() override;

private:
    ToolsHost *m_model = nullptr;
    QPointer<FeedbackView> m_view;
};
