// Drives the real pultaro-rates-server binary over loopback and checks what a client sees.
#include "server.h"
#include "serverprocess.h"
#include "testfiles.h"
#include "util/codec.h"
#include "util/deployment.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <zip.h>

#include <memory>
#include <optional>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Built with the address and undefined-behaviour sanitizers (always together here).
#if defined(__SANITIZE_ADDRESS__)
#define PULTARO_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PULTARO_SANITIZED
#endif
#endif

namespace {

// Path of the server binary under test, placed by the build in PULTARO_BIN_DIR; initTestCase
// checks that it exists before any test runs.
const QString kServerPath = QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates-server");
// Password handed to every server these tests start with --password; members must open with it,
// and reads with any other password must fail or give other bytes.
const QByteArray kPassword = "Test4Pass9Word2Zip7Key3Ab";
// Route for posted alerts; the notify tests POST form bodies here, and routes expects a GET on it
// to be refused with 405.
const QByteArray kNotifyPath = "/wp-content/plugins/vexboard/_notify.php";

// The three data files the server reads from its --data directory, encoded in CP-1251 with CRLF
// line ends. Tests compare archive members against these exact bytes, so any change here changes
// what every comparison expects.
struct Fixture {
    // Cyrillic letters, guillemets and the numero sign each have a single-byte CP-1251 code, so
    // the member must carry them byte for byte, not as UTF-8.
    QByteArray currencies = toCp1251(QString::fromUtf8(
        "1;WMZ;WebMoney WMZ\r\n2;WMR;WebMoney WMR\r\n5;RUB;Сбербанк RUB\r\n9;GLD;Золото «Восток» №1\r\n"));
    // The first name holds a no-break space, and the runs of empty fields between semicolons must
    // come back unchanged as well.
    QByteArray exchangers = toCp1251(QString::fromUtf8("30;Обменник\u00A0Один;http://one.example.ru;;;;;;;;;12;1\r\n"
                                                       "31;Two;https://two.example.com;;;;;;;;;-;2\r\n"));
    // The last line has no line end on purpose.
    QByteArray rates = "1;2;30.5;1000;30\r\n2;1;0.0333;500.25;31\r\n1;5;0;10;30\r\n5;9;1234567.891;0.31452;31";

    // The && chain stops at the first failed write, so a false result may leave 1.dat or 2.dat
    // written without the rest.
    bool writeTo(const QString &dir) const
    {
        return WriteFile(dir + QStringLiteral("/1.dat"), currencies) &&
            WriteFile(dir + QStringLiteral("/2.dat"), exchangers) && WriteFile(dir + QStringLiteral("/3.dat"), rates);
    }
};

// What a client sees through QNetworkAccessManager, filled in by http().
struct HttpResult {
    int status = 0;
    // http() sets TimeoutError itself when no reply finishes within ten seconds, so a hang is told
    // apart from a server error.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray contentType;
    // Stays -1 when the reply had no Content-Length header, so a comparison with the body size
    // fails rather than passes.
    qint64 contentLength = -1;
};

// What the wire carried, without a client library interpreting the head.
struct RawResponse {
    // First head line with its CR trimmed, e.g. "HTTP/1.1 431 ..."; badRequestHeads takes the
    // second space-separated word as the status.
    QByteArray statusLine;
    // QMap::insert replaces, so a header sent twice keeps only its last value.
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    // Stays false when the socket was still open after the ten-second read limit, and also when
    // connecting failed.
    bool closedByServer = false;
};

// Sends `request` as it is, in pieces of `chunk` bytes (0: in one write), and reads until
// the server closes or ten seconds pass.
RawResponse rawExchange(quint16 port, const QByteArray &request, qsizetype chunk = 0)
{
    // Returned as is, with an empty status line and no headers, when connecting fails or no blank
    // line ends the head.
    RawResponse r;
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(5000))
        return r;
    // With chunk 0 the step is the whole request, so the loop runs once. With chunk 4096 the
    // 41003-byte request in badRequestHeads goes out as eleven writes, the last of 43 bytes.
    for (qsizetype at = 0; at<request.size(); at += chunk> 0 ? chunk : request.size()) {
        // mid() with -1 takes the rest; with a positive chunk the last piece may be shorter than
        // chunk.
        s.write(request.mid(at, chunk > 0 ? chunk : -1));
        s.waitForBytesWritten(5000);
        // The pause lets each piece reach the server as its own read, so its head parser has to
        // join them across reads.
        if (chunk > 0)
            QTest::qWait(5);
    }
    QByteArray all;
    QElapsedTimer clock;
    clock.start();
    // A server that keeps the connection open makes this loop run out the full ten seconds.
    while (s.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 10000) {
        s.waitForReadyRead(200);
        all += s.readAll();
    }
    // Picks up bytes that arrived together with the close, after the last waitForReadyRead.
    all += s.readAll();
    r.closedByServer = s.state() != QAbstractSocket::ConnectedState;
    // The head ends at the first blank line; everything after it, including bytes beyond any
    // Content-Length, becomes the body.
    const qsizetype end = all.indexOf("\r\n\r\n");
    if (end < 0)
        return r;
    // Split on LF only; trimmed() below removes the CR left at the end of each line.
    const QList<QByteArray> lines = all.left(end).split('\n');
    r.statusLine = lines.first().trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Plus 4 skips the CRLF CRLF that ends the head.
    r.body = all.mid(end + 4);
    return r;
}

