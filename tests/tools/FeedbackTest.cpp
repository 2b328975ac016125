// The feedback form and its post, against a small HTTP server of the test's own on 127.0.0.1.
#include "TestTools.h"
#include "ToolsTest.h"

#include "core/QuarnHost.h"
#include "core/Theme.h"
#include "notebook/NotebookLog.h"
#include "setup/Accounts.h"
#include "tools/FeedbackPost.h"
#include "tools/FeedbackSender.h"
#include "tools/FeedbackView.h"
#include "tools/FeedbackWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSslKey>
#include <QSslServer>
#include <QStyle>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Answers every request with one status (none: never answers) and keeps what it was sent. With an endless body
// it follows the status with a body that never ends, for as long as the client reads it. Given a certificate
// and key it speaks TLS, as localhost.
class LocalHttp : public QObject
{
public:
    // Builds the server and starts listening at once, so url() is ready as soon as the constructor
    // returns. An empty status still stores and counts each request but writes no reply at all.
    explicit LocalHttp(std::optional<int> status, bool endlessBody = false,
        const QHostAddress &address = QHostAddress::LocalHost, const std::optional<QSslConfiguration> &tls = {})
        : m_status(status)
        , m_endless(endlessBody)
    {
        // A QSslServer is also a QTcpServer, so m_server holds either one, and url() tells them
        // apart with qobject_cast.
        if (tls) {
            auto server = std::make_unique<QSslServer>();
            server->setSslConfiguration(*tls);
            m_server = std::move(server);
        } else {
            m_server = std::make_unique<QTcpServer>();
        }
        // listen() is given no port, so the system picks a free one and url() reads it back. A
        // failure is recorded, but construction still goes on.
        EXPECT_TRUE(m_server->listen(address));
        // A TLS connection is handed over once its handshake is done.
        connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            // One signal can stand for several queued connections, so this loop drains them until
            // nextPendingConnection() returns null.
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                // A request can arrive in several pieces, each raising readyRead; read() keeps
                // adding them to m_buffer until a whole request is there.
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url() const
    {
        const QString host = qobject_cast<QSslServer *>(m_server.get()) ? QStringLiteral("https://localhost")
            : m_server->serverAddress().protocol() == QAbstractSocket::IPv6Protocol
            ? QStringLiteral("http://[%1]").arg(m_server->serverAddress().toString())
            : QStringLiteral("http://%1").arg(m_server->serverAddress().toString());
        return host + QStringLiteral(":%1/hooks/triggers/0123abcd").arg(m_server->serverPort());
    }

    // Header block of the last complete request, from the request line down to the blank line but
    // not including it.
    QByteArray head;
    // Body of the last complete request, exactly Content-Length bytes long.
    QByteArray body;
    // Complete requests seen, whether or not they got a reply.
    int requests = 0;
    // Bytes of endless body written so far, across all connections; the tests compare it before
    // and after a result.
    qint64 bodySent = 0;
    // Set once a client drops a connection that was getting an endless body.
    bool clientLeft = false;

private:
    // Waits for the header terminator and then for the whole body before it treats the bytes as
    // one request. Only then does it write a reply, if this server has a status to give.
    void read(QTcpSocket *socket)
    {
        m_buffer += socket->readAll();
        // Until the blank line after the headers has arrived, the length of the body cannot be
        // known, so nothing more happens yet.
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray header = m_buffer.left(end);
        qsizetype length = 0;
        // Header names are matched without regard to case. "content-length:" is 15 characters, so
        // for "Content-Length: 24\r", mid(15) leaves " 24\r", and trimming it gives 24.
        for (const QByteArray &line : header.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // The whole request is the headers, the 4-byte "\r\n\r\n" and the body. With end = 100 and
        // a length of 24, this waits for 128 bytes.
        if (m_buffer.size() < end + 4 + length)
            return;
        head = header;
        body = m_buffer.mid(end + 4, length);
        // Emptied so that the next request is parsed from its own first byte.
        m_buffer.clear();
        ++requests;
        // A silent server stops here, so the client waits until its own time limit runs out.
        if (!m_status)
            return;
        // The reason phrase is "OK" only for 2xx codes: 204 gives "HTTP/1.1 204 OK" and 404 gives
        // "HTTP/1.1 404 Nope".
        const QByteArray status
            = "HTTP/1.1 " + QByteArray::number(*m_status) + (*m_status / 100 == 2 ? " OK" : " Nope");
        // A plain answer declares an empty body and closes the connection. disconnectFromHost()
        // first lets the queued reply go out.
        if (!m_endless) {
            socket->write(status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        // The reply has no Content-Length, so only a closed connection could end this body; the
        // client has to stop reading on its own.
        socket->write(status + "\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
        // The client is seen to stop when it drops the connection itself.
        connect(socket, &QTcpSocket::disconnected, this, [this] { clientLeft = true; });
        // The next piece once the last one is on its way; up to 256 MB, so that a client that keeps everything
        // fails the test by waiting for the rest instead of by taking the machine's memory.
        const QByteArray piece(16 * 1024, 'x');
        // Over TLS what is written is encrypted at once and then waits below, out of bytesToWrite().
        auto *tls = qobject_cast<QSslSocket *>(socket);
        // Writes another piece only while the connection is open, less than one piece is still
        // waiting and the 256 << 20 = 268435456 byte cap is not reached. This keeps about one
        // piece in flight at a time, so the writing follows the pace at which the client reads.
        const auto more = [this, socket, tls, piece] {
            const qint64 waiting = socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
            if (socket->state() == QAbstractSocket::ConnectedState && waiting < piece.size()
                && bodySent < (256 << 20)) {
                socket->write(piece);
                bodySent += piece.size();
            }
        };
        // Each piece that leaves the socket makes room for the next one.
        connect(socket, &QTcpSocket::bytesWritten, this, more);
        // For TLS, the room only shows once encrypted bytes leave, so that signal also calls more.
        if (tls)
            connect(tls, &QSslSocket::encryptedBytesWritten, this, more);
        // This first piece starts the chain; every later piece comes from more.
        socket->write(piece);
        bodySent += piece.size();
    }

    // Holds either a QSslServer or a QTcpServer through the base type.
    std::unique_ptr<QTcpServer> m_server;
    std::optional<int> m_status;
    bool m_endless = false;
    // A single buffer is shared by every connection to this server.
    QByteArray m_buffer;
};

// A loopback address where nothing listens: a port that was just given out and closed again.
QString closedAddress()
{
    // The probe's port is free when listen() picks it, and it closes again when the probe is
    // destroyed on return. The path holds "token" so the tests can check that failure texts leave
    // it out.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
    return QStringLiteral("http://127.0.0.1:%1/hooks/triggers/secret-token-0123").arg(probe.serverPort());
}

// A self-signed certificate for localhost and 127.0.0.1, made for the test; none when openssl failed.
struct TestCertificate
{
    QSslCertificate certificate;
    QSslKey key;
};
// Runs openssl in a temporary directory. It asks for an unencrypted RSA key, a certificate valid
// for one day, and names that cover both "localhost" and 127.0.0.1. Both files are read into
// memory before the directory is removed on return.
std::optional<TestCertificate> makeCertificate()
{
    QTemporaryDir dir;
    QProcess openssl;
    // Merged channels let a failure report openssl's error output through the single readAll().
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
            QStringLiteral("-nodes"), QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")),
            QStringLiteral("-out"), dir.filePath(QStringLiteral("cert.pem")), QStringLiteral("-days"),
            QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1") });
    // A run that hangs is killed and waited for before the QProcess goes out of scope. No failure
    // is recorded here; the caller's ASSERT reports the missing certificate.
    if (!openssl.waitForFinished(TestTools::roomyMs)) {
        openssl.kill();
        openssl.waitForFinished();
        return std::nullopt;
    }
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        // openssl's own output explains why it failed.
        ADD_FAILURE() << openssl.readAll().constData();
        return std::nullopt;
    }
    QFile cert(dir.filePath(QStringLiteral("cert.pem")));
    QFile key(dir.filePath(QStringLiteral("key.pem")));
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The key is read as RSA, matching the "rsa:2048" asked of openssl.
    TestCertificate made { QSslCertificate(&cert), QSslKey(&key, QSsl::Rsa) };
    // A file that does not parse gives a null certificate or key, and that counts as no
    // certificate.
    if (made.certificate.isNull() || made.key.isNull())
        return std::nullopt;
    return made;
}

// A body that is not a JSON object gives an empty object, so the key lookups below return empty
// values rather than crashing.
QJsonObject json(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// A card with a title, an optional up (true) or down (false) vote, and the vote's reason code.
PadNote note(const QString &title, std::optional<bool> vote = std::nullopt, const QString &reason = QString())
{
    PadNote n;
    n.title = title;
    n.vote = vote;
    n.reason = reason;
    return n;
}

class FeedbackTest : public ::testing::Test
{
protected:
    // The log reads from the temporary home, and the fake host sees it through model.log, so the
    // notes the view shows come from files this test writes.
    void SetUp() override
    {
        log = std::make_unique<NotebookLog>(home.mellowinHome());
        model.log = log.get();
    }
    // Clears the webhook override so that a later test never posts to this test's server, which is
    // gone by then.
    void TearDown() override { FeedbackPost::setWebhookForTesting(std::nullopt); }

    // A followed call whose notebook holds these record lines.
    void notebook(const QByteArray &lines)
    {
        // Marks call-1 as the followed call, then gives it a notebook.
        home.write(QStringLiteral("calls/current"), "call-1\n");
        home.write(QStringLiteral("calls/call-1/notebook.jsonl"), lines);
        // poll() makes the log read the new files at once, instead of waiting for its own timing.
        log->poll();
    }

    // Writes the text, sends it and waits until the post has ended.
    void sendAndWait(FeedbackView &view, const QString &text)
    {
        view.editor()->setPlainText(text);
        view.send();
        // Checking that the post really started keeps a refused send from passing as a finished
        // one.
        ASSERT_TRUE(view.sending());
        // 15 s is the longest it waits before the post counts as stuck.
        ASSERT_TRUE(TestTools::waitFor([&] { return !view.sending(); }, 15000));
    }

    TempHome home;
    // Keeps settings changed during a test from reaching the next one.
    ScopedSettings settings;
    FakeToolsHost model;
    std::unique_ptr<NotebookLog> log;
};

} // namespace

// A card without a vote gets a bullet. Text around the message is trimmed, "3 cards" takes the
// plural and "1 card" the singular, and with no cards the text is only the message and the context
// line.
TEST(FeedbackPost, CardLinesAndTheText)
{
    const QStringList lines = FeedbackPost::cardLines(
        { note(QStringLiteral("Plain")), note(QStringLiteral("Liked"), true, QStringLiteral("wrong")),
            note(QStringLiteral("Disliked"), false, QStringLiteral("not_my_thread")) });
    // An up vote's reason is not sent; a down vote's is, in words.
    EXPECT_EQ(lines,
        (QStringList {
            QStringLiteral("• Plain"), QStringLiteral("👍 Liked"), QStringLiteral("👎 Disliked (not my thread)") }));

    const QString context = FeedbackPost::contextLine(QStringLiteral("Production"), QStringLiteral("abc1234"),
        QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QStringLiteral("call-1"));
    // The parts are joined with " · ", and the call is added only when there is one.
    EXPECT_EQ(context, QStringLiteral("Production · build abc1234 · Debian GNU/Linux 12 (bookworm) · call call-1"));
    EXPECT_EQ(FeedbackPost::contextLine(QStringLiteral("Dev"), QStringLiteral("b"), QStringLiteral("S"), std::nullopt),
        QStringLiteral("Dev · build b · S"));

    EXPECT_EQ(FeedbackPost::text(QStringLiteral("  Nice.\n"), context, lines),
        QStringLiteral("Nice.\n\n") + context
            + QStringLiteral("\n\n3 cards on this call:\n• Plain\n👍 Liked\n👎 Disliked (not my thread)"));
    EXPECT_EQ(FeedbackPost::text(QStringLiteral("x"), QStringLiteral("c"),
                  FeedbackPost::cardLines({ note(QStringLiteral("Only"), false) })),
        QStringLiteral("x\n\nc\n\n1 card on this call:\n👎 Only"));
    EXPECT_EQ(FeedbackPost::text(QStringLiteral("x"), QStringLiteral("c"), {}), QStringLiteral("x\n\nc"));
}

TEST(FeedbackPost, EndpointIsHttpsOrThisMachine)
{
    const struct
    {
        const char *address;
        bool usable;
    } cases[] = {
        { "https://hooks.example.com/triggers/0123", true },
        { "http://127.0.0.1:8080/t", true },
        { "http://[::1]:8080/t", true },
        { "http://localhost/t", true },
        { "http://hooks.example.com/t", false },
        { "http://127.0.0.1.example.com/t", false },
        { "ftp://127.0.0.1/t", false },
        { "https:///t", false },
        { "", false },
        { "not a url", false },
    };
    // The address is printed with a failing case, so the report shows which entry broke.
    for (const auto &c : cases)
        EXPECT_EQ(FeedbackPost::checkedEndpoint(QString::fromUtf8(c.address)).has_value(), c.usable) << c.address;
}

// The account whose variant matches the current one wins, even when it is listed second. With no
// match, the first listed account is used. An empty name falls back to the e-mail, and with no
// accounts the e-mail is empty and the login name is used.
TEST(FeedbackPost, TheAuthorPrefersTheCurrentVariant)
{
    const Accounts::Who staging { QStringLiteral("staging"), QStringLiteral("Staging"), QStringLiteral("quarn-staging"),
        QStringLiteral("7"), QStringLiteral("ann@stage.test"), QStringLiteral("Ann S") };
    const Accounts::Who prod { QStringLiteral("prod"), QStringLiteral("Production"), QStringLiteral("quarn"),
        QStringLiteral("8"), QStringLiteral("ann@acme.test"), QStringLiteral("Ann") };
    const Accounts::Who nameless { QStringLiteral("dev"), QStringLiteral("Dev"), QStringLiteral("quarn-dev"),
        QStringLiteral("9"), QStringLiteral("dev@acme.test"), QString() };
    using A = FeedbackPost::Author;
    EXPECT_EQ(FeedbackPost::author({ staging, prod }, QStringLiteral("prod"), QStringLiteral("Login")),
        (A { QStringLiteral("ann@acme.test"), QStringLiteral("Ann") }));
    EXPECT_EQ(FeedbackPost::author({ staging, prod }, QStringLiteral("dev"), QStringLiteral("Login")),
        (A { QStringLiteral("ann@stage.test"), QStringLiteral("Ann S") }));
    EXPECT_EQ(FeedbackPost::author({ nameless }, QStringLiteral("dev"), QStringLiteral("Login")),
        (A { QStringLiteral("dev@acme.test"), QStringLiteral("dev@acme.test") }));
    EXPECT_EQ(FeedbackPost::author({}, QStringLiteral("prod"), QStringLiteral("Login")),
        (A { QString(), QStringLiteral("Login") }));
    // Only checks that some name is found on this machine, since its value depends on the login.
    EXPECT_FALSE(FeedbackPost::loginFullName().isEmpty());
}

// An HTTP status is shown as its number, and no status with no error gives 0. Each of the eight
// network errors must map to a text of its own, and the set collapses any texts that repeat.
TEST(FeedbackPost, FailureTextsNeverCarryTheAddress)
{
    EXPECT_EQ(
        FeedbackPost::failureText(404, QNetworkReply::ContentNotFoundError), QStringLiteral("Slack said no (404)"));
    EXPECT_EQ(
        FeedbackPost::failureText(500, QNetworkReply::InternalServerError), QStringLiteral("Slack said no (500)"));
    EXPECT_EQ(FeedbackPost::failureText(std::nullopt, QNetworkReply::NoError), QStringLiteral("Slack said no (0)"));
    // A set keeps only distinct texts, so its size counts how many different texts came back.
    QSet<QString> texts;
    for (const int error : { QNetworkReply::ConnectionRefusedError, QNetworkReply::HostNotFoundError,
             QNetworkReply::OperationCanceledError, QNetworkReply::SslHandshakeFailedError,
             QNetworkReply::RemoteHostClosedError, QNetworkReply::TemporaryNetworkFailureError,
             QNetworkReply::ProxyNotFoundError, QNetworkReply::UnknownNetworkError })
        texts << FeedbackPost::failureText(std::nullopt, error);
    EXPECT_EQ(texts.size(), 8); // each kind in words of its own
}

// Three notes and two votes: the up vote's reason is dropped and the down vote's reason is turned
// into words, as in the expected text below.
TEST_F(FeedbackTest, PostsTheExactBodyAndClearsTheTextOn204)
{
    notebook(R"({"type":"note","id":"a","title":"First card","at":1}
{"type":"note","id":"b","title":"Second card","at":2}
{"type":"note","id":"c","title":"Third card","at":3}
{"type":"vote","note":"b","vote":"up","reason":"wrong","source":"thumb","at":4}
{"type":"vote","note":"c","vote":"down","reason":"already_known","source":"thumb","at":5}
)");
    // 204 has no body, and a success of that kind must still clear the form.
    LocalHttp server(204);
    FeedbackPost::setWebhookForTesting(server.url());
    // The toggle is only enabled once the notebook has notes, so this assert also checks that the
    // notebook was read.
    FeedbackView view(&model, QString());
    ASSERT_TRUE(view.cardsToggle()->isEnabled());
    view.cardsToggle()->setChecked(true);
    int closes = 0, reopens = 0;
    QObject::connect(&view, &FeedbackView::closeRequested, &view, [&] { ++closes; });
    QObject::connect(&view, &FeedbackView::reopenRequested, &view, [&] { ++reopens; });

    // The leading newline and the spaces on both ends are trimmed away in the posted text.
    view.editor()->setPlainText(QStringLiteral("\n  The cards were great.  \n"));
    view.send();
    // The window closes at once; the button says so while the post is out, and a second send does nothing.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(view.sendButton()->text(), QStringLiteral("Sending…"));
    EXPECT_FALSE(view.sendButton()->isEnabled());
    // This second send happens while the first is still out, so it must add no request; requests
    // stays 1 below.
    view.send();
    ASSERT_TRUE(TestTools::waitFor([&] { return !view.sending(); }, 15000));

    EXPECT_EQ(server.requests, 1);
    EXPECT_TRUE(server.head.startsWith("POST /hooks/triggers/0123abcd HTTP/1.1")) << server.head.constData();
    EXPECT_TRUE(server.head.toLower().contains("content-type: application/json"));
    const QJsonObject body = json(server.body);
    // QJsonObject keeps its keys sorted, so this checks that there are exactly these three fields
    // and no others.
    EXPECT_EQ(body.keys(), (QStringList { QStringLiteral("email"), QStringLiteral("name"), QStringLiteral("text") }));
    // The context is built from the same calls the view uses, so the expected text holds on any
    // machine and build.
    const QString context = FeedbackPost::contextLine(
        QuarnHost::current().label, FeedbackPost::build(), FeedbackPost::system(), QStringLiteral("call-1"));
    EXPECT_EQ(body.value("text").toString(),
        QStringLiteral("The cards were great.\n\n") + context
            + QStringLiteral("\n\n3 cards on this call:\n• First card\n👍 Second card\n👎 Third card (already known)"));
    // No host accounts here: no e-mail, and the login user's full name.
    EXPECT_EQ(body.value("email").toString(), QString());
    EXPECT_EQ(body.value("name").toString(), FeedbackPost::loginFullName());

    // After a success the text is cleared and no result is left to show.
    EXPECT_EQ(view.text(), QString());
    EXPECT_FALSE(view.failed());
    EXPECT_FALSE(view.result());
    EXPECT_EQ(view.sendButton()->text(), QStringLiteral("Send"));
    EXPECT_EQ(reopens, 0);
}

TEST_F(FeedbackTest, FailuresReopenWithTheTextAndOurMessage)
{
    // One server answers 404 and the other reads the request but never answers.
    LocalHttp no(404);
    LocalHttp silent(std::nullopt);
    // The time limit is short only where the server stays silent on purpose: a loaded machine must not make an
    // answering server late.
    const struct
    {
        QString address;
        int timeoutMs;
        QString result;
    } cases[] = {
        { no.url(), TestTools::roomyMs, QStringLiteral("Couldn't send: Slack said no (404).") },
        { closedAddress(), TestTools::roomyMs,
            QStringLiteral("Couldn't send: the feedback service refused the connection.") },
        { silent.url(), 300, QStringLiteral("Couldn't send: the request timed out.") },
    };
    // Each case gets a fresh view, so no text or result carries over from the case before.
    for (const auto &c : cases) {
        FeedbackPost::setWebhookForTesting(c.address);
        FeedbackView view(&model, QString());
        // The view's sender is reached directly to set this case's time limit before anything is
        // sent.
        view.sender()->setTimeoutMs(c.timeoutMs);
        int reopens = 0;
        QObject::connect(&view, &FeedbackView::reopenRequested, &view, [&] { ++reopens; });
        sendAndWait(view, QStringLiteral("Broken?"));
        // The case's expected message names the failing case in the report.
        EXPECT_EQ(reopens, 1) << c.result.toStdString();
        EXPECT_EQ(view.text(), QStringLiteral("Broken?"));
        EXPECT_TRUE(view.failed());
        EXPECT_EQ(view.result(), c.result);
        EXPECT_EQ(view.resultLabel()->text(), c.result);
        // The failure text must not show the address or the token from closedAddress().
        EXPECT_FALSE(view.resultLabel()->text().contains(QStringLiteral("127.0.0.1")));
        EXPECT_FALSE(view.resultLabel()->text().contains(QStringLiteral("token")));
        // A new send clears the message while it is out.
        view.send();
        EXPECT_FALSE(view.result());
        EXPECT_FALSE(view.failed());
        ASSERT_TRUE(TestTools::waitFor([&] { return !view.sending(); }, 15000));
    }
    // Without notes and without a followed call: no cards to include, and the line ends after the system.
    EXPECT_TRUE(json(no.body).value("text").toString().endsWith(QStringLiteral(" · ") + FeedbackPost::system()));
    EXPECT_EQ(silent.requests, 2); // the post did reach the silent server
}

// A reply whose body never ends: its status decides at once, and from then on nothing more is read, the
// connection is closed. Sent several times, as a reader left running shows only now and then.
TEST(FeedbackSender, AnEndlessReplyIsNotReadPastItsStatus)
{
    const struct
    {
        int status;
        std::optional<QString> failure;
    } cases[] = {
        { 200, std::nullopt },
        { 500, QStringLiteral("Slack said no (500)") },
    };
    for (const auto &c : cases) {
        for (int send = 0; send < 10; ++send) {
            SCOPED_TRACE(testing::Message() << c.status << " send " << send);
            LocalHttp server(c.status, true);
            FeedbackSender sender;
            // 60 s is far beyond what the test needs, so only the status can end the post, never
            // the timeout.
            sender.setTimeoutMs(60000);
            std::vector<std::optional<QString>> results;
            qint64 sentAtResult = 0;
            // sentAtResult marks how much body the server had written when the result came;
            // everything after it was written for a reader that should have stopped.
            QObject::connect(&sender, &FeedbackSender::finished, &sender, [&](const std::optional<QString> &failure) {
                results.push_back(failure);
                sentAtResult = server.bodySent;
            });
            sender.post(QUrl(server.url()), "{}");
            ASSERT_TRUE(TestTools::waitFor([&] { return !results.empty(); }, 30000));
            // Exactly one result is expected, so a second finished signal also fails the test.
            EXPECT_EQ(results, std::vector { c.failure });
            // Past the socket buffers' worth, a client still reading after its result.
            constexpr qint64 buffers = 16 << 20;
            EXPECT_TRUE(TestTools::waitFor(
                [&] { return server.clientLeft || server.bodySent - sentAtResult > buffers; }, 30000));
            // Either the client dropped the connection, or the wait ended because more than the
            // buffers' worth was written after the result.
            EXPECT_TRUE(server.clientLeft);
            EXPECT_LE(server.bodySent - sentAtResult, buffers);
        }
    }
}

// Each kind of endpoint gets the exact body with a Host header a server can read: plain on IPv4 and IPv6
// loopback, and encrypted, where only a trusted certificate lets the post out and an endless body is dropped
// once the status has come.
TEST(FeedbackSender, EachKindOfEndpointGetsTheExactPost)
{
    // A failure to make the certificate stops the whole test here.
    const std::optional<TestCertificate> made = makeCertificate();
    ASSERT_TRUE(made) << "openssl could not make a certificate";
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(made->certificate);
    tls.setPrivateKey(made->key);
    // The server asks for no client certificate; only the client checks the server's certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);

    const struct
    {
        const char *name;
        QHostAddress address;
        bool secure;
        bool trusted;
        bool endless;
        std::optional<QString> failure;
        const char *host;
    } cases[] = {
        { "http", QHostAddress(QHostAddress::LocalHost), false, false, false, std::nullopt, "127.0.0.1" },
        { "https", QHostAddress(QHostAddress::LocalHost), true, true, false, std::nullopt, "localhost" },
        { "https endless", QHostAddress(QHostAddress::LocalHost), true, true, true, std::nullopt, "localhost" },
        { "https untrusted", QHostAddress(QHostAddress::LocalHost), true, false, false,
            QStringLiteral("the secure connection failed"), "localhost" },
        // Last: without IPv6 loopback the rest is skipped.
        { "http IPv6", QHostAddress(QHostAddress::LocalHostIPv6), false, false, false, std::nullopt, "[::1]" },
    };
    // The body must arrive byte for byte as posted.
    const QByteArray posted = R"({"text":"Over the wire"})";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A QTcpServer made just for this check tells whether IPv6 loopback exists. GTEST_SKIP
        // ends the whole test, which is why the IPv6 case is the last one.
        if (c.address.protocol() == QAbstractSocket::IPv6Protocol && !QTcpServer().listen(c.address))
            GTEST_SKIP() << "no IPv6 loopback here";
        // The server's TLS setup is used only for the secure cases.
        LocalHttp server(200, c.endless, c.address, c.secure ? std::optional(tls) : std::nullopt);
        FeedbackSender sender;
        sender.setTimeoutMs(TestTools::roomyMs);
        // The test certificate is trusted only where the case says so; without it the handshake
        // has to fail.
        if (c.trusted)
            sender.setExtraCaCertificates({ made->certificate });
        std::vector<std::optional<QString>> results;
        qint64 sentAtResult = 0;
        QObject::connect(&sender, &FeedbackSender::finished, &sender, [&](const std::optional<QString> &failure) {
            results.push_back(failure);
            sentAtResult = server.bodySent;
        });
        const QUrl endpoint(server.url());
        sender.post(endpoint, posted);
        // The default time limit of waitFor is used here.
        ASSERT_TRUE(TestTools::waitFor([&] { return !results.empty(); }));
        EXPECT_EQ(results, std::vector { c.failure });
        // When the handshake fails, no request is ever parsed, so the server has no request and no
        // body.
        if (c.failure) {
            EXPECT_EQ(server.requests, 0);
            EXPECT_TRUE(server.body.isEmpty());
            continue;
        }
        EXPECT_EQ(server.requests, 1);
        EXPECT_EQ(server.body, posted);
        const QByteArray host = QByteArray(c.host) + ':' + QByteArray::number(endpoint.port());
        EXPECT_TRUE(server.head.contains("\r\nHost: " + host + "\r\n")) << server.head.constData();
        // For the endless case, the client must drop the connection and must not read more than
        // the buffers' worth after its result.
        if (c.endless) {
            EXPECT_TRUE(TestTools::waitFor([&] { return server.clientLeft; }));
            EXPECT_LE(server.bodySent - sentAtResult, 16 << 20);
        }
    }
}

TEST_F(FeedbackTest, ThePostIsFromTheSignedInAccountOfTheCurrentVariant)
{
    // The simulated host tools of every variant, allowed; the staging variant is served. Production is
    // listed first, and nobody is signed in to dev.
    ScopedEnv state("QUARN_SIM_DIR", (home.root() + QStringLiteral("/sim")).toUtf8());
    // The same simulator binary is linked under each variant's command name, in the folder where
    // the tools are looked up.
    for (const QString &cli :
        { QStringLiteral("quarn"), QStringLiteral("quarn-staging"), QStringLiteral("quarn-dev") }) {
        QDir().mkpath(home.mellowinHome() + QStringLiteral("/quarn"));
        ASSERT_TRUE(QFile::link(TestPaths::simBinary(), home.mellowinHome() + QStringLiteral("/quarn/") + cli));
    }
    // Each variant's command has to be allowed before its accounts are read.
    home.write(QStringLiteral("config.json"),
        R"({"quarnCLI":"allowed","quarnCLI.staging":"allowed","quarnCLI.dev":"allowed"})");
    // The staging variant becomes current, and the account cache is cleared so that the accounts
    // are read again under it.
    QuarnHost::setCurrentForTesting(QuarnHost::byEnv(QStringLiteral("staging")));
    Accounts::clearCacheForTesting();
    LocalHttp server(200);
    FeedbackPost::setWebhookForTesting(server.url());
    FeedbackView view(&model, QString());
    sendAndWait(view, QStringLiteral("From staging"));
    // Both are reset at once, so later tests see the usual variant and read their accounts afresh.
    QuarnHost::setCurrentForTesting(std::nullopt);
    Accounts::clearCacheForTesting();

    const QJsonObject body = json(server.body);
    // The e-mail and name come from what the simulated staging tools report for their signed-in
    // account.
    EXPECT_EQ(body.value("email").toString(), QStringLiteral("sam@staging.example.com"));
    EXPECT_EQ(body.value("name").toString(), QStringLiteral("Sam"));
    // The context line starts with the staging variant's label.
    EXPECT_TRUE(body.value("text").toString().startsWith(QStringLiteral("From staging\n\nStaging · build ")));
    EXPECT_FALSE(view.failed());
}

TEST_F(FeedbackTest, NoEndpointSaysSoAndKeepsTheWindow)
{
    // An empty address and plain http to a non-loopback host are both refused before anything is
    // sent.
    for (const QString &address : { QString(), QStringLiteral("http://feedback.example.com/plain-http") }) {
        FeedbackPost::setWebhookForTesting(address);
        FeedbackView view(&model, QString());
        int closes = 0;
        QObject::connect(&view, &FeedbackView::closeRequested, &view, [&] { ++closes; });
        view.editor()->setPlainText(QStringLiteral("Anything"));
        // A refused send neither closes the window nor starts a post, and the typed text stays.
        view.send();
        EXPECT_FALSE(view.sending());
        EXPECT_EQ(closes, 0);
        EXPECT_TRUE(view.failed());
        EXPECT_EQ(view.result(), QStringLiteral("Feedback isn't set up in this build."));
        EXPECT_EQ(view.text(), QStringLiteral("Anything"));
    }
}

// One view serves all three texts, so the button has to follow each change to the text.
TEST_F(FeedbackTest, BlankTextSendsNothing)
{
    LocalHttp server(204);
    FeedbackPost::setWebhookForTesting(server.url());
    FeedbackView view(&model, QString());
    // An empty text and a whitespace-only text both count as blank.
    for (const QString &text : { QString(), QStringLiteral(" \n\t ") }) {
        view.editor()->setPlainText(text);
        EXPECT_FALSE(view.sendButton()->isEnabled());
        view.send();
        EXPECT_FALSE(view.sending());
    }
    // Any text that is not blank enables the button, and the server has still received nothing.
    view.editor()->setPlainText(QStringLiteral("x"));
    EXPECT_TRUE(view.sendButton()->isEnabled());
    EXPECT_EQ(server.requests, 0);
}

TEST_F(FeedbackTest, TheCardsToggleFollowsTheNotebook)
{
    LocalHttp server(204);
    FeedbackPost::setWebhookForTesting(server.url());
    FeedbackView view(&model, QString());
    // With no notes the toggle starts disabled.
    EXPECT_FALSE(view.cardsToggle()->isEnabled());
    // A toggle left on adds no cards part when the notebook has no notes.
    view.cardsToggle()->setChecked(true);
    sendAndWait(view, QStringLiteral("Quiet call"));
    EXPECT_FALSE(json(server.body).value("text").toString().contains(QStringLiteral("on this call")));

    // Adding a note through the log enables the toggle while the same view stays open.
    notebook(R"({"type":"note","id":"a","title":"One","at":1})"
             "\n");
    EXPECT_TRUE(view.cardsToggle()->isEnabled());
    // The toggle is still checked from before, so this post includes the one card and the call.
    sendAndWait(view, QStringLiteral("Busy call"));
    EXPECT_TRUE(json(server.body)
                    .value("text")
                    .toString()
                    .endsWith(QStringLiteral(" · call call-1\n\n1 card on this call:\n• One")));
}

TEST_F(FeedbackTest, TheWindowIsKeptAcrossCancelAndComesBackAfterAFailure)
{
    // Every send goes to a closed port, so the send further down fails with a refused connection.
    FeedbackPost::setWebhookForTesting(closedAddress());
    FeedbackWindow owner;
    // show() makes the window on first use; a later call shows that same window again.
    owner.show(&model);
    QWidget *window = owner.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Send Feedback"));
    EXPECT_EQ(window->size(), FeedbackWindow::contentSize);
    // The window offers no minimize button.
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    FeedbackView *view = owner.view();
    // Focus arrives asynchronously after show(), so the test waits for it.
    EXPECT_TRUE(TestTools::waitFor([&] { return view->editor()->hasFocus(); }));

    view->editor()->setPlainText(QStringLiteral("half written"));
    view->cardsToggle()->setChecked(true);
    // Cancel only hides the window; the view keeps the typed text and the toggle's state.
    view->cancelButton()->click();
    EXPECT_FALSE(window->isVisible());
    owner.show(&model);
    EXPECT_EQ(owner.window(), window);
    EXPECT_EQ(owner.view(), view);
    EXPECT_EQ(view->text(), QStringLiteral("half written"));
    EXPECT_TRUE(view->cardsToggle()->isChecked());

    // Return in the editor starts a new line; Escape hides the window like Cancel.
    view->editor()->moveCursor(QTextCursor::End);
    // Return adds a newline and does not send, so nothing is out and the window stays shown.
    QTest::keyClick(view->editor(), Qt::Key_Return);
    EXPECT_EQ(view->text(), QStringLiteral("half written\n"));
    EXPECT_FALSE(view->sending());
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(view->editor(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    owner.show(&model);

    // Send hides the window; the failure shows the same window again with the text and the red message.
    view->send();
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(TestTools::waitFor([&] { return window->isVisible(); }, 15000));
    EXPECT_EQ(view->text(), QStringLiteral("half written\n"));
    EXPECT_EQ(view->result(), QStringLiteral("Couldn't send: the feedback service refused the connection."));
}

TEST_F(FeedbackTest, RendersOffscreen)
{
    // Draws the view into an image with this text, without showing it on screen.
    const QImage picture = FeedbackView::picture(&model, QStringLiteral("The recap was spot on."));
    EXPECT_EQ(picture.size(), FeedbackView::size);
    // Sampling every other pixel is enough to count colours. More than 20 distinct colours rules
    // out a blank or flat picture.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
    // The images are saved under the build folder so they can be looked at by eye.
    const QString folder = TestPaths::buildDir() + QStringLiteral("/test-artifacts");
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(folder + QStringLiteral("/feedback.png")));

    // The real window is saved too, as it looks after show().
    FeedbackWindow owner;
    owner.show(&model);
    owner.view()->editor()->setPlainText(QStringLiteral("The recap was spot on."));
    saveArtifact(*owner.window(), QStringLiteral("feedback-window.png"));
}

TEST_F(FeedbackTest, EveryPartReadsOverTheLightBackdropInEitherPalette)
{
    // Text against the ground under it, in grey levels: the caption, the typed text and the placeholder.
    auto contrast = [](const QImage &image, const QRect &area) {
        // qGray gives 0 to 255. The range between the darkest and lightest pixel in the area is
        // the measure: 0 for a flat area and 255 for black on white.
        int low = 255, high = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const int grey = qGray(image.pixel(x, y));
                low = std::min(low, grey);
                high = std::max(high, grey);
            }
        }
        return high - low;
    };
    const QPalette dark = Theme::darkPalette();
    // The application's palette is kept so that it can be put back after both palettes have been
    // tried.
    const QPalette before = QApplication::palette();
    // Both the dark theme and the style's standard palette are tried.
    for (const QPalette &palette : { dark, QApplication::style()->standardPalette() }) {
        QApplication::setPalette(palette);
        for (const QString &text : { QStringLiteral("The recap was spot on."), QString() }) {
            // The view is placed on the light backdrop and laid out off screen before grabbing.
            const std::unique_ptr<QWidget> backdrop(FeedbackView::onBackdrop(&model, text));
            // The widget is laid out and can be grabbed, but it never shows on screen.
            backdrop->setAttribute(Qt::WA_DontShowOnScreen);
            backdrop->show();
            backdrop->layout()->activate();
            const QImage image = backdrop->grab().toImage();
            auto *view = backdrop->findChild<FeedbackView *>();
            const QWidget *caption = view->findChild<QLabel *>(QStringLiteral("caption"));
            const QRect captionArea(caption->mapTo(backdrop.get(), QPoint()), caption->size());
            EXPECT_GE(contrast(image, captionArea), 90) << palette.color(QPalette::Window).name().toStdString();
            // The editor's first line: what was typed, or the placeholder.
            const QWidget *editor = view->editor();
            // Inset by 4 pixels from the editor's corner and 16 pixels tall, so the area covers
            // the first line of text and not the frame.
            const QRect firstLine(editor->mapTo(backdrop.get(), QPoint(4, 4)), QSize(editor->width() - 8, 16));
            // The placeholder may be fainter than typed text, so it needs a range of only 50
            // instead of 90.
            EXPECT_GE(contrast(image, firstLine), text.isEmpty() ? 50 : 90)
                << palette.color(QPalette::Window).name().toStdString() << " " << text.toStdString();
        }
    }
    QApplication::setPalette(before);
}

TEST_F(FeedbackTest, TypeIsSizedInPixelsAsEverywhereElse)
{
    FeedbackView view(&model, QString());
    // At 96 dpi a point size would come out a third larger.
    EXPECT_EQ(QFontInfo(view.editor()->font()).pixelSize(), 13);
    // The caption and the result message are both 12 pixels tall.
    EXPECT_EQ(QFontInfo(view.findChild<QLabel *>(QStringLiteral("caption"))->font()).pixelSize(), 12);
    EXPECT_EQ(QFontInfo(view.resultLabel()->font()).pixelSize(), 12);
}

TEST_F(FeedbackTest, SendTitleReadsOnItsFillInEitherPalette)
{
    // The application's palette is kept so that it can be put back after both palettes have been
    // tried.
    const QPalette dark = Theme::darkPalette();
    const QPalette before = QApplication::palette();
    for (const QPalette &palette : { dark, QApplication::style()->standardPalette() }) {
        QApplication::setPalette(palette);
        const std::unique_ptr<QWidget> backdrop(FeedbackView::onBackdrop(&model, QStringLiteral("Nice.")));
        backdrop->setAttribute(Qt::WA_DontShowOnScreen);
        backdrop->show();
        backdrop->layout()->activate();
        // Each palette's image is saved under a name taken from its window colour, without the
        // "#".
        const QImage image = saveArtifact(
            *backdrop, QStringLiteral("feedback-send-%1.png").arg(palette.color(QPalette::Window).name().mid(1)));
        const QPushButton *send = backdrop->findChild<FeedbackView *>()->sendButton();
        ASSERT_TRUE(send->isEnabled());
        // The fill is the colour most of the button's middle shows; the title is the colour that stands out most.
        const QRect middle(
            send->mapTo(backdrop.get(), QPoint(4, send->height() / 4)), QSize(send->width() - 8, send->height() / 2));
        QHash<QRgb, int> counts;
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x)
                ++counts[image.pixel(x, y)];
        // The fill is whichever pixel value appears most often in that area.
        const QRgb fill
            = std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](const auto &a, const auto &b) {
                  return a.second < b.second;
              })->first;
        // The contrast of any colour with itself is 1, so 1 is where the search starts. The title
        // shows as the colour that stands out most from the fill.
        double best = 1;
        for (auto it = counts.keyBegin(); it != counts.keyEnd(); ++it)
            best = std::max(best, Theme::contrastRatio(QColor(fill), QColor(*it)));
        // The fill is the accent's hue, not a grey.
        EXPECT_GT(qBlue(fill) - qRed(fill), 60) << QColor(fill).name().toStdString();
        // 4.5 is the least contrast the title must reach against its fill.
        EXPECT_GE(best, 4.5) << QColor(fill).name().toStdString() << " under "
                             << palette.color(QPalette::Window).name().toStdString();
    }
    QApplication::setPalette(before);
}

