#include "core/QuarnCLI.h"

#include "core/IsoTime.h"
#include "core/Log.h"
#include "core/MellowinConfig.h"
#include "core/MellowinHome.h"
#include "core/QuarnHost.h"
#include "core/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

QString QuarnCLI::key(const QString &env)
{
    return env == QLatin1String("prod") ? QStringLiteral("quarnCLI") : QStringLiteral("quarnCLI.") + env;
}

std::optional<QString> QuarnCLI::answer()
{
    return MellowinConfig::string(key(QuarnHost::current().env));
}

namespace {
// With no answer recorded, a status.json that names a call counts as asked.
bool statusNamesACall()
{
    if (QuarnHost::current().isEmbedded())
        return false;
    const std::optional<QByteArray> bytes = SmallFile::read(MellowinHome::path(QStringLiteral("status.json")));
    if (!bytes)
        return false;
    const QJsonDocument status = QJsonDocument::fromJson(*bytes);
    const QJsonValue call = status.object().value(QStringLiteral("call"));
    return status.isObject() && call.isString() && !call.toString().isEmpty();
}
}

bool QuarnCLI::asked()
{
    return answer() || statusNamesACall();
}

bool QuarnCLI::mayRun(const QString &env)
{
    // For the current variant any recorded answer, "denied" included, lets commands run: a refusal is
    // only a past result, and the tool works as soon as the user allows it in the host.
    if (env == QuarnHost::current().env)
        return asked();
    return MellowinConfig::string(key(env)) == QLatin1String("allowed");
}

void QuarnCLI::record(const std::optional<QString> &value)
{
    std::optional<QJsonValue> stored;
    if (value)
        stored = QJsonValue(*value);
    // A failed save has logged its reason already.
    if (MellowinConfig::set(key(QuarnHost::current().env), stored))
        qCInfo(lcApp, "host tool answer recorded: %s", value ? qUtf8Printable(*value) : "none");
    else
        qCWarning(lcApp, "host tool answer not recorded: %s", value ? qUtf8Printable(*value) : "none");
}

std::optional<QString> QuarnCLI::install()
{
    const QuarnHost &host = QuarnHost::current();
    const std::optional<QString> app = host.appURL ? host.appURL : QuarnHost::installedApp(host.bundleID);
    if (!app)
        return host.processName + QStringLiteral(" isn't installed.");
    const QString cli = QuarnHost::toolIn(*app);
    const QFileInfo info(cli);
    if (!info.isFile() || !info.isExecutable())
        return host.processName + QStringLiteral(" carries no CLI.");
    const QString folder = QDir::homePath() + QStringLiteral("/.local/bin");
    const QString link = folder + '/' + host.cliName;
    if (MellowinHome::linkTarget(link) == cli)
        return std::nullopt;
    if (!QDir().mkpath(folder))
        return QStringLiteral("Couldn't install the CLI: cannot create ") + folder;
    if (const std::optional<QString> error = MellowinHome::placeLink(link, cli, IsoTime::now()))
        return QStringLiteral("Couldn't install the CLI: ") + error->left(120);
    return std::nullopt;
}

bool QuarnCLI::refused(const QString &out, const QString &err)
{
    // Joined on a line break, so no sign is made up across the seam of the two streams.
    const QString text = (out + QLatin1Char('\n') + err).toLower();
    if (text.contains(QLatin1String("not signed in")))
        return false;
    for (const char *sign : { "unauthorized", "401", "no such file", "connection refused" }) {
        if (text.contains(QLatin1String(sign)))
            return true;
    }
    return false;
}