// Connection: close asks the server to end the connection after its answer, so rawExchange can
// return without waiting out its ten seconds.
RawResponse rawRequest(quint16 port, const QByteArray &method, const QByteArray &path)
{
    return rawExchange(port, method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// User plus system time the process has used so far, in seconds.
double cpuSeconds(qint64 pid)
{
    // Linux procfs; -1 when the process is gone or the file cannot be read.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QByteArray text = stat.readAll();
    // The text after ") " starts with the state field, the third in the file, so indexes 11 and 12
    // are the fourteenth and fifteenth fields: user and system time in clock ticks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // Ticks to seconds: 250 ticks at 100 ticks per second give 2.5 s.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// Resident memory of a process in KiB, -1 when unknown.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line reads like "VmRSS:   12345 kB"; after the label and trimming, the first
    // space-separated word is the number in KiB.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// A client that asks for `path` and then reads nothing: a small receive buffer, so that the
// kernel cannot take the answer off the server's hands.
int connectNonReader(quint16 port, const QByteArray &path)
{
    // A plain POSIX socket, so the receive buffer can be shrunk before connect, while it still
    // sets the window the connection offers.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // Linux doubles the requested size and applies a floor, but the buffer stays far below the
    // size of an archive.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // After ten idle seconds recv() in drain() returns -1 instead of blocking for good if the
    // server never closes.
    const timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // No Connection: close and nothing read afterwards: ending the connection is left to the
    // server.
    const QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL turns a broken connection into an error return instead of SIGPIPE in the test
    // process; a partial send also counts as failure and closes the socket.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0 ||
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and must close it; the memory test does so through a scope
    // guard.
    return fd;
}

// Everything the socket still yields until the server's end closes or resets it.
qint64 drain(int fd)
{
    // Counts head and body bytes together.
    qint64 total = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 is an orderly close, -1 a reset or the receive timeout; either ends the count.
        if (n <= 0)
            return total;
        total += n;
    }
}

// Read access to an archive held in memory.
class ZipView {
public:
    // The source reads straight from m_bytes and, with the 0 argument, never frees it, so the
    // member keeps those bytes alive for as long as m_zip lives.
    explicit ZipView(const QByteArray &bytes) : m_bytes(bytes)
    {
        zip_error_t err;
        zip_error_init(&err);
        zip_source_t *src = zip_source_buffer_create(m_bytes.constData(), zip_uint64_t(m_bytes.size()), 0, &err);
        if (src) {
            // Once the archive opens it owns src; only on failure is src freed here.
            m_zip = zip_open_from_source(src, ZIP_RDONLY, &err);
            if (!m_zip)
                zip_source_free(src);
        }
        zip_error_fini(&err);
    }
    // zip_discard closes without writing anything back, which suits a read-only view, and releases
    // the source with the archive.
    ~ZipView()
    {
        if (m_zip)
            zip_discard(m_zip);
    }
    // False for bytes that are not a zip archive.
    bool isOpen() const { return m_zip != nullptr; }

    QStringList names() const
    {
        QStringList out;
        // No archive means zero entries, so names() then gives an empty list.
        const zip_int64_t n = m_zip ? zip_get_num_entries(m_zip, 0) : 0;
        for (zip_int64_t i = 0; i < n; ++i)
            out << QString::fromUtf8(zip_get_name(m_zip, zip_uint64_t(i), 0));
        return out;
    }

    // The libzip method code, e.g. ZIP_EM_TRAD_PKWARE or ZIP_EM_AES_256, or -1 when the member is
    // missing or its stat does not report a method.
    int encryption(const QString &name) const
    {
        zip_stat_t st;
        if (zip_stat(m_zip, name.toUtf8().constData(), 0, &st) != 0 || !(st.valid & ZIP_STAT_ENCRYPTION_METHOD))
            return -1;
        return st.encryption_method;
    }

    // Empty when the password does not open the member or its data fail their check.
    std::optional<QByteArray> read(const QString &name, const QByteArray &password) const
    {
        // Traditional PKWARE encryption checks a wrong password against a single header byte, so
        // about one wrong password in 256 still opens the member; the read below then fails its
        // CRC check or yields other bytes.
        zip_file_t *f = zip_fopen_encrypted(m_zip, name.toUtf8().constData(), 0, password.constData());
        if (!f)
            return std::nullopt;
        QByteArray out;
        char buf[4096];
        zip_int64_t n;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0)
            out.append(buf, qsizetype(n));
        // zip_fread returns 0 at a clean end and -1 on an error such as a CRC mismatch; only a
        // clean end gives a value.
        const bool ok = n == 0;
        zip_fclose(f);
        return ok ? std::optional<QByteArray>(out) : std::nullopt;
    }

private:
    QByteArray m_bytes;
    zip_t *m_zip = nullptr;
};

// A member's bytes, empty when it does not open with the password.
QByteArray member(const QByteArray &zip, const QString &name, const QByteArray &password)
{
    // A fresh view per call; every failure, whether not an archive, no such member or a wrong
    // password, becomes an empty array, which no non-empty fixture equals.
    return ZipView(zip).read(name, password).value_or(QByteArray());
}

// Fields go out in the order given, each value converted to CP-1251 and then percent-encoded; the
// "@" in the account becomes "%40", which the broken-escape row relies on.
QByteArray notifyBody(const QList<QPair<QByteArray, QString>> &fields)
{
    QList<QByteArray> parts;
    for (const auto &f : fields)
        parts << f.first + '=' + toCp1251(f.second).toPercentEncoding();
    return parts.join('&');
}

// The order the server's checks are tested against; notifyRejected_data changes fields by index: 3
// change, 4 account, 6 rezerv, 7 srok, 8 px, 9 need.
QList<QPair<QByteArray, QString>> validNotifyFields()
{
    // The account has Cyrillic in its local part and rezerv groups digits with a no-break space;
    // notifyAcceptedIsLogged expects this set to be accepted as it is.
    return {{"q", QStringLiteral("step2")},
            {"z", QStringLiteral("complete")},
            {"first", QStringLiteral("1")},
            {"change", QStringLiteral("5")},
            {"account", QString::fromUtf8("ivan.петров@mail.ru")},
            {"method", QStringLiteral("1")},
            {"rezerv", QString::fromUtf8("1\u00A0234 567.5")},
            {"srok", QStringLiteral("4")},
            {"px", QStringLiteral("2")},
            {"need", QStringLiteral("30.7692307692308")}};
}

} // namespace

