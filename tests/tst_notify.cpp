// The alert dialog's logic and the submission: pre-fill, marks, the request, the form and the post.
#include "alerts/newrequest.h"
#include "net/formpost.h"
#include "netwait.h"
#include "alerts/requestprefill.h"
#include "bestrates/marks.h"
#include "serverprocess.h"
#include "util/errors.h"
#include "util/textutil.h"
#include "testconstants.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Builds a small rates database with three currencies (ids 12, 40, 5) and two exchangers (9, 10).
// Each rate record reads as from-id, to-id, reserve, rate, exchanger id. SplitUsedValutas and
// reindex are called after every list is filled, so lookups by name and id see the final data; the
// marks test repeats both calls after it changes an id.
RatesDb makeDb(const QVector<TRecKurses> &kurses)
{
    RatesDb db;
    db.Valutas = {
        {12, u"WMZ"_s, u"WebMoney WMZ"_s}, {40, u"RUB"_s, u"Сбербанк RUB"_s}, {5, u"BTC"_s, u"Bitcoin BTC"_s}};
    db.Obmenniks = {{9, u"Alpha"_s, u"http://a.example"_s, 0, 2}, {10, u"Beta"_s, u"b.example"_s, 0, 2}};
    db.Kurses = kurses;
    db.SplitUsedValutas(QString());
    db.reindex();
    return db;
}

// A server that answers every request with a fixed head and then a body of its kind: none,
// a few bytes now and then (with pauses longer than the client's silence limit would allow for
// the whole), or an endless chunked stream. It counts what it has sent.
class AnsweringServer : public QObject {
public:
    // Nothing closes the connection right after the head. Trickle sends a few bytes at intervals.
    // EndlessChunks sends chunk-framed blocks without end. Flood sends raw blocks with no framing.
    enum Body { Nothing, Trickle, EndlessChunks, Flood };

    AnsweringServer(QByteArray head, Body body) : m_head(std::move(head)), m_body(body)
    {
        // Port 0 lets the system pick a free port, which url() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                // Each accepted socket deletes itself once the client disconnects, so the server
                // keeps no list of sockets.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()) + NotifyPath; }
    // Counts only the payload bytes of the Flood and EndlessChunks blocks, not the head or the
    // chunk framing.
    qint64 sent = 0;

private:
    // The request may arrive in several reads. The "answered" property on the socket makes the
    // head and body go out only once per connection, and readAll drains everything else.
    void onRead(QTcpSocket *s)
    {
        s->readAll();
        if (s->property("answered").toBool())
            return;
        s->setProperty("answered", true);
        s->write(m_head);
        switch (m_body) {
        case Nothing:
            s->disconnectFromHost();
            return;
        case Trickle: {
            // Parented to the socket, so the timer dies with it.
            auto *timer = new QTimer(s);
            // Shared because the lambda is copied into the connection. Six writes of "ok" give the
            // 12 bytes that the "slow body" row announces, and at 150 ms apiece they take about
            // 900 ms, longer than the client's 500 ms limit.
            auto left = std::make_shared<int>(6);
            connect(timer, &QTimer::timeout, s, [s, timer, left] {
                s->write("ok");
                if (--*left == 0) {
                    timer->stop();
                    s->disconnectFromHost();
                }
            });
            timer->start(150);
            return;
        }
        case EndlessChunks:
        case Flood: {
            const bool chunked = m_body == EndlessChunks;
            const auto more = [this, s, chunked] {
                // Refills only while the socket is connected and at most 64 KiB is queued, so the
                // server's own buffer stays bounded. Further writes happen only as the client
                // reads.
                if (s->state() != QAbstractSocket::ConnectedState || s->bytesToWrite() > 65536)
                    return;
                const QByteArray block(65536, 'x');
                // Chunk size in hex: 65536 becomes "10000".
                s->write(chunked ? QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n" : block);
                sent += block.size();
            };
            connect(s, &QTcpSocket::bytesWritten, s, more);
            // Primes the first block; later ones follow from bytesWritten.
            more();
            return;
        }
        }
    }

    QTcpServer m_server;
    QByteArray m_head;
    Body m_body;
};

} // namespace

class TstNotify : public QObject {
    Q_OBJECT

private slots:
    // Fixes the separator so that the expected number texts below use '.'.
    void initTestCase() { setDecimalSeparator(u'.'); }

