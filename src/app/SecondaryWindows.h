#pragma once

#include "tools/KeptWindow.h"

class PreviewModel;

// Windows still to come: each shows an empty window of its title.
class PlaceholderWindow : public KeptWindow
{
    Q_OBJECT
public:
    PlaceholderWindow(QString title, QObject *parent = nullptr);
    void show(PreviewModel *model);

protected:
    QWidget *build() override;

private:
    QString m_title;
};

class CardTunerWindow : public PlaceholderWindow
{
    Q_OBJECT
public:
    explicit CardTunerWindow(QObject *parent = nullptr);
};

class FeedbackWindow : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};