// QtTest runs the private slots in declared order. One shared server, started in initTestCase,
// serves the tests that only read; tests needing other options or data start their own
// ServerProcess.
class TestRatesServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void archiveDecryptsToDataFiles_data();
    void archiveDecryptsToDataFiles();
    void headAnnouncesSameLengthWithoutBody();
    void archiveFollowsChangedDataFiles();
    void passwordDefaultsToDeploymentIni();
    void liveModeMovesOnlyRates();

    void bannersAreAnimatedGifs_data();
    void bannersAreAnimatedGifs();
    void routes_data();
    void routes();
    void badRequestHeads_data();
    void badRequestHeads();
    void outOfDescriptorsPausesAccepting();
    void clientsThatNeverReadHoldNoArchiveAndAreCutOff();

    void notifyAcceptedIsLogged();
    void notifyRejected_data();
    void notifyRejected();
    void alertsInMemoryKeepTheNewest();

    void faultShortLength();
    void faultBadLength();
    void faultCut();
    void faultArchiveMembers_data();
    void faultArchiveMembers();

private:
    // Sends one request and blocks, through a nested event loop, until the reply finishes or ten
    // seconds pass.
    HttpResult http(const QString &url, const QByteArray &verb = "GET", const QByteArray &body = {},
                    const QByteArray &contentType = {});

    // Set to NoProxy in initTestCase so loopback requests never go through a proxy taken from the
    // environment.
    QNetworkAccessManager m_nam;
    // Holds the shared data directory and the alert log.
    QTemporaryDir m_tmp;
    QString m_dataDir;
    QString m_logFile;
    Fixture m_fixture;
    ServerProcess m_server; // pkware, with a log file; shared by tests that change nothing
};

