#pragma once

#include "tools/KeptWindow.h"

class PreviewModel;

// The feedback form is still to come: until then the menu opens an empty window of its title.
class FeedbackWindow : public KeptWindow
{
    Q_OBJECT
public:
    explicit FeedbackWindow(QObject *parent = nullptr);
    void show(PreviewModel *model);

protected:
    QWidget *build() override;
};