    void prefill()
    {
        // Of two equal best rates the first one's reserve; a zero-BL exchanger and a tiny reserve still count.
        const RatesDb db = makeDb({{12, 40, 5, 0.04, 9},
                                   {12, 40, 125000, 0.0325, 10},
                                   {12, 40, 7, 0.0325, 9},
                                   {12, 40, 9, 0, 9},
                                   {12, 40, 9, -1, 9},
                                   {40, 12, 9, 1e-12, 9}});
        // Records 1 and 2 share the lowest rate, 0.0325, and the first of them wins. The zero and
        // negative rates never win. There is no 5→40 record, so -1 is returned.
        QCOMPARE(IndexOfBestKurs(db, 12, 40), 1);
        QCOMPARE(IndexOfBestKurs(db, 5, 40), -1);
        NotifyPrefill p = prefillFor(db, u"WebMoney WMZ"_s, u"Сбербанк RUB"_s);
        QCOMPARE(p.labelNeed, QStringLiteral("Если за 1 WMZ можно будет получить более"));
        QCOMPARE(p.labelVal1, QStringLiteral("RUB"));
        QCOMPARE(p.labelRezerv, QStringLiteral("RUB"));
        // The wanted rate is the reciprocal of the best rate: 1 / 0.0325 = 30.769230…, shown to
        // four decimals.
        QCOMPARE(p.editNeed, QStringLiteral("30.7692"));
        // The reserve of record 1 (125000), grouped with NB and given four decimals.
        QCOMPARE(p.editRezerv, u"125"_s + NB + u"000.0000"_s);
        // No offer, or a rate too small to turn round: zeros.
        p = prefillFor(db, u"Bitcoin BTC"_s, u"Сбербанк RUB"_s);
        QCOMPARE(p.editNeed, QStringLiteral("0"));
        QCOMPARE(p.editRezerv, QStringLiteral("0"));
        // The only 40→12 record has rate 1e-12, which yields "0" rather than its reciprocal.
        QCOMPARE(prefillFor(db, u"Сбербанк RUB"_s, u"WebMoney WMZ"_s).editNeed, QStringLiteral("0"));
        // A name that is no currency: empty codes, zeros.
        p = prefillFor(db, QString(), u"Сбербанк RUB"_s);
        // The empty name gives an empty code, which leaves two spaces in the label.
        QCOMPARE(p.labelNeed, QStringLiteral("Если за 1  можно будет получить более"));
        QCOMPARE(p.editNeed, QStringLiteral("0"));
    }

    void marks()
    {
        // For WMZ, the 12→40 record has a zero reserve yet still marks RUB. The 12→5 record has a
        // zero rate and leaves BTC unmarked.
        const RatesDb db = makeDb({{12, 40, 0, 0.03, 9}, {12, 5, 100, 0, 9}, {40, 12, 1, 2, 10}});
        const QStringList items{u"WebMoney WMZ"_s, u"Сбербанк RUB"_s, u"Bitcoin BTC"_s};
        QCOMPARE(notifyMarksForReceived(db, u"WebMoney WMZ"_s, items), (QVector<bool>{false, true, false}));
        QCOMPARE(notifyMarksForGiven(db, u"WebMoney WMZ"_s, items), (QVector<bool>{false, true, false}));
        QCOMPARE(notifyMarksForGiven(db, u"Сбербанк RUB"_s, items), (QVector<bool>{true, false, false}));

        // A choice that names no currency (the database was replaced while the dialog was open)
        // marks nothing, even where some currency has the id 0.
        RatesDb zero = makeDb({{0, 40, 1, 2, 9}, {40, 0, 1, 2, 9}});
        // Gives BTC the id 0, so the two id-0 records now concern it. Split and reindex run again
        // because an id changed.
        zero.Valutas[2].id = 0;
        zero.SplitUsedValutas(QString());
        zero.reindex();
        QCOMPARE(notifyMarksForReceived(zero, u"Bitcoin BTC"_s, items), (QVector<bool>{false, true, false}));
        // An unknown name is not read as id 0, even though a currency with id 0 exists.
        QCOMPARE(notifyMarksForReceived(zero, u"Исчезнувшая валюта"_s, items), QVector<bool>(3, false));
        QCOMPARE(notifyMarksForGiven(zero, QString(), items), QVector<bool>(3, false));
        QCOMPARE(notifyMarksForGiven(zero, u"Сбербанк RUB"_s, {u"Исчезнувшая валюта"_s}), QVector<bool>{false});
    }