HttpResult TestRatesServer::http(const QString &url, const QByteArray &verb, const QByteArray &body,
                                 const QByteArray &contentType)
{
    QNetworkRequest req{QUrl(url)};
    if (!contentType.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // HEAD goes through head(); every other verb goes through sendCustomRequest, so POST and
    // DELETE carry the given body unchanged.
    QNetworkReply *reply = verb == "HEAD" ? m_nam.head(req) : m_nam.sendCustomRequest(req, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The timer is parented to the loop, so it cannot fire into a loop that no longer exists.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    HttpResult r;
    // On a timeout the reply is aborted and its own error is replaced by TimeoutError.
    if (!reply->isFinished()) {
        reply->abort();
        r.error = QNetworkReply::TimeoutError;
    } else {
        r.error = reply->error();
    }
    // 0 when no HTTP status arrived, e.g. after a refused connection or a timeout.
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.contentType = reply->rawHeader("Content-Type");
    if (reply->hasRawHeader("Content-Length"))
        r.contentLength = reply->rawHeader("Content-Length").toLongLong();
    // deleteLater rather than delete, since the reply may still be emitting signals.
    reply->deleteLater();
    return r;
}

// Writes the fixture before starting the shared server, so the server has all three data files
// from its first request.
void TestRatesServer::initTestCase()
{
    QVERIFY(QFile::exists(kServerPath));
    QVERIFY(m_tmp.isValid());
    m_nam.setProxy(QNetworkProxy::NoProxy);
    m_dataDir = m_tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(m_dataDir));
    QVERIFY(m_fixture.writeTo(m_dataDir));
    m_logFile = m_tmp.filePath(QStringLiteral("alerts.log"));
    // The shared server uses the default cipher (no --aes) and writes accepted alerts to
    // alerts.log, which the notify tests read back.
    QVERIFY(m_server.start(
        {u"--data"_s, m_dataDir, u"--password"_s, QString::fromLatin1(kPassword), u"--log"_s, m_logFile}));
}

void TestRatesServer::cleanupTestCase()
{
    m_server.stop();
    // SIGTERM ends it through the event loop, not by the signal's default action.
    QCOMPARE(m_server.process().exitStatus(), QProcess::NormalExit);
    // Together with NormalExit, a code of 0 means the server shut down through its own path.
    QCOMPARE(m_server.process().exitCode(), 0);
}

void TestRatesServer::archiveDecryptsToDataFiles_data()
{
    // The default expects traditional PKWARE encryption, and --aes expects AES-256 on every
    // member.
    QTest::addColumn<QStringList>("extraArgs");
    QTest::addColumn<int>("cipher");
    QTest::newRow("traditional") << QStringList() << int(ZIP_EM_TRAD_PKWARE);
    QTest::newRow("aes") << QStringList{QStringLiteral("--aes")} << int(ZIP_EM_AES_256);
}

// Each row starts its own server, since the cipher is chosen by a command-line option.
void TestRatesServer::archiveDecryptsToDataFiles()
{
    QFETCH(QStringList, extraArgs);
    QFETCH(int, cipher);
    ServerProcess server;
    QVERIFY(
        server.start(QStringList{u"--data"_s, m_dataDir, u"--password"_s, QString::fromLatin1(kPassword)} + extraArgs));

    const HttpResult r = http(server.url("/data.dat"));
    QCOMPARE(r.error, QNetworkReply::NoError);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.contentType, QByteArray("application/octet-stream"));
    // The announced length must equal the bytes that actually arrived.
    QCOMPARE(r.contentLength, qint64(r.body.size()));
    QVERIFY2(r.body.size() >= 1000, "the client refuses archives under 1000 bytes");

    ZipView zip(r.body);
    QVERIFY(zip.isOpen());
    // All three members, in this order and no others.
    QCOMPARE(zip.names(), (QStringList{u"1.dat"_s, u"2.dat"_s, u"3.dat"_s}));
    const QByteArray expected[] = {m_fixture.currencies, m_fixture.exchangers, m_fixture.rates};
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("%1.dat").arg(i + 1);
        QCOMPARE(zip.encryption(name), cipher);
        const auto data = zip.read(name, kPassword);
        QVERIFY(data.has_value());
        QCOMPARE(*data, expected[i]);
        // A wrong password may fail or decode to other bytes; only getting the fixture back fails
        // the check.
        const auto wrong = zip.read(name, "Another7Password3Of25Char");
        QVERIFY(!wrong.has_value() || *wrong != expected[i]);
    }
}

// HEAD is checked both through the client library and on the raw wire, where any body bytes the
// library might drop would show.
void TestRatesServer::headAnnouncesSameLengthWithoutBody()
{
    const HttpResult get = http(m_server.url("/data.dat"));
    const HttpResult head = http(m_server.url("/data.dat"), "HEAD");
    QCOMPARE(head.status, 200);
    QCOMPARE(head.contentLength, qint64(get.body.size()));
    QVERIFY(head.body.isEmpty());
    const RawResponse raw = rawRequest(m_server.port(), "HEAD", "/data.dat");
    QCOMPARE(raw.headers.value("content-length").toLongLong(), qint64(get.body.size()));
    QVERIFY(raw.body.isEmpty());
}

// A private directory, because the test rewrites 3.dat and the shared data must stay as the
// fixture for other tests.
void TestRatesServer::archiveFollowsChangedDataFiles()
{
    QTemporaryDir dir;
    QVERIFY(m_fixture.writeTo(dir.path()));
    ServerProcess server;
    QVERIFY(server.start({u"--data"_s, dir.path(), u"--password"_s, QString::fromLatin1(kPassword)}));
    QCOMPARE(member(http(server.url("/data.dat")).body, u"3.dat"_s, kPassword), m_fixture.rates);

    // The fixture's last line has no line end, so the appended text begins with CRLF.
    const QByteArray changed = m_fixture.rates + "\r\n9;1;0.000123;77;30\r\n";
    QVERIFY(WriteFile(dir.filePath(u"3.dat"_s), changed));
    // The same running server must serve the new file content, without a restart.
    QCOMPARE(member(http(server.url("/data.dat")).body, u"3.dat"_s, kPassword), changed);
}

// Without --password the archive must open with ArchivePassword from the deployment.ini next to
// the binary.
void TestRatesServer::passwordDefaultsToDeploymentIni()
{
    const QByteArray deployed =
        readDeployment(QStringLiteral(PULTARO_BIN_DIR "/deployment.ini")).ArchivePassword.toLatin1();
    QVERIFY(!deployed.isEmpty());
    ServerProcess server;
    QVERIFY(server.start({u"--data"_s, m_dataDir}));
    QCOMPARE(member(http(server.url("/data.dat")).body, u"1.dat"_s, deployed), m_fixture.currencies);
}

