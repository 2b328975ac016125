#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The simulator's host and agents end with this program, even when it is killed.
    qputenv("QUARN_SIM_OWNER", QByteArray::number(qint64(QCoreApplication::applicationPid())));
    // Qt warns about a missing or foreign runtime folder; give it one of its own.
    QTemporaryDir runtime(QDir::tempPath() + QStringLiteral("/mellowin-xdg-XXXXXX"));
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quarn"));
    QApplication::setApplicationName(QStringLiteral("MellowinTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
