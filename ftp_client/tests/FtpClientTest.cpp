// The FTP client against a real FTP server (pyftpdlib) on loopback.

#include "Automation.h"
#include "FTPClient.h"
#include "FtpSession.h"
#include "UserInput.h"
#include "WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/types.h>

namespace {

// The same pair goes to the server script as arguments and to FTPConnect, so both sides agree on
// it. The space in the password has to survive both ways.
const char* kUser = "presenter";
const char* kPassword = "s3cret word";

// The server runs under Debian's own Python, which has pyftpdlib (the python3 first on
// PATH may be another one).
class FtpServer {
public:
    ~FtpServer() { stop(); }

    // Returns true only once the server has printed its port line, so a client may connect
    // straight away.
    bool start(const QString& root, QString* error)
    {
        // Keeps stderr apart, so that the first line read below comes from stdout alone and the
        // server's complaints can go into the error text.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(ORBETTE_FTP_TEST_DIR "/ftp_server.py"), root, kUser, kPassword});
        if (!m_process.waitForStarted(30000)) {
            *error = "cannot start /usr/bin/python3: " + m_process.errorString();
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        // waitForReadyRead() returns false both when a second passes in silence and when the
        // process has ended; the state tells the two apart. A slow start therefore goes round
        // again, for up to about 60 seconds, while an early exit fails at once.
        while (!m_process.canReadLine()) {
            if (clock.elapsed() > 60000 || (!m_process.waitForReadyRead(1000) && m_process.state() != QProcess::Running)) {
                *error = "the FTP server did not start: " + QString::fromLocal8Bit(m_process.readAllStandardError());
                return false;
            }
        }
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("PORT ")) {
            *error = "unexpected first line of the FTP server: " + QString::fromUtf8(line);
            return false;
        }
        // "PORT 2121" gives "2121" and so 2121. toInt() gives 0 for text that is no number, which
        // the test below turns into a failure.
        m_port = line.mid(5).toInt();
        return m_port > 0;
    }

    int port() const { return m_port; }

    // Ends the server at once, as a crash would: SIGKILL to its own process id.
    void kill()
    {
        // Without this check processId() would be 0 for an ended process, and kill(0, SIGKILL)
        // signals the caller's whole process group, the test itself included.
        if (m_process.state() == QProcess::Running) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            // Once the process has ended, the system has closed its sockets, so the client's next
            // read or write meets the loss.
            m_process.waitForFinished(10000);
        }
    }

    // The CONNECT and DISCONNECT lines so far, once `seen` holds for them or
    // `limitMs` has passed.
    QStringList events(const std::function<bool(const QStringList&)>& seen, int limitMs = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        // The list grows over the server's whole life, so a second call also returns the lines of
        // the first. It is returned as well when time runs out or the server has ended, so callers
        // still have to check its content.
        for (;;) {
            while (m_process.canReadLine())
                m_events << QString::fromUtf8(m_process.readLine().trimmed());
            if (seen(m_events) || clock.elapsed() >= limitMs || m_process.state() != QProcess::Running)
                return m_events;
            // The clock may pass the limit after the check above: 30000 - 30001 is -1, which
            // waitForReadyRead() takes as no time limit at all. The lower bound of 1 prevents
            // that.
            m_process.waitForReadyRead(int(std::max<qint64>(limitMs - clock.elapsed(), 1)));
        }
    }

