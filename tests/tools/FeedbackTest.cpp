// The feedback form and its post, against a small HTTP server of the test's own on 127.0.0.1.
#include "TestTools.h"
#include "ToolsTest.h"

#include "core/QuarnHost.h"
#include "notebook/NotebookLog.h"
#include "setup/Accounts.h"
#include "tools/FeedbackPost.h"
#include "tools/FeedbackSender.h"
#include "tools/FeedbackView.h"
#include "tools/FeedbackWindow.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Answers every request with one status (none: never answers) and keeps what it was sent.
class LocalHttp : public QObject
{
public:
    explicit LocalHttp(std::optional<int> status)
        : m_status(status)
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url() const { return u"http://127.0.0.1:%1/hooks/triggers/0123abcd"_s.arg(m_server.serverPort()); }

    QByteArray head;
    QByteArray body;
    int requests = 0;

private:
    void read(QTcpSocket *socket)
    {
        m_buffer += socket->readAll();
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray header = m_buffer.left(end);
        qsizetype length = 0;
        for (const QByteArray &line : header.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (m_buffer.size() < end + 4 + length)
            return;
        head = header;
        body = m_buffer.mid(end + 4, length);
        m_buffer.clear();
        ++requests;
        if (!m_status)
            return;
        socket->write("HTTP/1.1 " + QByteArray::number(*m_status) + (*m_status / 100 == 2 ? " OK" : " Nope")
            + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::optional<int> m_status;
    QByteArray m_buffer;
};

// A loopback address where nothing listens: a port that was just given out and closed again.
QString closedAddress()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
    return u"http://127.0.0.1:%1/hooks/triggers/secret-token-0123"_s.arg(probe.serverPort());
}

QJsonObject json(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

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
    void SetUp() override
    {
        log = std::make_unique<NotebookLog>(home.mellowinHome());
        model.log = log.get();
    }
    void TearDown() override { FeedbackPost::setWebhookForTesting(std::nullopt); }

    // A followed call whose notebook holds these record lines.
    void notebook(const QByteArray &lines)
    {
        home.write(u"calls/current"_s, "call-1\n");
        home.write(u"calls/call-1/notebook.jsonl"_s, lines);
        log->poll();
    }

    // Writes the text, sends it and waits until the post has ended.
    void sendAndWait(FeedbackView &view, const QString &text)
    {
        view.editor()->setPlainText(text);
        view.send();
        ASSERT_TRUE(view.sending());
        ASSERT_TRUE(TestTools::waitFor([&] { return !view.sending(); }, 15000));
    }

    TempHome home;
    ScopedSettings settings;
    FakeToolsHost model;
    std::unique_ptr<NotebookLog> log;
};

} // namespace

TEST(FeedbackPost, CardLinesAndTheText)
{
    const QStringList lines = FeedbackPost::cardLines(
        { note(u"Plain"_s), note(u"Liked"_s, true, u"wrong"_s), note(u"Disliked"_s, false, u"not_my_thread"_s) });
    // An up vote's reason is not sent; a down vote's is, in words.
    EXPECT_EQ(lines, (QStringList { u"• Plain"_s, u"👍 Liked"_s, u"👎 Disliked (not my thread)"_s }));

    const QString context
        = FeedbackPost::contextLine(u"Production"_s, u"abc1234"_s, u"Debian GNU/Linux 12 (bookworm)"_s, u"call-1"_s);
    EXPECT_EQ(context, u"Production · build abc1234 · Debian GNU/Linux 12 (bookworm) · call call-1"_s);
    EXPECT_EQ(FeedbackPost::contextLine(u"Dev"_s, u"b"_s, u"S"_s, std::nullopt), u"Dev · build b · S"_s);

    EXPECT_EQ(FeedbackPost::text(u"  Nice.\n"_s, context, lines),
        u"Nice.\n\n"_s + context + u"\n\n3 cards on this call:\n• Plain\n👍 Liked\n👎 Disliked (not my thread)"_s);
    EXPECT_EQ(FeedbackPost::text(u"x"_s, u"c"_s, FeedbackPost::cardLines({ note(u"Only"_s, false) })),
        u"x\n\nc\n\n1 card on this call:\n👎 Only"_s);
    EXPECT_EQ(FeedbackPost::text(u"x"_s, u"c"_s, {}), u"x\n\nc"_s);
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
    for (const auto &c : cases)
        EXPECT_EQ(FeedbackPost::checkedEndpoint(QString::fromUtf8(c.address)).has_value(), c.usable) << c.address;
}

TEST(FeedbackPost, TheAuthorPrefersTheCurrentVariant)
{
    const Accounts::Who staging { u"staging"_s, u"Staging"_s, u"quarn-staging"_s, u"7"_s, u"ann@stage.test"_s,
        u"Ann S"_s };
    const Accounts::Who prod { u"prod"_s, u"Production"_s, u"quarn"_s, u"8"_s, u"ann@acme.test"_s, u"Ann"_s };
    const Accounts::Who nameless { u"dev"_s, u"Dev"_s, u"quarn-dev"_s, u"9"_s, u"dev@acme.test"_s, QString() };
    using A = FeedbackPost::Author;
    EXPECT_EQ(FeedbackPost::author({ staging, prod }, u"prod"_s, u"Login"_s), (A { u"ann@acme.test"_s, u"Ann"_s }));
    EXPECT_EQ(FeedbackPost::author({ staging, prod }, u"dev"_s, u"Login"_s), (A { u"ann@stage.test"_s, u"Ann S"_s }));
    EXPECT_EQ(FeedbackPost::author({ nameless }, u"dev"_s, u"Login"_s), (A { u"dev@acme.test"_s, u"dev@acme.test"_s }));
    EXPECT_EQ(FeedbackPost::author({}, u"prod"_s, u"Login"_s), (A { QString(), u"Login"_s }));
    EXPECT_FALSE(FeedbackPost::loginFullName().isEmpty());
}

TEST(FeedbackPost, FailureTextsNeverCarryTheAddress)
{
    EXPECT_EQ(FeedbackPost::failureText(404, QNetworkReply::ContentNotFoundError), u"Slack said no (404)"_s);
    EXPECT_EQ(FeedbackPost::failureText(500, QNetworkReply::InternalServerError), u"Slack said no (500)"_s);
    EXPECT_EQ(FeedbackPost::failureText(std::nullopt, QNetworkReply::NoError), u"Slack said no (0)"_s);
    QSet<QString> texts;
    for (const int error : { QNetworkReply::ConnectionRefusedError, QNetworkReply::HostNotFoundError,
             QNetworkReply::OperationCanceledError, QNetworkReply::SslHandshakeFailedError,
             QNetworkReply::RemoteHostClosedError, QNetworkReply::TemporaryNetworkFailureError,
             QNetworkReply::ProxyNotFoundError, QNetworkReply::UnknownNetworkError })
        texts << FeedbackPost::failureText(std::nullopt, error);
    EXPECT_EQ(texts.size(), 8); // each kind in words of its own
}

TEST_F(FeedbackTest, PostsTheExactBodyAndClearsTheTextOn204)
{
    notebook(R"({"type":"note","id":"a","title":"First card","at":1}
{"type":"note","id":"b","title":"Second card","at":2}
{"type":"note","id":"c","title":"Third card","at":3}
{"type":"vote","note":"b","vote":"up","reason":"wrong","source":"thumb","at":4}
{"type":"vote","note":"c","vote":"down","reason":"already_known","source":"thumb","at":5}
)");
    LocalHttp server(204);
    FeedbackPost::setWebhookForTesting(server.url());
    FeedbackView view(&model, QString());
    ASSERT_TRUE(view.cardsToggle()->isEnabled());
    view.cardsToggle()->setChecked(true);
    int closes = 0, reopens = 0;
    QObject::connect(&view, &FeedbackView::closeRequested, &view, [&] { ++closes; });
    QObject::connect(&view, &FeedbackView::reopenRequested, &view, [&] { ++reopens; });

    view.editor()->setPlainText(u"\n  The cards were great.  \n"_s);
    view.send();
    // The window closes at once; the button says so while the post is out, and a second send does nothing.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(view.sendButton()->text(), u"Sending…"_s);
    EXPECT_FALSE(view.sendButton()->isEnabled());
    view.send();
    ASSERT_TRUE(TestTools::waitFor([&] { return !view.sending(); }, 15000));

    EXPECT_EQ(server.requests, 1);
    EXPECT_TRUE(server.head.startsWith("POST /hooks/triggers/0123abcd HTTP/1.1")) << server.head.constData();
    EXPECT_TRUE(server.head.toLower().contains("content-type: application/json"));
    const QJsonObject body = json(server.body);
    EXPECT_EQ(body.keys(), (QStringList { u"email"_s, u"name"_s, u"text"_s }));
    const QString context = FeedbackPost::contextLine(
        QuarnHost::current().label, FeedbackPost::build(), FeedbackPost::system(), u"call-1"_s);
    EXPECT_EQ(body.value("text").toString(),
        u"The cards were great.\n\n"_s + context
            + u"\n\n3 cards on this call:\n• First card\n👍 Second card\n👎 Third card (already known)"_s);
    // No host accounts here: no e-mail, and the login user's full name.
    EXPECT_EQ(body.value("email").toString(), QString());
    EXPECT_EQ(body.value("name").toString(), FeedbackPost::loginFullName());

    EXPECT_EQ(view.text(), QString());
    EXPECT_FALSE(view.failed());
    EXPECT_FALSE(view.result());
    EXPECT_EQ(view.sendButton()->text(), u"Send"_s);
    EXPECT_EQ(reopens, 0);
}

TEST_F(FeedbackTest, FailuresReopenWithTheTextAndOurMessage)
{
    LocalHttp no(404);
    LocalHttp silent(std::nullopt);
    const struct
    {
        QString address;
        QString result;
    } cases[] = {
        { no.url(), u"Couldn't send: Slack said no (404)."_s },
        { closedAddress(), u"Couldn't send: the feedback service refused the connection."_s },
        { silent.url(), u"Couldn't send: the request timed out."_s },
    };
    for (const auto &c : cases) {
        FeedbackPost::setWebhookForTesting(c.address);
        FeedbackView view(&model, QString());
        view.sender()->setTimeoutMs(300);
        int reopens = 0;
        QObject::connect(&view, &FeedbackView::reopenRequested, &view, [&] { ++reopens; });
        sendAndWait(view, u"Broken?"_s);
        EXPECT_EQ(reopens, 1) << c.result.toStdString();
        EXPECT_EQ(view.text(), u"Broken?"_s);
        EXPECT_TRUE(view.failed());
        EXPECT_EQ(view.result(), c.result);
        EXPECT_EQ(view.resultLabel()->text(), c.result);
        EXPECT_FALSE(view.resultLabel()->text().contains(u"127.0.0.1"_s));
        EXPECT_FALSE(view.resultLabel()->text().contains(u"token"_s));
        // A new send clears the message while it is out.
        view.send();
        EXPECT_FALSE(view.result());
        EXPECT_FALSE(view.failed());
        ASSERT_TRUE(TestTools::waitFor([&] { return !view.sending(); }, 15000));
    }
    // Without notes and without a followed call: no cards to include, and the line ends after the system.
    EXPECT_TRUE(json(no.body).value("text").toString().endsWith(u" · "_s + FeedbackPost::system()));
    EXPECT_EQ(silent.requests, 2); // the post did reach the silent server
}

TEST_F(FeedbackTest, ThePostIsFromTheSignedInAccountOfTheCurrentVariant)
{
    // The simulated host tools of every variant, allowed; the staging variant is served. Production is
    // listed first, and nobody is signed in to dev.
    ScopedEnv state("QUARN_SIM_DIR", (home.root() + u"/sim"_s).toUtf8());
    for (const QString &cli : { u"quarn"_s, u"quarn-staging"_s, u"quarn-dev"_s }) {
        QDir().mkpath(home.mellowinHome() + u"/quarn"_s);
        ASSERT_TRUE(QFile::link(TestPaths::simBinary(), home.mellowinHome() + u"/quarn/"_s + cli));
    }
    home.write(u"config.json"_s, R"({"quarnCLI":"allowed","quarnCLI.staging":"allowed","quarnCLI.dev":"allowed"})");
    QuarnHost::setCurrentForTesting(QuarnHost::byEnv(u"staging"_s));
    Accounts::clearCacheForTesting();
    LocalHttp server(200);
    FeedbackPost::setWebhookForTesting(server.url());
    FeedbackView view(&model, QString());
    sendAndWait(view, u"From staging"_s);
    QuarnHost::setCurrentForTesting(std::nullopt);
    Accounts::clearCacheForTesting();

    const QJsonObject body = json(server.body);
    EXPECT_EQ(body.value("email").toString(), u"sam@staging.example.com"_s);
    EXPECT_EQ(body.value("name").toString(), u"Sam"_s);
    EXPECT_TRUE(body.value("text").toString().startsWith(u"From staging\n\nStaging · build "_s));
    EXPECT_FALSE(view.failed());
}

TEST_F(FeedbackTest, NoEndpointSaysSoAndKeepsTheWindow)
{
    for (const QString &address : { QString(), u"http://feedback.example.com/plain-http"_s }) {
        FeedbackPost::setWebhookForTesting(address);
        FeedbackView view(&model, QString());
        int closes = 0;
        QObject::connect(&view, &FeedbackView::closeRequested, &view, [&] { ++closes; });
        view.editor()->setPlainText(u"Anything"_s);
        view.send();
        EXPECT_FALSE(view.sending());
        EXPECT_EQ(closes, 0);
        EXPECT_TRUE(view.failed());
        EXPECT_EQ(view.result(), u"Feedback isn't set up in this build."_s);
        EXPECT_EQ(view.text(), u"Anything"_s);
    }
}

TEST_F(FeedbackTest, BlankTextSendsNothing)
{
    LocalHttp server(204);
    FeedbackPost::setWebhookForTesting(server.url());
    FeedbackView view(&model, QString());
    for (const QString &text : { QString(), u" \n\t "_s }) {
        view.editor()->setPlainText(text);
        EXPECT_FALSE(view.sendButton()->isEnabled());
        view.send();
        EXPECT_FALSE(view.sending());
    }
    view.editor()->setPlainText(u"x"_s);
    EXPECT_TRUE(view.sendButton()->isEnabled());
    EXPECT_EQ(server.requests, 0);
}

TEST_F(FeedbackTest, TheCardsToggleFollowsTheNotebook)
{
    LocalHttp server(204);
    FeedbackPost::setWebhookForTesting(server.url());
    FeedbackView view(&model, QString());
    EXPECT_FALSE(view.cardsToggle()->isEnabled());
    // A toggle left on adds no cards part when the notebook has no notes.
    view.cardsToggle()->setChecked(true);
    sendAndWait(view, u"Quiet call"_s);
    EXPECT_FALSE(json(server.body).value("text").toString().contains(u"on this call"_s));

    notebook(R"({"type":"note","id":"a","title":"One","at":1})"
             "\n");
    EXPECT_TRUE(view.cardsToggle()->isEnabled());
    sendAndWait(view, u"Busy call"_s);
    EXPECT_TRUE(
        json(server.body).value("text").toString().endsWith(u" · call call-1\n\n1 card on this call:\n• One"_s));
}

TEST_F(FeedbackTest, TheWindowIsKeptAcrossCancelAndComesBackAfterAFailure)
{
    FeedbackPost::setWebhookForTesting(closedAddress());
    FeedbackWindow owner;
    owner.show(&model);
    QWidget *window = owner.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), u"Send Feedback"_s);
    EXPECT_EQ(window->size(), FeedbackWindow::contentSize);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    FeedbackView *view = owner.view();
    EXPECT_TRUE(TestTools::waitFor([&] { return view->editor()->hasFocus(); }));

    view->editor()->setPlainText(u"half written"_s);
    view->cardsToggle()->setChecked(true);
    view->cancelButton()->click();
    EXPECT_FALSE(window->isVisible());
    owner.show(&model);
    EXPECT_EQ(owner.window(), window);
    EXPECT_EQ(owner.view(), view);
    EXPECT_EQ(view->text(), u"half written"_s);
    EXPECT_TRUE(view->cardsToggle()->isChecked());

    // Return in the editor starts a new line; Escape hides the window like Cancel.
    view->editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(view->editor(), Qt::Key_Return);
    EXPECT_EQ(view->text(), u"half written\n"_s);
    EXPECT_FALSE(view->sending());
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(view->editor(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    owner.show(&model);

    // Send hides the window; the failure shows the same window again with the text and the red message.
    view->send();
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(TestTools::waitFor([&] { return window->isVisible(); }, 15000));
    EXPECT_EQ(view->text(), u"half written\n"_s);
    EXPECT_EQ(view->result(), u"Couldn't send: the feedback service refused the connection."_s);
}

TEST_F(FeedbackTest, RendersOffscreen)
{
    const QImage picture = FeedbackView::picture(&model, u"The recap was spot on."_s);
    EXPECT_EQ(picture.size(), FeedbackView::size);
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
    const QString folder = TestPaths::buildDir() + u"/test-artifacts"_s;
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(folder + u"/feedback.png"_s));

    FeedbackWindow owner;
    owner.show(&model);
    owner.view()->editor()->setPlainText(u"The recap was spot on."_s);
    saveArtifact(*owner.window(), u"feedback-window.png"_s);
}
