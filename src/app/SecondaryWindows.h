#pragma once

#include <QObject>

class FeedbackWindow : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};
