#pragma once

#include <QByteArray>
#include <QDir>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// Sets an environment variable for the life of the object and puts the old value back afterwards.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    QByteArray m_name;
    std::optional<QByteArray> m_old;
};

// A temporary user home with the program's home folder inside it:
// HOME=<tmp>/home and MELLOWIN_HOME=<tmp>/home/.quarn/mellowin (created).
class TempHome
{
public:
    TempHome();
    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    QString mellowinHome() const { return home() + QStringLiteral("/.quarn/mellowin"); }
    QString root() const { return m_dir.path(); }
    // Writes a file below the program's home folder, creating folders; returns its path.
    QString write(const QString &relative, const QByteArray &content) const;
    QByteArray read(const QString &relative) const;
    // The environment for running the built program in this home, offscreen.
    QProcessEnvironment programEnvironment() const;

private:
    QTemporaryDir m_dir;
    std::optional<ScopedEnv> m_home;
    std::optional<ScopedEnv> m_mellowinHome;
};

namespace TestPaths {
QString buildDir(); // the CMake build folder
QString sourceDir(); // the repository
QString simBinary(); // the simulator program
}
