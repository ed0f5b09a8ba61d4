#include "net/download.h"
#include "dialogs/loadform.h"
#include "netwait.h"
#include "ratesdb/refresh.h"
#include "serverprocess.h"
#include "testfiles.h"
#include "testconstants.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

QStringList serverArgs() { return {u"--password"_s, Password}; }

// What a test server's socket has received of a request head: the whole head once it is in,
// and only once; empty before that and after.
QByteArray completeHead(QTcpSocket *s)
{
    const QByteArray head = s->property("head").toByteArray() + s->readAll();
    s->setProperty("head", head);
    if (!head.contains("\r\n\r\n") || s->property("answered").toBool())
        return {};
    s->setProperty("answered", true);
    return head;
}

// A server that lies about the archive's size: the size query (user agent "GetUrlSize") is
// told sizeQuery bytes; the transfer announces transferLength, or, when that is -1, sends a
// chunked body with no length. Either way it sends at most bodyBytes and then ends.
class LyingServer : public QObject {
public:
    LyingServer(qint64 sizeQuery, qint64 transferLength, qint64 bodyBytes)
        : m_sizeQuery(sizeQuery), m_transferLength(transferLength), m_bodyBytes(bodyBytes)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/data.dat").arg(m_server.serverPort()); }
    int transfers = 0; // requests other than the size query
    int requests = 0;  // all of them

private:
    void onRead(QTcpSocket *s)
    {
        const QByteArray head = completeHead(s);
        if (head.isEmpty())
            return;
        const bool sizeQuery = head.contains("User-Agent: GetUrlSize");
        transfers += sizeQuery ? 0 : 1;
        ++requests;
        const qint64 length = sizeQuery ? m_sizeQuery : m_transferLength;
        const bool chunked = length < 0;
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n" +
                 (chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                          : "Content-Length: " + QByteArray::number(length) + "\r\n") +
                 "\r\n");
        auto sent = std::make_shared<qint64>(0);
        const auto more = [this, s, chunked, sent] {
            if (s->bytesToWrite() > 65536 || s->state() != QAbstractSocket::ConnectedState)
                return;
            if (*sent >= m_bodyBytes) {
                if (chunked)
                    s->write("0\r\n\r\n");
                s->disconnectFromHost();
                return;
            }
            const QByteArray block(65536, 'x');
            *sent += block.size();
            s->write(chunked ? QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n" : block);
        };
        connect(s, &QTcpSocket::bytesWritten, s, more);
        more();
    }

    QTcpServer m_server;
    qint64 m_sizeQuery;
    qint64 m_transferLength;
    qint64 m_bodyBytes;
};

const QString TlsDir = QStringLiteral(PULTARO_SOURCE_DIR "/tests/tls");

// An https server on loopback with a certificate for 127.0.0.1 (trusted by the test, see
// redirectsNotFollowed) that answers each path with a fixed answer: redirects, and at /file a
// body of FileSize bytes.
class TlsServer : public QObject {
public:
    static constexpr qint64 FileSize = 5000;

    explicit TlsServer(const QString &plainUrl)
    {
        QFile cert(TlsDir + u"/loopback.crt"_s), key(TlsDir + u"/loopback.key"_s);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
            config.setLocalCertificate(QSslCertificate(&cert, QSsl::Pem));
            config.setPrivateKey(QSslKey(&key, QSsl::Ec, QSsl::Pem));
        }
        m_server.setSslConfiguration(config);
        m_server.listen(QHostAddress::LocalHost, 0);
        const QByteArray self = "https://127.0.0.1:" + QByteArray::number(m_server.serverPort());
        m_answers = {
            {"/secure", redirect(self + "/file")},
            {"/insecure", redirect(plainUrl.toLatin1())},
            {"/loop", redirect("/loop")},
            {"/elsewhere", redirect("file:///etc/hostname")},
            {"/file",
             "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(FileSize) + "\r\nConnection: close\r\n\r\n" +
                 QByteArray(FileSize, 'x')},
        };
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
                onRead(s);
            }
        });
    }
    QString url(const char *path) const
    {
        return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()) + QLatin1String(path);
    }

