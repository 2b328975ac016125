// "config.json" in the program's home folder, read through the same path the program uses.
#include "FuzzInput.h"

#include "core/MellowinConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <cstdlib>

namespace {
QString home;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A home of its own, so the fuzzer never touches a real one.
    home = QDir::tempPath() + QStringLiteral("/mellowin-fuzz-config-")
        + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(home);
    qputenv("MELLOWIN_HOME", QFile::encodeName(home));
    // One warning per bad file would flood the fuzzer's output.
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    std::atexit([] { QDir(home).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QFile file(MellowinConfig::url());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    MellowinConfig::read();
    MellowinConfig::string(QStringLiteral("project"));
    MellowinConfig::projectIsChosen();
    AgentModel::current();
    return 0;
}