    void request_data()
    {
        QTest::addColumn<QString>("needText");
        QTest::addColumn<int>("px");
        QTest::addColumn<double>("need");
        QTest::addColumn<QString>("sent");
        QTest::newRow("30") << "30" << 1 << 30.0 << "30";
        QTest::newRow("1 is px 1") << "1" << 1 << 1.0 << "1";
        // Values below 1 are turned round: 0.5 becomes need 2 with px 2. Zero and negative values
        // also come out as px 2, unchanged.
        QTest::newRow("0.5") << "0.5" << 2 << 2.0 << "2";
        QTest::newRow("0") << "0" << 2 << 0.0 << "0";
        QTest::newRow("negative") << "-4" << 2 << -4.0 << "-4";
        QTest::newRow("grouped") << QString(u"1"_s + NB + u"234.5678"_s) << 1 << 1234.5678 << u"1234.5678"_s;
        QTest::newRow("prefilled 30.7692") << "30.7692" << 1 << 30.7692 << "30.7692";
        // The reciprocal is sent with 15 significant digits.
        QTest::newRow("1/0.3") << "0.3" << 2 << 1 / 0.3 << "3.33333333333333";
    }
    void request()
    {
        QFETCH(QString, needText);
        QFETCH(int, px);
        QFETCH(double, need);
        QFETCH(QString, sent);
        const QDateTime monday(QDate(2024, 12, 16), QTime(10, 0));
        // Index 3 for the deadline. The reserve text uses a plain space as a group separator and
        // still parses as 1500.25.
        const TRecZay z = makeZay(12, 40, monday, 3, needText, u"1 500.25"_s);
        QCOMPARE(z.px, px);
        QCOMPARE(z.need, need);
        QCOMPARE(z.rezerv, 1500.25);
        QCOMPARE(z.srok, QDateTime(QDate(2024, 12, 23), QTime(10, 0)));
        // Runs the same chain the sending path uses, so the grouped row comes out without its NB.
        QCOMPARE(generalNumberText(wantedRateFrom(strToFloat(DelSpaces(needText))).need), sent);
    }

    void deadlinesAndBadAmounts()
    {
        const QDateTime now(QDate(2024, 12, 16), QTime(10, 0));
        // Deadline indexes 0 to 4 add 6 hours, 12 hours, 1 day, 7 days and 30 days to now.
        const QDateTime expected[SrokCount] = {now.addSecs(6 * 3600), now.addSecs(12 * 3600), now.addDays(1),
                                               now.addDays(7), now.addDays(30)};
        for (int i = 0; i < SrokCount; ++i)
            QCOMPARE(zayDeadline(now, i), expected[i]);
        // A non-numeric need, a non-numeric reserve and an empty need are each refused with
        // ConversionError.
        QVERIFY_THROWS_EXCEPTION(ConversionError, makeZay(12, 40, now, 0, u"три"_s, u"0"_s));
        QVERIFY_THROWS_EXCEPTION(ConversionError, makeZay(12, 40, now, 0, u"3"_s, u"много"_s));
        QVERIFY_THROWS_EXCEPTION(ConversionError, makeZay(12, 40, now, 0, u""_s, u"0"_s));
    }