    void stop()
    {
        // Does nothing after kill(). Otherwise the server sees its input close and gets five
        // seconds to end before it is killed.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

private:
    QProcess m_process;
    int m_port = 0;
    QStringList m_events;
};

// A file that cannot be opened reads as empty, so a comparison with contents() proves something
// only when the expected bytes are not empty.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Bytes that depend on their position: 0, 7, 14 and so on. With i * 7 alone the sequence would
// repeat every 256 bytes; i / 251 breaks that, so byte 256 is 1 where byte 0 is 0, and a lost or
// doubled block of 256 bytes shows.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// One entry per progress signal; the same index in both lists belongs to the same signal.
struct Progress {
    QList<double> done;
    QList<double> totals;
};

class FtpClientTest : public ::testing::Test {
protected:
    // Runs before each test, which thus has its own server, folders and client. A failed ASSERT
    // here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(local.isValid() && remote.isValid());
        ASSERT_TRUE(QDir(remote.path()).mkpath("shows/old"));
        QString error;
        ASSERT_TRUE(server.start(remote.path(), &error)) << error.toStdString();
        client.setPort(server.port());
    }
    // Inside a test a bare connect() is this login, which is why signals are wired with
    // QObject::connect.
    bool connect() { return client.FTPConnect("127.0.0.1", kUser, kPassword); }

    // Members are destroyed in reverse order: the client goes first, then the server stops, and
    // only then is the folder it serves removed.
    QTemporaryDir local, remote;
    FtpServer server;
    FTPClient client;
};

// The steps build on one another over a single connection: the directory reached by one step is
// where the relative names of the next are looked up.
TEST_F(FtpClientTest, UploadsListsDownloadsAndDeletesWithProgress)
{
    int connects = 0;
    QObject::connect(&client, &FTPClient::OnConnect, [&] { ++connects; });
    Progress up, down;
    QObject::connect(&client, &FTPClient::OnUploadProgress, [&](double done, double total) {
        up.done << done;
        up.totals << total;
    });
    QObject::connect(&client, &FTPClient::OnDownloadProgress, [&](double done, double total) {
        down.done << done;
        down.totals << total;
    });

    ASSERT_TRUE(connect()) << client.GetErr().toString().toStdString();
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(client.FTPGetCurrentDir(), "/");

    // Into a directory and out again, relative and absolute.
    EXPECT_TRUE(client.FTPSetCurrentDir("shows"));
    EXPECT_EQ(client.FTPGetCurrentDir(), "/shows");
    EXPECT_TRUE(client.FTPSetCurrentDir("old", true));
    EXPECT_EQ(client.FTPGetCurrentDir(), "/shows/old");
    EXPECT_TRUE(client.FTPSetCurrentDir("/shows"));
    EXPECT_EQ(client.FTPGetCurrentDir(), "/shows");
    EXPECT_FALSE(client.FTPSetCurrentDir("nowhere"));
    // Only the reply code and its space are compared, as the wording after it is the server's own.
    EXPECT_EQ(client.GetErr().toString().left(4), "550 ") << client.GetErr().toString().toStdString();
    EXPECT_EQ(client.FTPGetCurrentDir(), "/shows");

    EXPECT_TRUE(client.FTPCreateDir("talk 1"));
    EXPECT_TRUE(QFileInfo(remote.filePath("shows/talk 1")).isDir());
    EXPECT_FALSE(client.FTPCreateDir("talk 1"));
    EXPECT_TRUE(client.FTPSetCurrentDir("talk 1"));

    // 3 MB: the transfer is reported in several steps.
    const QByteArray data = pattern(3 * 1024 * 1024 + 17);
    // The name holds a space and a percent sign. In a URL, which is how libcurl is told the path,
    // a percent sign starts an escape, so the name arrives intact only if it is encoded.
    const QString source = local.filePath("deck 100%.mov");
    ASSERT_TRUE(write(source, data));
    ASSERT_TRUE(client.FTPPut(source, "deck 100%.mov")) << client.GetErr().toString().toStdString();
    EXPECT_EQ(contents(remote.filePath("shows/talk 1/deck 100%.mov")), data);
    ASSERT_FALSE(up.done.isEmpty());
    // The last report must reach the full 3 * 1048576 + 17 = 3145745 bytes, so the short piece at
    // the end counts too.
    EXPECT_EQ(up.done.last(), double(data.size()));
    for (int i = 0; i < up.done.size(); ++i) {
        EXPECT_EQ(up.totals[i], double(data.size()));
        EXPECT_LE(up.done[i], double(data.size()));
        if (i > 0) {
            EXPECT_GE(up.done[i], up.done[i - 1]);
        }
    }
    // libcurl reports both directions through one progress callback, so an upload must not surface
    // as download progress.
    EXPECT_TRUE(down.done.isEmpty());

    // Fetched over an existing local file, which it replaces.
    const QString target = local.filePath("copy.mov");
    ASSERT_TRUE(write(target, "an older copy that is longer than nothing"));
    ASSERT_TRUE(client.FTPGet("/shows/talk 1/deck 100%.mov", target)) << client.GetErr().toString().toStdString();
    EXPECT_EQ(contents(target), data);
    ASSERT_FALSE(down.done.isEmpty());
    EXPECT_EQ(down.done.last(), double(data.size()));
    for (int i = 0; i < down.done.size(); ++i) {
        EXPECT_EQ(down.totals[i], double(data.size()));
        EXPECT_LE(down.done[i], double(data.size()));
    }

    // A file that is not there: false, and the local file stays as it was.
    EXPECT_FALSE(client.FTPGet("missing.mov", target));
    EXPECT_EQ(client.GetErr().toString().left(4), "550 ");
    EXPECT_EQ(contents(target), data);
    // With no local source the upload must fail without leaving an empty x.mov on the server.
    EXPECT_FALSE(client.FTPPut(local.filePath("no such file"), "x.mov"));
    EXPECT_FALSE(QFile::exists(remote.filePath("shows/talk 1/x.mov")));

    EXPECT_EQ(client.FTPDelete("deck 100%.mov"), QVariant(true));
    EXPECT_FALSE(QFile::exists(remote.filePath("shows/talk 1/deck 100%.mov")));
    EXPECT_EQ(client.FTPDelete("deck 100%.mov"), QVariant(false));
    EXPECT_EQ(client.GetErr().toString().left(4), "550 ");

    client.FTPTerminateConnection();
    // After the connection is ended the directory is empty, and the error is a fixed text instead
    // of a 550 reply from the server.
    EXPECT_EQ(client.FTPGetCurrentDir(), "");
    EXPECT_FALSE(client.FTPSetCurrentDir("/shows"));
    EXPECT_EQ(client.GetErr().toString(), "Requested operation can not be carried out because the handle supplied is "
                                          "not in the correct state.");
}

