/*
 * Implements ScopedEnv, which swaps one environment variable for an object's life, and TempHome.
 * TempHome creates a throwaway home with the program's folder inside it and points HOME and
 * MELLOWIN_HOME at them.
 */
#include "TempHome.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>

ScopedEnv::ScopedEnv(const char *name, const QByteArray &value)
    : m_name(name)
{
    // An unset variable is told apart from an empty one, so the destructor unsets it rather than
    // setting it empty.
    if (qEnvironmentVariableIsSet(name))
        m_old = qgetenv(name);
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (m_old)
        qputenv(m_name.constData(), *m_old);
    else
        qunsetenv(m_name.constData());
}

TempHome::TempHome()
{
    // mkpath also creates home() on the way.
    QDir().mkpath(mellowinHome());
    m_home.emplace("HOME", home().toUtf8());
    m_mellowinHome.emplace("MELLOWIN_HOME", mellowinHome().toUtf8());
}

QString TempHome::write(const QString &relative, const QByteArray &content) const
{
    const QString path = mellowinHome() + '/' + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    return path;
}

QByteArray TempHome::read(const QString &relative) const
{
    QFile file(mellowinHome() + '/' + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString TestPaths::buildDir()
{
    return QStringLiteral(MELLOWIN_BUILD_DIR);
}
QString TestPaths::sourceDir()
{
    return QStringLiteral(MELLOWIN_SOURCE_DIR);
}
QString TestPaths::simBinary()
{
    return QStringLiteral(MELLOWIN_SIM_BIN);
}

QProcessEnvironment TempHome::programEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("MELLOWIN_HOME"), mellowinHome());
    // offscreen lets the GUI program run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}
