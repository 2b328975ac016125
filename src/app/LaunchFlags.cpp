#include "app/LaunchFlags.h"

#include <QCoreApplication>

bool LaunchFlags::has(const QStringList &arguments, const QString &flag)
{
    // The program's own name is not a flag.
    return arguments.indexOf(flag, 1) >= 1;
}

std::optional<QString> LaunchFlags::value(const QStringList &arguments, const QString &flag)
{
    const qsizetype at = arguments.indexOf(flag, 1);
    if (at < 1 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
}

bool LaunchFlags::has(const QString &flag)
{
    return has(QCoreApplication::arguments(), flag);
}

std::optional<QString> LaunchFlags::value(const QString &flag)
{
    return value(QCoreApplication::arguments(), flag);
}