// A transfer blocks its caller as a call of the original platform did: a click made while
// the file goes up is handled after the transfer, and its own command then runs.
TEST_F(FtpClientTest, AClickMadeDuringATransferIsHandledAfterIt)
{
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("New folder"), &window);
    button->setGeometry(10, 10, 120, 40);
    window.resize(200, 100);
    QStringList order;
    // Uses the same client as the transfer. A failed command puts its error text into the list, so
    // the comparison at the end shows the reason.
    QObject::connect(button, &QPushButton::clicked, [&] {
        order << QStringLiteral("click");
        order << (client.FTPCreateDir(QStringLiteral("made")) ? QStringLiteral("made") : client.GetErr().toString());
    });
    window.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); },
                                       30000));
    ASSERT_TRUE(connect()) << client.GetErr().toString().toStdString();
    bool clicked = false;
    QObject::connect(&client, &FTPClient::OnUploadProgress, [&](double done, double total) {
        // done < total makes sure the transfer is still under way. The flag is set before the
        // click so that further reports cannot click again.
        if (!clicked && done < total) {
            clicked = true;
            testsupport::userinput::click(button);
        }
    });
    const QString source = local.filePath("deck.mov");
    ASSERT_TRUE(write(source, pattern(3 * 1024 * 1024)));
    ASSERT_TRUE(client.FTPPut(source, "deck.mov")) << client.GetErr().toString().toStdString();
    // Added as soon as FTPPut returns; a click handled during the transfer would stand before it
    // in the list.
    order << QStringLiteral("sent");
    ASSERT_TRUE(clicked);
    ASSERT_TRUE(testsupport::waitUntil([&] { return order.size() == 3; }, 30000)) << order.join(u'|').toStdString();
    EXPECT_EQ(order, (QStringList{QStringLiteral("sent"), QStringLiteral("click"), QStringLiteral("made")}));
    EXPECT_TRUE(QFileInfo(remote.filePath("made")).isDir());
}

