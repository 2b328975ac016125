// `quarn-sim play SCENARIO`: a timed call read from a small text file (see scenarios/demo.scn).
#include "Sim.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace Sim {

// Every step whose command is not in notebookKinds is handed to this, and a non-zero return stops
// playback at that step.
int driverCommand(const QString &command, const QStringList &rest);

namespace {

// Splits a scenario line into words: blanks separate, '…' is literal, "…" allows \" and \\.
std::optional<QStringList> words(const QString &line)
{
    QStringList result;
    QString word;
    // Tracks whether a word is open even when it holds nothing, so a quoted empty string still
    // counts: the line a '' becomes the two words "a" and "".
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // A quote may start in the middle of a word and joins onto it, so ab'c d' gives the single
        // word "abc d".
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            inWord = true;
            qsizetype j = i + 1;
            for (; j < line.size() && line.at(j) != c; ++j) {
                if (c == QLatin1Char('"') && line.at(j) == QLatin1Char('\\') && j + 1 < line.size())
                    ++j;
                word += line.at(j);
            }
            // Running off the end without finding the matching quote rejects the whole line, not
            // just the word.
            if (j >= line.size())
                return std::nullopt; // unterminated quote
            // Leaves i on the closing quote, and the loop's ++i moves past it.
            i = j;
        } else if (c.isSpace()) {
            if (inWord)
                result.append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no trailing blank to close it, so it is added here.
    if (inWord)
        result.append(word);
    return result;
}

// Steps whose command is one of these kinds are written straight into the live call's notebook as
// a record of that type, and their second word must be a JSON object.
const QStringList notebookKinds
    = { QStringLiteral("call"), QStringLiteral("topic"), QStringLiteral("note"), QStringLiteral("revise"),
          QStringLiteral("pin"), QStringLiteral("clear"), QStringLiteral("delete"), QStringLiteral("status") };

struct Step
{
    // Seconds from the start of playback, not from the previous step; play divides it by the
    // speed.
    double at = 0;
    QStringList words;
    // The file line the step came from, kept for the failure message.
    int line = 0;
};

} // namespace

static int play(const QList<Step> &steps, const QString &name, double speed);

int playScenario(const QStringList &rest)
{
    // Either a file path or the name of a built-in scenario.
    const QString name = rest.value(0);
    if (name.isEmpty()) {
        err("quarn-sim: play needs a scenario (a file, or a built-in name such as demo)\n");
        return 2;
    }
    double speed = 1;
    // With no value after --speed, the default of 1 stays. A value that is not a number converts
    // to 0 and is rejected just below.
    if (const qsizetype i = rest.indexOf(QStringLiteral("--speed")); i >= 0 && i + 1 < rest.size())
        speed = rest.at(i + 1).toDouble();
    if (speed <= 0) {
        err("quarn-sim: --speed must be a positive number\n");
        return 2;
    }
    QString path = name;
    // A name that is not an existing file is looked up among the resources, so demo becomes
    // ":/scenarios/demo.scn".
    if (!QFileInfo(path).isFile())
        path = QStringLiteral(":/scenarios/") + name + QStringLiteral(".scn");
    const auto text = readFile(path);
    if (!text) {
        err("quarn-sim: no scenario " + name.toUtf8() + "\n");
        return 2;
    }

    // Read and check every step before playing any, so a typo does not leave a half-played call behind.
    QList<Step> steps;
    // Blank and comment lines are counted too, so error messages point at the real line of the
    // file.
    int number = 0;
    for (const QString &raw : QString::fromUtf8(*text).split(QLatin1Char('\n'))) {
        ++number;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const auto parts = words(line);
        bool ok = false;
        Step step;
        // A step needs at least a time and a command. With fewer words, or a time that is not a
        // number, ok stays false.
        if (parts && parts->size() >= 2)
            step.at = parts->at(0).toDouble(&ok);
        if (!ok) {
            err("quarn-sim: " + name.toUtf8() + ":" + QByteArray::number(number) + ": not \"SECONDS COMMAND …\"\n");
            return 2;
        }
        step.words = parts->mid(1);
        step.line = number;
        // Notebook steps get their JSON checked now. A missing second word defaults to "{}" and
        // passes.
        if (notebookKinds.contains(step.words.at(0))) {
            const QJsonDocument doc = QJsonDocument::fromJson(step.words.value(1, QStringLiteral("{}")).toUtf8());
            if (!doc.isObject()) {
                err("quarn-sim: " + name.toUtf8() + ":" + QByteArray::number(number) + ": needs a JSON object\n");
                return 2;
            }
        }
        steps.append(step);
    }

    // While a scenario plays, its notes are the agent's: a running fake agent keeps its own scripted ones back.
    auto setPlaying = [](bool on) {
        // Reads, changes and saves host.json under the state lock, so a concurrent writer cannot
        // lose the flag.
        locked([&] {
            QJsonObject host = hostState();
            if (on)
                host.insert(QStringLiteral("playing"), true);
            else
                host.remove(QStringLiteral("playing"));
            saveHost(host);
        });
    };
    setPlaying(true);
    const int code = play(steps, name, speed);
    setPlaying(false);
    return code;
}

static int play(const QList<Step> &steps, const QString &name, double speed)
{
    // Every due time is measured from this one start. A slow step therefore does not push later
    // steps back; any step already overdue runs at once.
    const qint64 start = nowMs();
    for (const Step &step : steps) {
        // For example, at = 3 with speed 2 gives a due time of start + 1500 ms.
        const qint64 due = start + qint64(step.at * 1000 / speed);
        if (const qint64 wait = due - nowMs(); wait > 0)
            sleepMs(int(wait));
        const QString command = step.words.at(0);
        int code = 0;
        if (notebookKinds.contains(command)) {
            // The live call is read when the step plays, so an earlier driver step that starts a
            // call supplies the id. With no live call the step fails.
            const QString call
                = hostState().value(QStringLiteral("call")).toObject().value(QStringLiteral("id")).toString();
            QJsonObject record = QJsonDocument::fromJson(step.words.value(1, QStringLiteral("{}")).toUtf8()).object();
            // Set after the JSON fields, so a "type" field in the scenario is overwritten by the
            // command.
            record.insert(QStringLiteral("type"), command);
            code = call.isEmpty() || !appendRecord(call, record) ? 1 : 0;
        } else {
            code = driverCommand(command, step.words.mid(1));
        }
        // The first failing step ends playback and later steps are not played, but playScenario
        // still clears the playing flag.
        if (code != 0) {
            err("quarn-sim: " + name.toUtf8() + ":" + QByteArray::number(step.line) + ": " + command.toUtf8()
                + " failed\n");
            return 1;
        }
    }
    return 0;
}

} // namespace Sim
