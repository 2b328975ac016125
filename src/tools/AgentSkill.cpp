/*
 * Lists agent skills and stores the agent instructions. `in` reads the SKILL.md of each entry in a
 * skills folder in sorted name order. It skips entries whose file is missing, unreadable, over 1
 * MiB or not valid UTF-8, and takes name and description from `field`, using the entry name when
 * there is no name line. `AgentInstructions` keeps the trimmed draft in the config and then calls
 * `WarmAgentRestart::restartParkedLater`.
 */
#include "tools/AgentSkill.h"

#include "core/MellowinConfig.h"
#include "core/Scripts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QStringDecoder>

namespace {
// A skill file is a short text; anything larger is not one.
constexpr qint64 maxSkillFile = 1 << 20;

std::optional<QString> readUtf8(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reading one byte past the limit tells an over-size file apart from one exactly at the limit.
    const QByteArray bytes = file.read(maxSkillFile + 1);
    if (bytes.size() > maxSkillFile)
        return std::nullopt;
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(bytes);
    // Any invalid UTF-8 sequence rejects the whole file.
    if (decode.hasError())
        return std::nullopt;
    return text;
}
}

QList<AgentSkill> AgentSkill::all()
{
    return in(Scripts::plugin() + QStringLiteral("/skills"));
}

QList<AgentSkill> AgentSkill::in(const QString &skillsFolder)
{
    QList<AgentSkill> skills;
    // Hidden entries are included, and sorting makes the order independent of the directory
    // listing. An entry that is a plain file yields no SKILL.md and is skipped by `readUtf8`.
    QStringList names = QDir(skillsFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end());
    for (const QString &entry : std::as_const(names)) {
        const QString file = skillsFolder + QLatin1Char('/') + entry + QStringLiteral("/SKILL.md");
        const std::optional<QString> text = readUtf8(file);
        if (!text)
            continue;
        skills.append({ field(*text, QStringLiteral("name")).value_or(entry),
            field(*text, QStringLiteral("description")).value_or(QString()), file });
    }
    return skills;
}

std::optional<QString> AgentSkill::field(const QString &text, const QString &key)
{
    const QString prefix = key + QLatin1Char(':');
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Only the first 30 lines are searched, and the first matching line wins. The key must begin
    // the line exactly, with no leading blanks.
    for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), 30); ++i) {
        QString line = lines[i];
        // A file written with Windows line ends leaves no carriage return in a value.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.startsWith(prefix))
            continue;
        QString value = line.mid(prefix.size());
        const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (!value.isEmpty() && blank(value.front()))
            value.remove(0, 1);
        while (!value.isEmpty() && blank(value.back()))
            value.chop(1);
        // One pair of surrounding quotes is dropped, so `name: "Plan it" ` gives `Plan it`. A lone
        // `"` stays, since it needs a size above 1.
        if (value.size() > 1 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

QString AgentInstructions::read()
{
    return MellowinConfig::string(QStringLiteral("agentInstructions")).value_or(QString());
}

void AgentInstructions::save(const QString &draft)
{
    const QString trimmed = draft.trimmed();
    // A draft that is empty after trimming passes std::nullopt instead of an empty string.
    MellowinConfig::set(QStringLiteral("agentInstructions"),
        trimmed.isEmpty() ? std::nullopt : std::optional<QJsonValue>(QJsonValue(trimmed)));
    WarmAgentRestart::restartParkedLater();
}