    // The one reading of edit_need that both ways use.
    void wantedRateFromTextCases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("px");
        QTest::addColumn<double>("need"); // NaN: refused
        // A comma is accepted as the decimal mark even though '.' was set in initTestCase.
        QTest::newRow("comma") << u"70,5"_s << 1 << 70.5;
        QTest::newRow("comma below 1") << u"0,5"_s << 2 << 2.0;
        QTest::newRow("grouped") << QString(u"1"_s + NB + u"234,5"_s) << 1 << 1234.5;
        // 1/1e-309 exceeds the largest double, so the reciprocal overflows and the text is
        // refused.
        QTest::newRow("reciprocal overflows") << u"1e-309"_s << 0 << qQNaN();
        QTest::newRow("not a number") << u"много"_s << 0 << qQNaN();
    }
    void wantedRateFromTextCases()
    {
        QFETCH(QString, text);
        QFETCH(int, px);
        QFETCH(double, need);
        const QDateTime now(QDate(2024, 12, 16), QTime(10, 0));
        // NaN marks a row that must be refused by both entry points, the bare parser and makeZay.
        if (std::isnan(need)) {
            QVERIFY_THROWS_EXCEPTION(ConversionError, wantedRateFromText(text));
            QVERIFY_THROWS_EXCEPTION(ConversionError, makeZay(12, 40, now, 0, text, u"0"_s));
            return;
        }
        const WantedRate w = wantedRateFromText(text);
        QCOMPARE(w.px, px);
        QCOMPARE(w.need, need);
        // The reserve text also takes a comma: "0,25" gives 0.25.
        const TRecZay z = makeZay(12, 40, now, 0, text, u"0,25"_s);
        QCOMPARE(z.px, px);
        QCOMPARE(z.need, need);
        QCOMPARE(z.rezerv, 0.25);
    }

    void formBody()
    {
        // Method index 0 and deadline index 3 go out as method=1 and srok=4. The wanted rate {2,
        // 2} supplies px and need.
        NotifyForm form{12, 40, u"me.too@mail.example"_s, 0, u"1"_s + NB + u"234.5678"_s, 3, {2, 2}};
        // '@' is percent-escaped and NB in the reserve becomes the single byte %A0.
        QCOMPARE(notifyFormBody(form),
                 QByteArray("q=step2&z=complete&first=12&change=40&account=me.too%40mail.example"
                            "&method=1&rezerv=1%A0234.5678&srok=4&px=2&need=2"));
        form.rezervText = u"сто"_s;
        // Three Cyrillic letters become three escaped bytes, one byte per letter rather than
        // UTF-8's two.
        QVERIFY(notifyFormBody(form).contains("&rezerv=%F1%F2%EE&"));
    }

    void postToTheServer()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(u"notify.log"_s);
        // Starts the server on the sample data and has it log each accepted form to the file as
        // one JSON line. An empty baseUrl means it did not start.
        ServerProcess server(QStringLiteral(PULTARO_SOURCE_DIR "/data/sample"), {u"--log"_s, log});
        QVERIFY(!server.baseUrl().isEmpty());
        const QString url = server.baseUrl() + NotifyPath;
        NetworkService network;

        NotifyForm form{1, 2, u"user@mail.example"_s, 0, u"1"_s + NB + u"000.5"_s, 4, {1, 30.5}};
        // Deadline index 4 is logged by the server as "5", the same one-up shift seen in formBody.
        PostOutcome outcome = postOutcomeOf(RunRequest(network, formPostRequest(url, notifyFormBody(form))));
        QVERIFY2(outcome.accepted, qPrintable(outcome.error));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        QCOMPARE(o.value(u"account"_s).toString(), QStringLiteral("user@mail.example"));
        // The server receives the reserve text as typed, NB included, not a parsed number.
        QCOMPARE(o.value(u"rezerv"_s).toString(), u"1"_s + NB + u"000.5"_s);
        QCOMPARE(o.value(u"srok"_s).toString(), QStringLiteral("5"));
        QCOMPARE(o.value(u"need"_s).toString(), QStringLiteral("30.5"));