TEST_F(FtpClientTest, NamesCannotCarryFurtherCommands)
{
    ASSERT_TRUE(connect());
    ASSERT_TRUE(write(remote.filePath("keep.txt"), "keep"));
    // A line break ends a command in FTP. Sent as it stands, this name would become two commands,
    // the second deleting keep.txt.
    EXPECT_EQ(client.FTPDelete("nothing\r\nDELE keep.txt"), QVariant(false));
    EXPECT_EQ(client.GetErr().toString(), "Requested operation is invalid. ");
    // A line feed without a carriage return has to be refused as well.
    EXPECT_FALSE(client.FTPCreateDir("a\nMKD b"));
    EXPECT_TRUE(QFile::exists(remote.filePath("keep.txt")));
    EXPECT_FALSE(QFile::exists(remote.filePath("b")));
}

TEST_F(FtpClientTest, ARefusedLoginSaysSo)
{
    int connects = 0;
    QObject::connect(&client, &FTPClient::OnConnect, [&] { ++connects; });
    EXPECT_FALSE(client.FTPConnect("127.0.0.1", kUser, "wrong"));
    // The server answered before it refused the login.
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(client.GetErr().toString(), "Request to connect and login to an FTP server could not be completed "
                                          "because the supplied password is incorrect. ");
    // A greeting alone is no login: the directory stays empty although OnConnect was emitted.
    EXPECT_EQ(client.FTPGetCurrentDir(), "");
    // Still usable with the right password.
    EXPECT_TRUE(connect());
}

TEST_F(FtpClientTest, ConnectingAgainLeavesOneConnection)
{
    ASSERT_TRUE(connect());
    ASSERT_TRUE(connect());
    ASSERT_TRUE(client.FTPSetCurrentDir("shows"));
    // The server tells of a closed connection when it has seen it close, which
    // a busy machine may hold up.
    const auto open = [](const QStringList& events) { return events.count("CONNECT") - events.count("DISCONNECT"); };
    // Waits for two connections with at most one still open: CONNECT, CONNECT, DISCONNECT gives 2
    // - 1 = 1. The checks below then ask for exactly these numbers, which rules out a third
    // connection.
    const QStringList events =
        server.events([&](const QStringList& e) { return e.count("CONNECT") >= 2 && open(e) <= 1; });
    EXPECT_EQ(events.count("CONNECT"), 2) << events.join(' ').toStdString();
    EXPECT_EQ(open(events), 1) << events.join(' ').toStdString();
    client.FTPTerminateConnection();
    // The earlier lines are still in the list, so the balance reaches 0 when the second DISCONNECT
    // arrives.
    const QStringList after = server.events([&](const QStringList& e) { return open(e) == 0; });
    EXPECT_EQ(open(after), 0) << after.join(' ').toStdString();
}

TEST_F(FtpClientTest, ALostConnectionSaysSo)
{
    ASSERT_TRUE(connect());
    // Large enough that the server dies long before the last byte is sent.
    const QString source = local.filePath("big.bin");
    ASSERT_TRUE(write(source, pattern(64 * 1024 * 1024)));
    bool killed = false;
    QObject::connect(&client, &FTPClient::OnUploadProgress, [&](double done, double) {
        // Waits for the first bytes, so that the loss falls within the transfer and not into its
        // start. The kill runs inside the progress signal, while FTPPut is still on the stack.
        if (!killed && done > 0) {
            killed = true;
            server.kill();
        }
    });
    EXPECT_FALSE(client.FTPPut(source, "big.bin"));
    EXPECT_TRUE(killed);
    EXPECT_EQ(client.GetErr().toString(), "Connection with the server has been terminated.");
    // Nothing answers any more.
    EXPECT_FALSE(client.FTPSetCurrentDir("shows"));
    // A different message from the one above: the lost connection was reported once, and this
    // command fails because no new one can be made.
    EXPECT_EQ(client.GetErr().toString(), "Attempt to connect to the server failed.");
}

