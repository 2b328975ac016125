// One program, many names: it acts as whatever it was started as.
#include "Sim.h"

#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>

// Each recognised name returns that tool's own exit status. The names are compared exactly, with
// case, and the first match wins.
int main(int argc, char **argv)
{
    Sim::argv0 = QFile::decodeName(argv[0]);
    for (int i = 1; i < argc; ++i)
        Sim::args.append(QString::fromLocal8Bit(argv[i]));
    char real[PATH_MAX];
    // realpath resolves the running binary through any symlinks. If that fails, for instance when
    // /proc is absent, selfExe falls back to the name as started.
    Sim::selfExe = ::realpath("/proc/self/exe", real) ? QFile::decodeName(real) : Sim::argv0;
    const QByteArray as = qgetenv("QUARN_SIM_AS");
    // A non-empty QUARN_SIM_AS picks the tool whatever the binary is called. Otherwise the tool is
    // the last path part of argv[0], so "/usr/bin/quarn-dev" gives "quarn-dev" and serves the dev
    // host.
    Sim::tool = as.isEmpty() ? QFileInfo(Sim::argv0).fileName() : QString::fromUtf8(as);
    const QString &t = Sim::tool;

    if (t == QLatin1String("quarn"))
        return Sim::hostCli(QStringLiteral("prod"));
    if (t == QLatin1String("quarn-staging"))
        return Sim::hostCli(QStringLiteral("staging"));
    if (t == QLatin1String("quarn-dev"))
        return Sim::hostCli(QStringLiteral("dev"));
    if (t == QLatin1String("claude"))
        return Sim::claude();
    if (t == QLatin1String("mellowin-agent"))
        return Sim::mellowinAgent();
    if (t == QLatin1String("mellowin-ask"))
        return Sim::mellowinAsk();
    if (t == QLatin1String("mellowin-recap"))
        return Sim::mellowinRecap();
    if (t == QLatin1String("mellowin-transcript"))
        return Sim::mellowinTranscript();
    if (t == QLatin1String("mellowin-after-call"))
        return Sim::mellowinAfterCall();
    if (t == QLatin1String("mellowin-learn"))
        return Sim::mellowinLearn();
    if (t == QLatin1String("init-wiki.sh"))
        return Sim::initWiki();
    if (t == QLatin1String("mellowin"))
        return Sim::mellowin();
    if (t == QLatin1String("quarn-sim"))
        return Sim::driver();
    // An unrecognised name is still logged, then reported on standard error with exit status 2.
    Sim::logInvocation();
    Sim::err("quarn-sim: started under an unknown name: " + t.toUtf8() + "\n");
    return 2;
}