// With --live the server changes rates in the archive it serves while 3.dat on disk stays as
// written.
void TestRatesServer::liveModeMovesOnlyRates()
{
    ServerProcess server;
    QVERIFY(
        server.start({u"--data"_s, m_dataDir, u"--password"_s, QString::fromLatin1(kPassword), u"--live"_s, u"1"_s}));
    QByteArray moved;
    QElapsedTimer clock;
    clock.start();
    // Polls up to five seconds, every 250 ms, until the served 3.dat differs; an empty member,
    // from an archive that did not open, keeps polling.
    while (clock.elapsed() < 5000) {
        moved = member(http(server.url("/data.dat")).body, u"3.dat"_s, kPassword);
        if (!moved.isEmpty() && moved != m_fixture.rates)
            break;
        QTest::qWait(250);
    }
    QVERIFY(moved != m_fixture.rates);
    QCOMPARE(ReadFile(m_dataDir + u"/3.dat"_s), m_fixture.rates);

    // Splitting on LF leaves each CR in the last field, so comparing fields also checks line ends;
    // the four fixture lines give four pieces.
    const QList<QByteArray> before = m_fixture.rates.split('\n');
    const QList<QByteArray> after = moved.split('\n');
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        QList<QByteArray> a = before[i].split(';'), b = after[i].split(';');
        QCOMPARE(b.size(), a.size());
        // The third field, index 2, is the rate.
        const double oldRate = a[2].toDouble(), newRate = b[2].toDouble();
        // No decimal comma and no exponent: 1234567.891 must not come back as 1.23457e+06.
        QVERIFY2(!b[2].contains(',') && !b[2].contains('e'), b[2].constData());
        // The "1;5;0;10;30" line must keep its rate of 0.
        if (oldRate == 0)
            QCOMPARE(newRate, 0.0);
        else // a few ticks may have passed, each within 1%
            QVERIFY2(qAbs(newRate / oldRate - 1) < 0.05, b[2].constData());
        // Blanking the rate on both sides makes the comparison below cover every other field byte
        // for byte.
        a[2] = b[2] = {};
        QCOMPARE(b, a); // other fields and line ends as they were
    }
}

void TestRatesServer::bannersAreAnimatedGifs_data()
{
    // Banners 1 to 3; routes expects 0 and 4 to be 404.
    QTest::addColumn<int>("n");
    for (int n = 1; n <= 3; ++n)
        QTest::addRow("banner %d", n) << n;
}

void TestRatesServer::bannersAreAnimatedGifs()
{
    QFETCH(int, n);
    const HttpResult r =
        http(m_server.url("/wp-content/plugins/vexboard/images/88x31_" + QByteArray::number(n) + ".gif"));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.contentType, QByteArray("image/gif"));
    // The served bytes must equal the GIF files in the source tree.
    QCOMPARE(r.body, ReadFile(QStringLiteral(PULTARO_SOURCE_DIR "/data/banners/88x31_%1.gif").arg(n)));

    QBuffer buffer;
    buffer.setData(r.body);
    QImageReader reader(&buffer);
    // The reader detects the format from the bytes themselves.
    QCOMPARE(reader.format(), QByteArray("gif"));
    QVERIFY(reader.supportsAnimation());
    QList<QImage> frames;
    QImage frame;
    while (reader.read(&frame)) {
        QCOMPARE(frame.size(), QSize(88, 31));
        // Converting to one pixel format makes the comparisons below compare pixels only.
        frames << frame.convertToFormat(QImage::Format_RGB32);
    }
    QVERIFY(frames.size() > 1);
    // At least one later frame must differ from the first.
    QVERIFY2(std::any_of(frames.begin() + 1, frames.end(), [&](const QImage &f) { return f != frames.first(); }),
             "frames differ, so something moves");

    // QMovie gets its own buffer, since the reader above has already consumed the first one.
    QBuffer movieBuffer;
    movieBuffer.setData(r.body);
    QMovie movie(&movieBuffer);
    QVERIFY(movie.isValid());
    QVERIFY(movie.frameCount() > 1);
}

// Unknown paths, banner numbers outside 1 to 3 included, get 404; known paths with a verb they do
// not serve get 405.
void TestRatesServer::routes_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("banner 4") << QByteArray("GET") << QByteArray("/wp-content/plugins/vexboard/images/88x31_4.gif")
                              << 404;
    QTest::newRow("banner 0") << QByteArray("GET") << QByteArray("/wp-content/plugins/vexboard/images/88x31_0.gif")
                              << 404;
    QTest::newRow("unknown path") << QByteArray("GET") << QByteArray("/data.zip") << 404;
    QTest::newRow("post archive") << QByteArray("POST") << QByteArray("/data.dat") << 405;
    QTest::newRow("delete banner") << QByteArray("DELETE")
                                   << QByteArray("/wp-content/plugins/vexboard/images/88x31_1.gif") << 405;
    QTest::newRow("get notify") << QByteArray("GET") << kNotifyPath << 405;
}

void TestRatesServer::routes()
{
    QFETCH(QByteArray, verb);
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QCOMPARE(http(m_server.url(path), verb).status, status);
}