TEST_F(FtpClientTest, ALostConnectionDuringADownloadKeepsTheLocalFile)
{
    ASSERT_TRUE(write(remote.filePath("big.bin"), pattern(64 * 1024 * 1024)));
    ASSERT_TRUE(connect());
    const QString target = local.filePath("big.bin");
    ASSERT_TRUE(write(target, "before"));
    bool killed = false;
    QObject::connect(&client, &FTPClient::OnDownloadProgress, [&](double done, double) {
        if (!killed && done > 0) {
            killed = true;
            server.kill();
        }
    });
    EXPECT_FALSE(client.FTPGet("big.bin", target));
    EXPECT_TRUE(killed);
    EXPECT_EQ(client.GetErr().toString(), "Connection with the server has been terminated.");
    // The bytes that did arrive must not reach the target, which keeps its old content.
    EXPECT_EQ(contents(target), "before");
    // One file is the target itself, so no partial download is left beside it.
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files).size(), 1);
}

TEST(FtpClientWithoutServer, ReportsWhyItCannotConnect)
{
    FTPClient client;
    // Nothing listens on port 1 of loopback.
    client.setPort(1);
    EXPECT_FALSE(client.FTPConnect("127.0.0.1", "a", "b"));
    EXPECT_EQ(client.GetErr().toString(), "Attempt to connect to the server failed.");
    // The .invalid domain is reserved and never resolves, so this fails at the name lookup, before
    // any connection is tried.
    EXPECT_FALSE(client.FTPConnect("no-such-host.invalid", "a", "b"));
    EXPECT_EQ(client.GetErr().toString(), "Server name could not be resolved.");
    EXPECT_EQ(client.FTPGetCurrentDir(), "");
    EXPECT_FALSE(client.FTPGet("a", "b"));
}

TEST(FtpClientErrors, MessagesOfTheCodes)
{
    EXPECT_EQ(FtpSession::errorMessage(12032), "Error details not available.");
    // Without a server reply the code has its own text; with one, as below, the reply takes its
    // place.
    EXPECT_EQ(FtpSession::errorMessage(12003), "Extended error returned from server.");
    EXPECT_EQ(FtpSession::errorMessage(12003, "550 No such file."), "550 No such file.");
    EXPECT_EQ(FtpSession::errorMessage(12010), "Length of an option supplied to InternetQueryOption or "
                                               "InternetSetOption is incorrect for the type of option specified.");
    EXPECT_EQ(FtpSession::errorMessage(12011), "Request option can not be set, only queried. ");
    // Code 0 stands for no failure and gives the same text as 12032.
    EXPECT_EQ(FtpSession::errorMessage(0), "Error details not available.");
}

TEST(FtpClientAutomation, IsCreatedByNameWithPort21)
{
    QString error;
    // The caller owns the created object, hence the unique_ptr.
    std::unique_ptr<QObject> object(automation::createObject("ZelvoFTPClient.FTPClient", &error));
    ASSERT_TRUE(object) << error.toStdString();
    EXPECT_EQ(automation::invoke(object.get(), "Port").value.toInt(), 21);
    const automation::CallResult user = automation::invoke(object.get(), "GetLoggedOnUser");
    EXPECT_TRUE(user.ok());
    EXPECT_FALSE(user.value.toString().isEmpty());
    EXPECT_EQ(automation::invoke(object.get(), "FTPSetCurrentDir", {"x"}).value, QVariant(false));
    // The second argument can be left out, as above, or given; both calls must be accepted by name
    // and return false without a connection.
    EXPECT_EQ(automation::invoke(object.get(), "FTPSetCurrentDir", {"x", true}).value, QVariant(false));
    EXPECT_EQ(automation::invoke(object.get(), "FTPGetCurrentDir").value, QVariant(QString()));
}

} // namespace