private:
    static QByteArray redirect(const QByteArray &to)
    {
        return "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    void onRead(QTcpSocket *s)
    {
        const QByteArray head = completeHead(s);
        if (head.isEmpty())
            return;
        const QByteArray path = head.split(' ').value(1);
        s->write(m_answers.value(path, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
        s->disconnectFromHost();
    }

    QSslServer m_server;
    QHash<QByteArray, QByteArray> m_answers;
};

} // namespace

// One archive download run to its end: what it said, and what it reported on the way.
struct Run {
    DownloadOutcome outcome;
    QString message;         // what the program says about it
    qint64 announced = -1;   // given to transferStarting, -1 when the transfer never began
    qint64 lastReceived = 0; // the last progress
};

class TstDownload : public QObject {
    Q_OBJECT

    QTemporaryDir m_bigData; // a database large enough for a slow transfer to be cancelled mid-way
    NetworkService *m_network = nullptr;
    DownloadLimits m_limits;

    // Downloads url into path as a reload does; onProgress may cancel.
    Run download(const QString &url, const QString &path,
                 const std::function<void(ArchiveDownload &, qint64)> &onProgress = {})
    {
        Run run;
        ArchiveDownload d(*m_network);
        connect(&d, &ArchiveDownload::transferStarting, this, [&run](qint64 size) { run.announced = size; });
        connect(&d, &ArchiveDownload::progress, this, [&](qint64 received, qint64) {
            run.lastReceived = received;
            if (onProgress)
                onProgress(d, received);
        });
        QSignalSpy finished(&d, &ArchiveDownload::finished);
        d.start(url, path, "tst_download", m_limits);
        if (!finished.wait(120000)) {
            qWarning("the download did not end");
            return run;
        }
        run.outcome = finished.at(0).at(0).value<DownloadOutcome>();
        run.message = downloadMessage(run.outcome);
        return run;
    }

    qint64 urlSize(const QString &url, int silenceMs = 30000)
    {
        return AnnouncedSize(RunRequest(*m_network, sizeQueryRequest(url, silenceMs)));
    }

private slots:
    void initTestCase()
    {
        m_network = new NetworkService(this);
        QVERIFY(GenerateRates(m_bigData.path(), 60, 80, 40000));
    }

    void init() { m_limits = {MaxArchiveSize, 1500}; }

    void fullDownloadAndUnpack()
    {
        ServerProcess server(SampleDir, serverArgs());
        QVERIFY(!server.baseUrl().isEmpty());
        QTemporaryDir dir;
        const QString archive = dir.filePath(u"tmp/data.dat"_s);
        const Run run = download(server.archiveUrl(), archive);
        QCOMPARE(run.outcome.kind, DownloadOutcome::Done);
        QVERIFY(run.message.isEmpty());
        QCOMPARE(run.announced, QFileInfo(archive).size());
        QCOMPARE(run.lastReceived, run.announced);
        QVERIFY(ZipUnzip(archive, dir.filePath(u"members"_s), Password).isValid());
        QFile a(dir.filePath(u"members/3.dat"_s)), b(SampleDir + u"/3.dat"_s);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), b.readAll());
    }

    void announcedSizeBoundary()
    {
        {
            ServerProcess server(SampleDir, serverArgs() + QStringList{u"--fault"_s, u"short-length"_s});
            QCOMPARE(urlSize(server.archiveUrl()), qint64(999));
            QTemporaryDir dir;
            const Run run = download(server.archiveUrl(), dir.filePath(u"data.dat"_s));
            QCOMPARE(run.message,
                     MsgNoServer +
                         u"\rСервер 127.0.0.1:%1 сообщил размер архива курсов 999 байт: это не архив."_s.arg(
                             QUrl(server.baseUrl()).port()));
            QCOMPARE(run.announced, qint64(-1));
            QVERIFY(!QFile::exists(dir.filePath(u"data.dat"_s)));
        }
        // A tiny database makes an archive of exactly the smallest length the program takes.
        QTemporaryDir tiny;
        for (const QString &name : {u"1.dat"_s, u"2.dat"_s, u"3.dat"_s})
            QVERIFY(WriteFile(tiny.filePath(name), "1;A;a\r\n"));
        ServerProcess server(tiny.path(), serverArgs());
        QCOMPARE(urlSize(server.archiveUrl()), qint64(1000));
        QTemporaryDir dir;
        const Run run = download(server.archiveUrl(), dir.filePath(u"data.dat"_s));
        QCOMPARE(run.outcome.kind, DownloadOutcome::Done);
        QCOMPARE(QFileInfo(dir.filePath(u"data.dat"_s)).size(), qint64(1000));
        QVERIFY(run.message.isEmpty());
    }

    void cancelLeavesAPartialArchiveAndTheOneSetAsideIsUsed()
    {
        ServerProcess slow(m_bigData.path(), serverArgs() + QStringList{u"--fault"_s, u"slow"_s});
        QTemporaryDir root;
        const ReloadPlaces places{root.filePath(u"data/"_s), root.filePath(u"data/$_$_tmp/"_s)};
        // The archive set aside by an earlier reload that stopped after the move.
        {
            ServerProcess good(SampleDir, serverArgs());
            QCOMPARE(download(good.archiveUrl(), places.dataDir + u"data.dat"_s).outcome.kind, DownloadOutcome::Done);
        }
        m_limits.silenceMs = 10000;
        // Cancel once the first block is on disk, however slow the machine.
        const Run run =
            download(slow.archiveUrl(), places.tempDir + u"data.dat"_s, [](ArchiveDownload &d, qint64 received) {
                if (received > 0)
                    d.cancel();
            });
        QCOMPARE(run.outcome.kind, DownloadOutcome::Cancelled);
        QVERIFY(run.message.isEmpty());
        const qint64 partial = QFileInfo(places.tempDir + u"data.dat"_s).size();
        QVERIFY(partial > 0);
        QVERIFY(partial < urlSize(slow.archiveUrl()));

        const ReloadFromDiskResult r = reloadFromDisk(places, Password, QString());
        QCOMPARE(r.outcome, ReloadFromDiskResult::Loaded);
        QCOMPARE(r.db.Valutas.size(), 23); // the sample, not the big database
        QVERIFY(!QFile::exists(places.tempDir));
    }

    void faultModes_data()
    {
        QTest::addColumn<QString>("mode");
        // Empty: the transfer works and the unpack fails. "%1": the server's port.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("failure"); // why the archive does not open
        const QString noLength = MsgNoServer + u"\rСервер 127.0.0.1:%1 не сообщил размер архива курсов."_s;
        const QString notThree = u"в нем нет ровно трех файлов 1.dat, 2.dat, 3.dat"_s;
        QTest::newRow("no length") << "no-length" << noLength << "файл не найден";
        QTest::newRow("length not a number") << "bad-length" << noLength << "файл не найден";
        QTest::newRow("error status") << "error-status" << MsgNoServer + u"\rСервер 127.0.0.1:%1 ответил 500."_s
                                      << "файл не найден";
        QTest::newRow("cut") << u"cut"_s << MsgTransferBroken.arg(u"сервер закрыл соединение"_s) << "это не ZIP-архив";
        QTest::newRow("stall") << u"stall"_s << MsgTransferBroken.arg(u"сервер не отвечает"_s) << "это не ZIP-архив";
        QTest::newRow("not a zip") << "not-zip" << QString() << "это не ZIP-архив";
        QTest::newRow("wrong password") << "wrong-password" << QString() << "неверный пароль";
        QTest::newRow("two members") << "two-members" << QString() << notThree;
        QTest::newRow("four members") << "four-members" << QString() << notThree;
        QTest::newRow("climbs out") << "climb" << QString() << notThree;
        QTest::newRow("absolute") << "absolute" << QString() << notThree;
        QTest::newRow("subdirectory") << "subdir" << QString() << notThree;
    }
    void faultModes()
    {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QFETCH(QString, failure);
        QTemporaryDir root;
        const ReloadPlaces places{root.filePath(u"data/"_s), root.filePath(u"data/$_$_tmp/"_s)};
        ServerProcess server(SampleDir, serverArgs() + QStringList{u"--fault"_s, mode});
        const Run run = download(server.archiveUrl(), places.tempDir + u"data.dat"_s);
        QCOMPARE(run.message, message.contains(u"%1"_s) ? message.arg(QUrl(server.baseUrl()).port()) : message);
        // Whatever arrived, it never unpacks and never becomes the database; the reason says why.
        const ReloadFromDiskResult r = reloadFromDisk(places, Password, QString());
        QCOMPARE(r.outcome, ReloadFromDiskResult::NoArchive);
        // A wrong password that passes the members' one-byte check fails on their checksum.
        QVERIFY2(r.failure.contains(failure), qPrintable(r.failure));
        const QStringList files = filesUnder(root.path());
        QVERIFY2(files.isEmpty(), qPrintable(files.join(u", "_s)));
    }

    // A refused connection names the server and the network's reason after the usual words.
    void refusedConnectionSaysWhy()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        QTemporaryDir dir;
        const Run run = download(u"http://127.0.0.1:%1/data.dat"_s.arg(port), dir.filePath(u"data.dat"_s));
        QCOMPARE(run.outcome.kind, DownloadOutcome::NoServer);
        QCOMPARE(run.message, MsgNoServer + u"\rСервер 127.0.0.1:%1: сервер отклонил соединение."_s.arg(port));
    }

    // A disk that takes nothing: the message says the file could not be written, not that the
    // body came short.
    void fullDiskSaysTheFileWasNotWritten()
    {
        if (!QFileInfo(u"/dev/full"_s).exists())
            QSKIP("no /dev/full here");
        ServerProcess server(SampleDir, serverArgs());
        QTemporaryDir dir;
        const QString archive = dir.filePath(u"data.dat"_s);
        QVERIFY(QFile::link(u"/dev/full"_s, archive));
        const Run run = download(server.archiveUrl(), archive);
        QCOMPARE(run.outcome.kind, DownloadOutcome::Failed);
        QCOMPARE(run.message,
                 MsgTransferBroken.arg(u"не удалось записать файл "_s + QDir::toNativeSeparators(archive)));
    }

    // No archive beyond the limit is taken, whether its size is announced to the size query, to
    // the transfer, or not at all; and nothing of it stays on disk.
    void oversizedArchiveIsRefused_data()
    {
        QTest::addColumn<qint64>("sizeQuery");
        QTest::addColumn<qint64>("transferLength");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("transfers");
        const qint64 gib3 = 3LL << 30;
        QTest::newRow("3 GiB announced") << gib3 << gib3 << MaxArchiveSize << 0;
        QTest::newRow("3 GiB announced to the transfer only") << qint64(5000) << gib3 << MaxArchiveSize << 1;
        QTest::newRow("no length, grows past the limit") << qint64(5000) << qint64(-1) << qint64(1 << 20) << 1;
    }
    void oversizedArchiveIsRefused()
    {
        QFETCH(qint64, sizeQuery);
        QFETCH(qint64, transferLength);
        QFETCH(qint64, limit);
        QFETCH(int, transfers);
        m_limits.maxSize = limit;
        LyingServer server(sizeQuery, transferLength, 4 << 20);
        QTemporaryDir dir;
        const QString archive = dir.filePath(u"tmp/data.dat"_s);
        const Run run = download(server.url(), archive);
        QCOMPARE(run.message, MsgTransferBroken.arg(MsgArchiveTooLarge));
        QCOMPARE(server.transfers, transfers);
        QVERIFY(!QFile::exists(archive));
    }

    // The size check and the transfer follow redirects, and a server that would compress the
    // archive is asked for it as it is.
    void redirectedOrCompressingServer_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("two redirects") << "redirect";
        QTest::newRow("compressing server") << "compress";
    }
    void redirectedOrCompressingServer()
    {
        QFETCH(QString, mode);
        ServerProcess plain(SampleDir, serverArgs());
        ServerProcess server(SampleDir, serverArgs() + QStringList{u"--fault"_s, mode});
        QTemporaryDir dir;
        const qint64 size = urlSize(server.archiveUrl());
        QCOMPARE(size, urlSize(plain.archiveUrl()));
        const Run run = download(server.archiveUrl(), dir.filePath(u"data.dat"_s));
        QCOMPARE(run.outcome.kind, DownloadOutcome::Done);
        QVERIFY(run.message.isEmpty());
        QCOMPARE(QFileInfo(dir.filePath(u"data.dat"_s)).size(), size);
        QVERIFY(ZipUnzip(dir.filePath(u"data.dat"_s), dir.filePath(u"members"_s), Password).isValid());
    }

    // Redirects that are not followed: from https to plain http, in a loop, to another scheme.
    // The secure redirect beside them shows that the https server itself works.
    void redirectsNotFollowed_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("error");
        QTest::newRow("https to http") << QByteArray("/insecure")
                                       << u"перенаправление на незащищенный адрес отклонено"_s;
        QTest::newRow("endless") << QByteArray("/loop") << u"слишком много перенаправлений"_s;
        QTest::newRow("to a file") << QByteArray("/elsewhere") << u"неподдерживаемый протокол"_s;
    }
    void redirectsNotFollowed()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, error);
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = before;
        trusting.addCaCertificates(TlsDir + u"/loopback.crt"_s);
        QSslConfiguration::setDefaultConfiguration(trusting);
        const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });

        LyingServer plain(TlsServer::FileSize, TlsServer::FileSize, TlsServer::FileSize);
        TlsServer tls(plain.url());
        QCOMPARE(urlSize(tls.url("/secure"), 5000), TlsServer::FileSize);

        QCOMPARE(urlSize(tls.url(path.constData()), 5000), qint64(0));
        QTemporaryDir dir;
        const NetResult result =
            RunRequest(*m_network,
                       transferRequest(tls.url(path.constData()), dir.filePath(u"data.dat"_s), {MaxArchiveSize, 5000}));
        QCOMPARE(result.status, NetResult::NoAnswer);
        QCOMPARE(result.error, error);
        QVERIFY(!QFile::exists(dir.filePath(u"data.dat"_s)));
        QCOMPARE(plain.requests, 0);
    }

    // Cancel while the server sends nothing stops the transfer then, not at the time limit,
    // and says nothing.
    void cancelDuringAStall()
    {
        ServerProcess server(SampleDir, serverArgs() + QStringList{u"--fault"_s, u"stall"_s});
        QTemporaryDir dir;
        m_limits.silenceMs = DefaultTransferTimeoutMs;
        bool clicked = false;
        // Once the first half has arrived and the server has gone silent.
        const Run run =
            download(server.archiveUrl(), dir.filePath(u"data.dat"_s), [&clicked](ArchiveDownload &d, qint64 received) {
                if (!clicked && received > 0) {
                    clicked = true;
                    QTimer::singleShot(200, &d, &ArchiveDownload::cancel);
                }
            });
        QVERIFY(clicked);
        QCOMPARE(run.outcome.kind, DownloadOutcome::Cancelled);
        QVERIFY(run.message.isEmpty());
        const qint64 partial = QFileInfo(dir.filePath(u"data.dat"_s)).size();
        QVERIFY(partial > 0 && partial < urlSize(server.archiveUrl()));
    }

    void progressWindow()
    {
        TLoadForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Загрузка файла с курсами"));
        QCOMPARE(form.size(), QSize(336, 144));
        QCOMPARE(form.findChild<QLabel *>(u"Label1"_s)->text(), QStringLiteral("Процесс загрузки файла курсов"));
        QCOMPARE(form.findChild<QPushButton *>(u"BitBtn1"_s)->text(), QStringLiteral("Отмена"));
        QSignalSpy cancel(&form, &TLoadForm::cancelRequested);
        form.show();
        QTest::mouseClick(form.findChild<QPushButton *>(u"BitBtn1"_s), Qt::LeftButton);
        QCOMPARE(cancel.size(), 1);
        auto *bar = form.findChild<QProgressBar *>(u"ProgressBar"_s);
        form.setProgressRange(5000);
        form.setProgress(2500);
        QCOMPARE(bar->value(), 2500);
        form.setProgress(7000); // more than announced: a full bar
        QCOMPARE(bar->value(), 5000);
        form.close(); // the close box only hides it
        QVERIFY(!form.isVisible());
        QVERIFY(!form.testAttribute(Qt::WA_DeleteOnClose));
    }

    void companionDownloads()
    {
        ServerProcess server(SampleDir, serverArgs());
        QProcess rates;
        rates.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates"),
                    {u"best"_s, u"--url"_s, server.baseUrl(), u"--password"_s, Password, u"--from"_s, u"WebMoney WMZ"_s,
                     u"--to"_s, u"Сбербанк RUB"_s});
        QVERIFY(rates.waitForFinished(30000));
        QCOMPARE(rates.exitCode(), 0);
        const QString out = QString::fromUtf8(rates.readAllStandardOutput());
        QVERIFY(out.contains(u"Всего курсов: "_s));
        QVERIFY(!rates.readAllStandardError().contains('\r')); // no progress when stderr is no terminal

        ServerProcess broken(SampleDir, serverArgs() + QStringList{u"--fault"_s, u"short-length"_s});
        rates.start(
            QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates"),
            {u"best"_s, u"--url"_s, broken.baseUrl(), u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Сбербанк RUB"_s});
        QVERIFY(rates.waitForFinished(30000));
        QCOMPARE(rates.exitCode(), 1);
        QVERIFY(QString::fromUtf8(rates.readAllStandardError()).startsWith(u"Невозможно соединиться с сервером."_s));

        // The companion neither: a server announcing 3 GiB is refused before the transfer. The
        // lying server lives in this process, so wait with the event loop running.
        LyingServer huge(3LL << 30, 3LL << 30, 4 << 20);
        QSignalSpy finished(&rates, &QProcess::finished);
        rates.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates"),
                    {u"best"_s, u"--url"_s, huge.url().chopped(9), u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s,
                     u"Сбербанк RUB"_s});
        QVERIFY(finished.wait(30000));
        QCOMPARE(rates.exitCode(), 1);
        // The first line: in a sanitized build the stack symbolizer may add lines of its own.
        QCOMPARE(QString::fromUtf8(rates.readAllStandardError()).section(u'\n', 0, 0),
                 MsgTransferBroken.arg(MsgArchiveTooLarge));
        QCOMPARE(huge.transfers, 0);
    }
};

QTEST_MAIN(TstDownload)
#include "tst_download.moc"