// Heads of 40 KB get 431 whether sent in one write or in pieces, while a 16363-byte head, under 16
// KiB, still reaches routing and gets 404.
void TestRatesServer::badRequestHeads_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QByteArray>("status");
    // 10 bytes of name, 40960 of filler and the CRLF make a 40972-byte header line.
    const QByteArray big = "X-Filler: " + QByteArray(40 * 1024, 'a') + "\r\n";
    // HTTP/1.1 needs exactly one Host header; HTTP/1.0 needs none and reaches routing, where /none
    // is 404.
    QTest::newRow("HTTP/1.1 without Host") << QByteArray("GET /data.dat HTTP/1.1\r\n\r\n") << 0 << QByteArray("400");
    QTest::newRow("HTTP/1.1 with two Hosts")
        << QByteArray("GET /data.dat HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n") << 0 << QByteArray("400");
    QTest::newRow("HTTP/1.0 needs no Host") << QByteArray("GET /none HTTP/1.0\r\n\r\n") << 0 << QByteArray("404");
    QTest::newRow("40 KB head in one write") << "GET /none HTTP/1.1\r\nHost: a\r\n" + big + "\r\n"
                                             << 0 << QByteArray("431");
    QTest::newRow("40 KB head in pieces") << "GET /none HTTP/1.1\r\nHost: a\r\n" + big + "\r\n"
                                          << 4096 << QByteArray("431");
    // 20 bytes of request line, 9 of Host, 10 of header name, 16320 of filler and 4 of line ends
    // give 16363 bytes.
    QTest::newRow("head just under the limit")
        << "GET /none HTTP/1.1\r\nHost: a\r\nX-Filler: " + QByteArray(16 * 1024 - 64, 'a') + "\r\n\r\n"
        << 0 << QByteArray("404");
}

// Besides the status, every row expects the server to close the connection.
void TestRatesServer::badRequestHeads()
{
    QFETCH(QByteArray, request);
    QFETCH(int, chunk);
    QFETCH(QByteArray, status);
    const RawResponse r = rawExchange(m_server.port(), request, chunk);
    QCOMPARE(r.statusLine.split(' ').value(1), status);
    QVERIFY(r.closedByServer);
}

void TestRatesServer::outOfDescriptorsPausesAccepting()
{
#ifdef PULTARO_SANITIZED
    // The sanitized builds also check object types, with a pipe each time: out of descriptors,
    // that check fails on sound calls and ends the server.
    QSKIP("the sanitizers' type check needs free descriptors");
#endif
    ServerProcess server;
    // So few descriptors that the connections below use them all up.
    server.process().setChildProcessModifier([] {
        const rlimit few{40, 40};
        ::setrlimit(RLIMIT_NOFILE, &few);
    });
    QVERIFY(server.start({u"--data"_s, m_dataDir, u"--password"_s, QString::fromLatin1(kPassword)}));
    std::vector<std::unique_ptr<QTcpSocket>> held;
    // 60 connections exceed the 40-descriptor limit; on loopback the kernel completes connects
    // that wait in the backlog, so waitForConnected succeeds without an accept.
    for (int i = 0; i < 60; ++i) { // the rest of what the server cannot take waits in its backlog
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(held.back()->waitForConnected(5000));
    }
    // Gives the server time to accept until its descriptors run out.
    QTest::qWait(300);

    const qint64 pid = server.process().processId();
    const double before = cpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    // CPU use is measured over one second of wall time.
    QTest::qWait(1000);
    const double used = cpuSeconds(pid) - before;
    const double elapsed = double(wall.elapsed()) / 1000;
    QVERIFY(before >= 0);
    // Waiting for a descriptor costs next to nothing; retrying accept() at once takes a core,
    // or on a busy machine still its share of one.
    QVERIFY2(used < elapsed / 10, qPrintable(QStringLiteral("%1 s of CPU in %2 s").arg(used).arg(elapsed)));

    // Closing the clients frees the server's descriptors once it handles their closes.
    held.clear();
    QCOMPARE(http(server.url("/none")).status, 404); // accepting again once descriptors are free
}

// Clients that ask for the archive and never read: the server keeps no copy of it per client
// (before: each held what the kernel could not take, a whole archive less a few MB), and cuts
// each one off once it has taken nothing for the answer's time limit.
void TestRatesServer::clientsThatNeverReadHoldNoArchiveAndAreCutOff()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A copy of the fixture whose rates grow to 12 MiB.
    Fixture big = m_fixture;
    // Random bytes do not compress: the archive is as large as they are.
    big.rates.resize(12 * 1024 * 1024);
    // A fixed seed keeps the content the same on every run; size/4 words of 32 bits, 3145728 of
    // them, fill all 12 MiB.
    QRandomGenerator rng(19);
    rng.fillRange(reinterpret_cast<quint32 *>(big.rates.data()), big.rates.size() / 4);
    QVERIFY(big.writeTo(dir.path()));
    ServerProcess server;
    QVERIFY(server.start(
        {u"--data"_s, dir.path(), u"--password"_s, QString::fromLatin1(kPassword), u"--answer-timeout"_s, u"2"_s}));
    // One full download, both to learn the archive's size and as a first logged 200.
    const HttpResult whole = http(server.archiveUrl());
    QCOMPARE(whole.status, 200);
    const qint64 archiveBytes = whole.body.size();
    // Random data does not shrink, and the other members and zip headers add to it.
    QVERIFY(archiveBytes > big.rates.size());

    const qint64 pid = server.process().processId();
    // The baseline is taken after one full answer has been served.
    const qint64 before = residentKiB(pid);
    QVERIFY(before > 0);
    constexpr int clients = 12;
    std::vector<int> fds;
    // The guard closes every descriptor even when a QVERIFY returns early.
    auto closeAll = qScopeGuard([&] {
        for (int fd : fds)
            ::close(fd);
    });
    for (int i = 0; i < clients; ++i) {
        fds.push_back(connectNonReader(server.port(), "/data.dat"));
        QVERIFY(fds.back() >= 0);
    }
    // The server says when it answers each one and when it gives up on each one.
    QByteArray log;
    // readAllStandardError consumes what it returns, so the output is collected into log and
    // counted over everything read so far.
    auto count = [&](const char *what) {
        log += server.process().readAllStandardError();
        return log.count(what);
    };
    // Thirteen 200 lines: the twelve clients plus the full download above.
    QTRY_COMPARE_WITH_TIMEOUT(count("GET /data.dat 200"), clients + 1, 60000);