// The ratio is (L1 + 0.05) / (L2 + 0.05) of the relative luminances. White on black gives 1.05 /
// 0.05 = 21, and any colour on itself gives 1.
TEST(Contrast, RatiosOfKnownPairs)
{
    const std::tuple<QColor, QColor, double> pairs[] = {
        { Qt::white, Qt::black, 21.0 },
        { Qt::white, Qt::white, 1.0 },
        { QColor(0x76, 0x76, 0x76), Qt::white, 4.54 },
        { Qt::white, QColor(0x0a, 0x84, 0xff), 3.65 },
    };
    // Pairs are checked to within 0.01, in the order given.
    for (const auto &[a, b, ratio] : pairs)
        EXPECT_NEAR(Theme::contrastRatio(a, b), ratio, 0.01) << a.name().toStdString() << b.name().toStdString();
    // Deepened only as far as needed, and never a colour that already reads.
    const QColor deepened = Theme::readableUnder(QColor(0x0a, 0x84, 0xff), Qt::white);
    EXPECT_GE(Theme::contrastRatio(deepened, Qt::white), 4.5);
    EXPECT_LT(Theme::contrastRatio(deepened, Qt::white), 5.2);
    // Navy on white already reads, so it comes back unchanged.
    EXPECT_EQ(Theme::readableUnder(QColor(0, 0, 0x80), Qt::white), QColor(0, 0, 0x80));
}
