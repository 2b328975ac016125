#pragma once
// Shared helpers of the simulator. Nothing here is shared with the program under test on purpose: a fault in
// the program's JSON or file handling must not be hidden by the same fault in its peer.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace Sim {

// --- the invocation -----------------------------------------------------------------------------------------
extern QString tool; // the name the program runs under
extern QStringList args; // arguments after argv[0]
extern QString argv0; // argv[0] as given
extern QString selfExe; // the real path of this program
extern QByteArray stdinRead; // what was read from standard input, when anything was

// --- folders ------------------------------------------------------------------------------------------------
QString stateDir(); // QUARN_SIM_DIR, else $HOME/.quarn-sim; created
QString mellowinHome(); // MELLOWIN_HOME, else the home recorded by `init`, else $HOME/.quarn/mellowin
QString userHome();
QString statePath(const QString &name);

// --- time ---------------------------------------------------------------------------------------------------
double nowSeconds();
qint64 nowMs();
QString isoMs(qint64 ms); // UTC with milliseconds and "Z"
QString isoNoFraction(qint64 ms);
int paceMs(); // QUARN_SIM_PACE_MS, default 1000
void sleepMs(int ms);

// --- files --------------------------------------------------------------------------------------------------
std::optional<QByteArray> readFile(const QString &path);
std::optional<QJsonObject> readObject(const QString &path);
bool writeAtomic(const QString &path, const QByteArray &data);
bool appendLine(const QString &path, const QByteArray &line); // one write, O_APPEND, adds "\n"
QList<QJsonObject> readLines(const QString &path);
QByteArray compact(const QJsonObject &o);

// Runs fn while holding an exclusive lock on the state folder, so concurrent runs of the driver and the
// host tool never lose an update of host.json.
template <typename F> auto locked(F fn) -> decltype(fn());
int lockState();
void unlockState(int fd);
template <typename F> auto locked(F fn) -> decltype(fn())
{
    struct Guard
    {
        int fd;
        ~Guard() { unlockState(fd); }
    } guard { lockState() };
    return fn();
}

// --- the simulated host --------------------------------------------------------------------------------------
QJsonObject hostState(); // host.json, with defaults
void saveHost(const QJsonObject &host);
QString failure(const QString &what); // scripted failure mode, "" when none
void logInvocation();

// Ids that end up in paths.
bool safeId(const QString &id);
bool uuidLike(const QString &id);
QString newUuid();

// True once the process named by QUARN_SIM_OWNER (a test) has ended: what the simulator left running behind it,
// the host and the agents, ends too, even when the test was killed before it could clean up.
bool ownerGone();

// In a freshly forked child: new session, standard streams on /dev/null (or `log`), every other descriptor
// closed (the state lock among them).
void detachChild(const QString &log = QString());

// Prints to stdout/stderr and flushes at once.
void out(const QByteArray &text);
void err(const QByteArray &text);

// --- entry points, one per name --------------------------------------------------------------------------------
int hostCli(const QString &env);
int driver();
int claude();
int mellowinAgent();
int mellowinAsk();
int mellowinRecap();
int mellowinTranscript();
int mellowinAfterCall();
int mellowinLearn();
int initWiki();
int mellowin();

// Appends one notebook record for call `call` (time added when absent); returns false on a write failure.
bool appendRecord(const QString &call, QJsonObject record);
// The call a stand-in script works on: the one given, else call.json's, else calls/current.
QString resolveCall(const QString &given);
// Capture lines of one call as the host stores them.
QList<QJsonObject> spokenLines(const QString &call);

} // namespace Sim