#ifndef PULTARO_SANITIZED // the sanitizer's quarantine keeps every freed block in memory
    QTest::qWait(500);    // what the kernel takes, it takes at once
    const qint64 grown = residentKiB(pid) - before;
    // Growth for all twelve clients together must stay below one archive, about 12 MiB here.
    QVERIFY2(grown * 1024 < archiveBytes,
             qPrintable(QStringLiteral("%1 KiB more for %2 clients of a %3 KiB archive")
                            .arg(grown)
                            .arg(clients)
                            .arg(archiveBytes / 1024)));
#endif
    // Each of the twelve must be cut off.
    QTRY_COMPARE_WITH_TIMEOUT(count("answer timed out"), clients, 60000);
    // Cut off: none of them can have had the whole answer.
    for (int fd : fds)
        QVERIFY(drain(fd) < archiveBytes);
    // And the server goes on serving.
    QCOMPARE(http(server.archiveUrl()).body.size(), archiveBytes);
}

void TestRatesServer::notifyAcceptedIsLogged()
{
    // Lines in the log before the post; the shared server's log may already hold entries from
    // earlier tests.
    const qsizetype linesBefore = ReadFile(m_logFile).count('\n');
    // One second of slack on either side for the logged time.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const auto fields = validNotifyFields();
    const HttpResult r =
        http(m_server.url(kNotifyPath), "POST", notifyBody(fields), "application/x-www-form-urlencoded");
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body.trimmed(), QByteArray("OK"));

    const QList<QByteArray> lines = ReadFile(m_logFile).split('\n');
    QCOMPARE(lines.size(), linesBefore + 2); // the new line and what follows its line end
    QVERIFY(lines.last().isEmpty());
    QJsonParseError err;
    // The new entry is the piece before the final empty one.
    const QJsonObject logged = QJsonDocument::fromJson(lines[lines.size() - 2], &err).object();
    QCOMPARE(err.error, QJsonParseError::NoError);
    for (const auto &f : fields)
        QCOMPARE(logged.value(QString::fromLatin1(f.first)).toString(), f.second);
    const QDateTime at = QDateTime::fromString(logged.value(u"time"_s).toString(), Qt::ISODateWithMs);
    QVERIFY(at.isValid());
    // The time must carry milliseconds and be in UTC.
    QCOMPARE(at.timeSpec(), Qt::UTC);
    QVERIFY(at >= before && at <= QDateTime::currentDateTimeUtc().addSecs(1));
}

// Each row changes one thing in an otherwise valid post; every one must be refused.
void TestRatesServer::notifyRejected_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("status");
    const QByteArray form = "application/x-www-form-urlencoded";
    auto with = [](int index, const QString &value) {
        auto f = validNotifyFields();
        f[index].second = value;
        return notifyBody(f);
    };
    auto missing = validNotifyFields();
    // Index 7 is srok.
    missing.removeAt(7);
    auto truncated = validNotifyFields();
    // Drops need, the last field.
    truncated.removeLast();
    auto reordered = validNotifyFields();
    // Swapping srok and px keeps every field but breaks their order.
    reordered.swapItemsAt(7, 8);
    auto extra = validNotifyFields();
    // An unknown field appended after need.
    extra.append({"icq", QStringLiteral("12345")});

    QTest::newRow("missing srok") << notifyBody(missing) << form << 400;
    QTest::newRow("need left out") << notifyBody(truncated) << form << 400;
    QTest::newRow("srok and px swapped") << notifyBody(reordered) << form << 400;
    QTest::newRow("extra field") << notifyBody(extra) << form << 400;
    QTest::newRow("e-mail without host") << with(4, QStringLiteral("ivan@")) << form << 400;
    QTest::newRow("e-mail with a space") << with(4, QStringLiteral("iv an@mail.ru")) << form << 400;
    // A decimal comma does not count as a number.
    QTest::newRow("need not a number") << with(9, QStringLiteral("30,5")) << form << 400;
    QTest::newRow("rezerv not a number") << with(6, QStringLiteral("много")) << form << 400;
    QTest::newRow("unknown currency") << with(3, QStringLiteral("7")) << form << 400;
    QTest::newRow("srok out of range") << with(7, QStringLiteral("6")) << form << 400;
    // Cutting "%40" to "%4" leaves "%4" followed by "m" from "mail", which is not a valid escape.
    QTest::newRow("broken percent escape") << notifyBody(validNotifyFields()).replace("%40", "%4") << form << 400;
    QTest::newRow("plain text body") << notifyBody(validNotifyFields()) << QByteArray("text/plain") << 400;
    // A 9000-digit need pushes the body past 8 KiB, which must give 413 rather than 400.
    QTest::newRow("over 8 KiB") << with(9, QString(9000, u'1')) << form << 413;
}

