// Replies of 50 MB and more: a large list still reads, while markup made of
// millions of elements, a reply past the size limit and a long error page each
// end with a clear, short error; none takes more than a bounded amount of memory.

#include "Collection.h"
#include "HVService.h"
#include "HttpTransport.h"
#include "ScriptedPrompter.h"
#include "ServiceEmulator.h"
#include "SoapReply.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <memory>

namespace {

constexpr int kListItems = 50000;

// Answers every POST with the reply its path's first part names. A reply is a list of
// (piece, times) parts, sent a megabyte at a time: the replies that are one piece many
// times over go out as they would whole, without the server first making them in memory.
const char* kLargeReplyServer = R"(
import http.server, sys
ITEMS = int(sys.argv[1])
MB = 1024 * 1024
def envelope(*inner):
    return ([(b'<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">'
              b'<s:Body><getUserAccountsResponse><getUserAccountsReturn>', 1)] + list(inner) +
            [(b'</getUserAccountsReturn></getUserAccountsResponse></s:Body></s:Envelope>', 1)])
def make(kind):
    if kind == 'list':
        pad = b'x' * 1000
        return 200, envelope((b''.join(b'<item><accountName>account %d %s</accountName>'
                                       b'<accountID>%d</accountID></item>' % (i, pad, i)
                                       for i in range(ITEMS)), 1))
    if kind == 'flat':
        return 200, envelope((b'<item/>', 50 * MB // 7))
    if kind == 'deep':
        n = 50 * MB // 7
        return 200, envelope((b'<a>', n), (b'</a>', n))
    if kind == 'oversize':
        return 200, envelope((b'<item>', 1), (b'y', 70 * MB), (b'</item>', 1))
    if kind == 'errorpage':
        return 500, [(b'<html><body><p>', 1), (b'Internal error. ', 50 * MB // 16), (b'</p></body></html>', 1)]
    return 404, [(b'unknown', 1)]
def send(out, parts):
    for piece, times in parts:
        per = min(times, max(1, MB // len(piece)))
        block = piece * per
        while times >= per:
            out.write(block)
            times -= per
        if times:
            out.write(piece * times)
cache = {}
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get('Content-Length', 0)))
        kind = self.path.strip('/').split('/')[0]
        if kind not in cache:
            cache[kind] = make(kind)
        status, parts = cache[kind]
        self.send_response(status)
        self.send_header('Content-Type', 'text/xml; charset=utf-8')
        self.send_header('Content-Length', str(sum(len(piece) * times for piece, times in parts)))
        self.end_headers()
        try:
            send(self.wfile, parts)
        except OSError:
            pass
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// The process's peak resident memory in bytes, and a way to start it anew.
qint64 peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The replies come from the small server above alone: the service emulator is not started.
class LargeReplyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.start(ServiceEmulator::python(), {QStringLiteral("-c"),
                                                 QString::fromLatin1(kLargeReplyServer),
                                                 QString::number(kListItems)});
        ASSERT_TRUE(server.waitForReadyRead(60000)) << server.readAllStandardError().constData();
        port = server.readLine().trimmed().toInt();
        ASSERT_GT(port, 0);
        service.ShowAlerts(false);
        // Making and sending 50 MB may take a while on a busy machine.
        service.setDefaultTimeoutMs(120000);
    }
    void TearDown() override
    {
        server.kill();
        server.waitForFinished();
    }

    // getUserAccounts against the reply `kind`, with the growth of the peak memory.
    std::unique_ptr<Collection> accounts(const char* kind, qint64* memoryGrowth)
    {
        service.SetServiceBaseUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(kind));
        const bool measured = resetPeakMemory();
        const qint64 before = peakMemory();
        std::unique_ptr<Collection> list(service.getAccounts());
        *memoryGrowth = measured && before > 0 ? peakMemory() - before : 0;
        return list;
    }

    ScopedScriptedPrompter prompter;
    HVService service;
    QProcess server;
    int port = 0;
};

// Memory the client may use for a 50 MB reply: the reply, its parsed document
// and what the operation makes of it, well short of what millions of elements take.
constexpr qint64 kMemoryBound = 600LL * 1024 * 1024;

}  // namespace

TEST_F(LargeReplyTest, aFiftyMegabyteListIsRead)
{
    qint64 growth = 0;
    const std::unique_ptr<Collection> list = accounts("list", &growth);
    ASSERT_TRUE(list) << service.lastErrMsg().toStdString();
    ASSERT_EQ(list->Count(), kListItems);
    EXPECT_EQ(list->itemAs<QObject>(kListItems)->property("accountID").toInt(), kListItems - 1);
    EXPECT_LT(growth, kMemoryBound);
}

TEST_F(LargeReplyTest, repliesPastTheLimitsEndWithAShortClearError)
{
    struct Case {
        const char* kind;
        const char* message;
    };
    const Case cases[] = {
        {"flat", "more than 4000000 elements"},
        {"deep", "more than 4000000 elements"},
        {"oversize", "larger than 67108864 bytes"},
        {"errorpage", "failed with HTTP 500: Internal error."},
    };
    for (const Case& c : cases) {
        service.setLastErrID(0);
        qint64 growth = 0;
        EXPECT_FALSE(accounts(c.kind, &growth)) << c.kind;
        EXPECT_EQ(service.lastErrID(), HVService::OtherFailure) << c.kind;
        EXPECT_TRUE(service.lastErrMsg().contains(QString::fromLatin1(c.message)))
            << c.kind << ": " << service.lastErrMsg().left(300).toStdString();
        EXPECT_LT(service.lastErrMsg().size(), 2000) << c.kind;
        EXPECT_LT(growth, kMemoryBound) << c.kind;
    }
}

TEST(SoapReplyLimits, countsOnlyWhatCanOpenAnElement)
{
    const QByteArray closing = QByteArray("</a><!-- c --><?pi?>").repeated(1'500'000);
    EXPECT_FALSE(hvsc::SoapReply::tooManyElements(closing));
    const QByteArray opening = QByteArray("<a/>").repeated(hvsc::SoapReply::kMaxElements);
    EXPECT_FALSE(hvsc::SoapReply::tooManyElements(opening));
    EXPECT_TRUE(hvsc::SoapReply::tooManyElements(opening + "<b"));
}