        // Refused by the server (400): not accepted, and the status is in the text.
        form.account = u"not an address"_s;
        outcome = postOutcomeOf(RunRequest(network, formPostRequest(url, notifyFormBody(form))));
        QVERIFY(!outcome.accepted);
        QVERIFY2(outcome.error.contains(u"400"_s), qPrintable(outcome.error));
        // The refused post appends no line after the first one.
        QVERIFY(f.readLine().isEmpty());
    }

    // Only a 2xx answer to the post itself is an acceptance, and every reason is in Russian:
    // none of the network library's English texts gets through.
    void postFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("closed port") << "closed" << u"сервер отклонил соединение"_s;
        QTest::newRow("refused (400)") << "400" << u"сервер ответил кодом 400"_s;
        QTest::newRow("redirected (302)") << "302" << u"перенаправлением (код 302)"_s;
        QTest::newRow("no answer") << "silent" << u"не ответил за 0.5 с"_s;
    }
    void postFailures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, errorPart);
        const QByteArray body = notifyFormBody(NotifyForm{1, 2, u"a@b.example"_s, 0, u"1"_s, 0, {1, 2}});
        NetworkService network;
        // Where a redirect would lead: a server that accepts anything.
        AnsweringServer elsewhere("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok",
                                  AnsweringServer::Nothing);
        QString url;
        std::unique_ptr<AnsweringServer> answering;
        QTcpServer silent;
        QList<QTcpSocket *> held;
        if (kind == u"closed") {
            // The probe listens only to obtain a free port. It is destroyed at the end of this
            // block, so nothing listens there when the post is made.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            url = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()) + NotifyPath;
        } else if (kind == u"silent") {
            // Takes the request and never answers: the silence limit ends it, and the event loop
            // kept running meanwhile (this server is served by it).
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            // The accepted socket is kept in held so that it stays open and silent rather than
            // being closed.
            connect(&silent, &QTcpServer::newConnection, this, [&] { held << silent.nextPendingConnection(); });
            url = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()) + NotifyPath;
        } else {
            const QByteArray head = kind == u"302"
                ? "HTTP/1.1 302 Found\r\nLocation: " + elsewhere.url().toLatin1() +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                : QByteArray("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            answering = std::make_unique<AnsweringServer>(head, AnsweringServer::Nothing);
            url = answering->url();
        }
        // The same 500 ms goes to the request and to the outcome, which is why the message names
        // 0.5 s.
        const PostOutcome outcome = postOutcomeOf(RunRequest(network, formPostRequest(url, body, 500)), 500);
        QVERIFY(!outcome.accepted);
        QVERIFY2(outcome.error.contains(errorPart), qPrintable(outcome.error));
        // Any Latin letter would mean an untranslated library message slipped through.
        QVERIFY2(!outcome.error.contains(QRegularExpression(u"[A-Za-z]"_s)), qPrintable(outcome.error));
        QCOMPARE(elsewhere.sent, 0);
        // The silent server must have taken exactly one connection, which shows the request
        // reached it.
        if (kind == u"silent")
            QCOMPARE(held.size(), 1);
    }

    // What follows a 200 decides nothing and costs nothing: a body that comes slowly (longer in
    // all than the silence limit), one announced as 3 GiB, or a chunked one without end.
    void answerBodyIsNotWaitedFor_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("body");
        QTest::newRow("slow body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n")
                                   << int(AnsweringServer::Trickle);
        QTest::newRow("3 GiB announced") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3221225472\r\n\r\n")
                                         << int(AnsweringServer::Flood);
        QTest::newRow("endless chunks") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                                        << int(AnsweringServer::EndlessChunks);
    }
    void answerBodyIsNotWaitedFor()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, body);
        AnsweringServer server(head, AnsweringServer::Body(body));
        NetworkService network;
        // Resident memory before the post, the baseline for the growth check below.
        const qint64 before = ResidentBytes();
        const NetResult result =
            RunRequest(network,
                       formPostRequest(server.url(),
                                       notifyFormBody(NotifyForm{1, 2, u"a@b.example"_s, 0, u"1"_s, 0, {1, 2}}), 500));
        const PostOutcome outcome = postOutcomeOf(result, 500);
        QVERIFY2(outcome.accepted, qPrintable(outcome.error));
        // The body after the 200 is not kept, whichever kind of body the server sends.
        QVERIFY(result.body.isEmpty());
        // Let the server go on for a while: nothing of it may pile up in this process. An answer
        // kept whole grows by hundreds of megabytes a second; the bound leaves room for the
        // allocator's arenas of the network thread on a busy machine.
        QTest::qWait(1000);
        // A zero baseline would mean the measurement is unavailable and the bound below
        // meaningless.
        QVERIFY(before > 0);
        // Allows less than 128 MiB of growth during the post and the one-second wait.
        QVERIFY2(ResidentBytes() - before < 128LL * 1024 * 1024, qPrintable(QString::number(ResidentBytes() - before)));
    }
};

// Runs the tests without a GUI but with an event loop, which the in-process servers need in order
// to answer.
QTEST_GUILESS_MAIN(TstNotify)
#include "tst_notify.moc"
