#pragma once
// Shared by the tool windows' tests: a private user-defaults file, a stand-in central model and a place for the
// offscreen pictures.

#include "TempHome.h"

#include "tools/ToolsHost.h"

#include <QDir>
#include <QImage>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

// User defaults in a temporary folder for the life of the object.
class ScopedSettings
{
public:
    ScopedSettings() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path()); }
    ~ScopedSettings()
    {
        QSettings().clear();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }

private:
    QTemporaryDir m_dir;
};

// The central model as the tool windows see it.
class FakeToolsHost : public ToolsHost
{
public:
    NotebookLog *notebookLog() const override { return log; }
    CardHost *cardHost() override { return &host; }
    void showSetup() override { ++setupShown; }

    NotebookLog *log = nullptr;
    InertCardHost host;
    int setupShown = 0;
};

// Saves a widget's offscreen picture under build/test-artifacts.
inline QImage saveArtifact(QWidget &widget, const QString &name)
{
    const QImage shot = widget.grab().toImage();
    const QString dir = TestPaths::buildDir() + QStringLiteral("/test-artifacts");
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + name)) << name.toStdString();
    return shot;
}
