#pragma once

#include <QObject>
#include <QPointer>

class PreviewModel;
class QWidget;

// A window owner that builds its window on first show and keeps it.
class KeptWindow : public QObject
{
    Q_OBJECT
public:
    KeptWindow(QString title, QObject *parent = nullptr);
    ~KeptWindow() override;
    void show(PreviewModel *model);
    QWidget *window() const;

private:
    QString m_title;
    QPointer<QWidget> m_window;
};

class SettingsWindow : public KeptWindow
{
    Q_OBJECT
public:
    explicit SettingsWindow(QObject *parent = nullptr);
};

class CardTunerWindow : public KeptWindow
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
