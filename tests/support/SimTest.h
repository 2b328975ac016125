/*
 * A gtest fixture whose SetUp points QUARN_SIM_DIR at a folder inside the temporary home and
 * QUARN_SIM_PACE_MS at 10. It then runs the simulator's init for the program home and aborts the
 * test if that fails. Its static helpers run a program to completion, read the JSON-lines files in
 * the state folder and poll for a condition. The ScopedEnv members put both variables back when
 * the fixture ends.
 */
#pragma once
// Drives the built simulator the way the program will: by running its links, with a private state folder.

#include "TempHome.h"
#include "TestTools.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

struct SimRun
{
    // Stays -1 when the program did not start, timed out or crashed.
    int code = -1;
    QByteArray out, err;
    // Returns an empty object when the output is not a single JSON object.
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

class SimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_state.emplace("QUARN_SIM_DIR", (home.root() + QStringLiteral("/sim")).toUtf8());
        m_pace.emplace("QUARN_SIM_PACE_MS", "10");
        const SimRun init = driver({ QStringLiteral("init"), QStringLiteral("--home"), home.mellowinHome() });
        ASSERT_EQ(init.code, 0) << init.err.constData();
    }

    QString stateDir() const { return home.root() + QStringLiteral("/sim"); }
    QString H() const { return home.mellowinHome(); }
    static QString bin() { return TestPaths::buildDir() + QStringLiteral("/share/mellowin/bin"); }
    QString cli(const QString &name = QStringLiteral("quarn")) const { return H() + QStringLiteral("/quarn/") + name; }

    static SimRun run(const QString &program, const QStringList &args, const QByteArray &input = QByteArray(),
        int timeoutMs = TestTools::roomyMs)
    {
        QProcess p;
        p.start(program, args);
        SimRun r;
        if (!p.waitForStarted(timeoutMs))
            return r;
        // Standard input is closed either way, so a child that reads it sees end of input rather
        // than waiting.
        if (!input.isNull())
            p.write(input);
        p.closeWriteChannel();
        // A program that runs over time is killed and reaped; the result then has code -1 and no
        // output.
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    static SimRun driver(const QStringList &args) { return run(TestPaths::simBinary(), args); }

    QString startCall(const QString &people = QStringLiteral("Ann Lee,Bo Chen"))
    {
        const SimRun r = driver({ QStringLiteral("call-start"), QStringLiteral("--people"), people });
        EXPECT_EQ(r.code, 0) << r.err.constData();
        // The driver's standard output, trimmed of its line end.
        return QString::fromUtf8(r.out).trimmed();
    }

    // Lines of a JSON-lines file in the state folder or below the program's home.
    static QList<QJsonObject> lines(const QString &path) { return TestTools::jsonLines(path); }

    QList<QJsonObject> invocations(const QString &tool) const
    {
        QList<QJsonObject> result;
        // Keeps only the records whose tool field equals the name, in file order.
        for (const QJsonObject &o : lines(stateDir() + QStringLiteral("/invocations.ndjson"))) {
            if (o.value(QStringLiteral("tool")).toString() == tool)
                result.append(o);
        }
        return result;
    }

    // Polls until `done` holds; real waits only on the simulator's own children.
    static bool waitFor(const std::function<bool()> &done, int timeoutMs = TestTools::roomyMs)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            // Unlike TestTools::waitFor, no Qt events are processed between checks, only a 5 ms
            // sleep.
            if (t.elapsed() > timeoutMs)
                return false;
            QThread::msleep(5);
        }
        return true;
    }

    // Reads one line from a streaming child, waiting up to `timeoutMs`.
    static std::optional<QJsonObject> nextLine(QProcess &p, int timeoutMs = TestTools::roomyMs)
    {
        QElapsedTimer t;
        t.start();
        while (!p.canReadLine()) {
            // Each wait gets only the time left, so the total stays near timeoutMs; a line that is
            // not a JSON object gives an empty object.
            if (t.elapsed() > timeoutMs || !p.waitForReadyRead(int(timeoutMs - t.elapsed())))
                return std::nullopt;
        }
        return QJsonDocument::fromJson(p.readLine()).object();
    }

    TempHome home;

private:
    std::optional<ScopedEnv> m_state, m_pace;
};