// A refusal must carry a non-empty body and leave the log file byte for byte as it was.
void TestRatesServer::notifyRejected()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(int, status);
    const QByteArray logBefore = ReadFile(m_logFile);
    const HttpResult r = http(m_server.url(kNotifyPath), "POST", body, contentType);
    QCOMPARE(r.status, status);
    QVERIFY(!r.body.trimmed().isEmpty());
    QCOMPARE(ReadFile(m_logFile), logBefore);
}

// Runs RatesServer inside the test process, keeping at most three accepted alerts in memory.
void TestRatesServer::alertsInMemoryKeepTheNewest()
{
    rates_server::ServerOptions options;
    options.dataDir = m_dataDir;
    options.password = kPassword;
    options.keptAlerts = 3;
    rates_server::RatesServer server(options);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    for (int i = 1; i <= 5; ++i) {
        auto fields = validNotifyFields();
        // need is set to 1 to 5 so the kept alerts can be told apart.
        fields[9].second = QString::number(i);
        const HttpResult r = http(server.baseAddress() + QString::fromLatin1(kNotifyPath), "POST", notifyBody(fields),
                                  "application/x-www-form-urlencoded");
        QCOMPARE(r.status, 200);
    }
    QStringList kept;
    for (const QByteArray &line : server.acceptedAlerts())
        kept << QJsonDocument::fromJson(line).object().value(u"need"_s).toString();
    // The two oldest are dropped and the rest stay in arrival order.
    QCOMPARE(kept, (QStringList{u"3"_s, u"4"_s, u"5"_s}));
}

// The short-length fault announces 999 bytes and sends exactly 999, under the 1000 the client
// requires.
void TestRatesServer::faultShortLength()
{
    ServerProcess server;
    QVERIFY(server.start(
        {u"--data"_s, m_dataDir, u"--password"_s, QString::fromLatin1(kPassword), u"--fault"_s, u"short-length"_s}));
    const RawResponse r = rawRequest(server.port(), "GET", "/data.dat");
    QVERIFY(r.statusLine.contains(" 200 "));
    QCOMPARE(r.headers.value("content-length"), QByteArray("999"));
    QCOMPARE(r.body.size(), 999);
}

// A non-numeric Content-Length; the client can only find the end by the close, and the body is
// still the whole archive.
void TestRatesServer::faultBadLength()
{
    ServerProcess server;
    QVERIFY(server.start(
        {u"--data"_s, m_dataDir, u"--password"_s, QString::fromLatin1(kPassword), u"--fault"_s, u"bad-length"_s}));
    const RawResponse r = rawRequest(server.port(), "GET", "/data.dat");
    QCOMPARE(r.headers.value("content-length"), QByteArray("abc"));
    QVERIFY(r.closedByServer);
    QCOMPARE(member(r.body, u"3.dat"_s, kPassword), m_fixture.rates);
}

// The cut fault announces at least 1000 bytes, then closes after sending some but not all of them.
void TestRatesServer::faultCut()
{
    ServerProcess server;
    QVERIFY(server.start(
        {u"--data"_s, m_dataDir, u"--password"_s, QString::fromLatin1(kPassword), u"--fault"_s, u"cut"_s}));
    const RawResponse r = rawRequest(server.port(), "GET", "/data.dat");
    const qint64 announced = r.headers.value("content-length").toLongLong();
    QVERIFY(announced >= 1000);
    QVERIFY(r.closedByServer);
    QVERIFY(r.body.size() > 0 && r.body.size() < announced);
}

// Each fault mode changes the member list: too few, too many, or names with "..", an absolute path
// or a subdirectory.
void TestRatesServer::faultArchiveMembers_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("two-members") << QStringLiteral("two-members") << QStringList{u"1.dat"_s, u"2.dat"_s};
    QTest::newRow("four-members") << QStringLiteral("four-members")
                                  << QStringList{u"1.dat"_s, u"2.dat"_s, u"3.dat"_s, u"4.dat"_s};
    QTest::newRow("climb") << QStringLiteral("climb") << QStringList{u"1.dat"_s, u"2.dat"_s, u"../3.dat"_s};
    QTest::newRow("absolute") << QStringLiteral("absolute") << QStringList{u"1.dat"_s, u"2.dat"_s, u"/tmp/3.dat"_s};
    QTest::newRow("subdir") << QStringLiteral("subdir") << QStringList{u"1.dat"_s, u"2.dat"_s, u"sub/3.dat"_s};
}

// Every variant still answers 200 with at least 1000 bytes, lists exactly the expected names, and
// its last member opens with the password.
void TestRatesServer::faultArchiveMembers()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, names);
    ServerProcess server;
    QVERIFY(
        server.start({u"--data"_s, m_dataDir, u"--password"_s, QString::fromLatin1(kPassword), u"--fault"_s, mode}));
    const HttpResult r = http(server.url("/data.dat"));
    QCOMPARE(r.status, 200);
    QVERIFY(r.body.size() >= 1000);
    ZipView zip(r.body);
    QCOMPARE(zip.names(), names);
    QVERIFY(!member(r.body, names.last(), kPassword).isEmpty());
}

QTEST_MAIN(TestRatesServer)
#include "tst_rates_server.moc"
