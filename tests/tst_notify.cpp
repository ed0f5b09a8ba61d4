// The alert dialog's logic and the submission: pre-fill, marks, the request, the form and the post.
#include "alerts/newrequest.h"
#include "alerts/notify.h"
#include "alerts/requestprefill.h"
#include "bestrates/marks.h"
#include "serverprocess.h"
#include "util/errors.h"
#include "util/textutil.h"
#include "testconstants.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

RatesDb makeDb(const QVector<TRecKurses> &kurses)
{
    RatesDb db;
    db.Valutas = {
        {12, u"WMZ"_s, u"WebMoney WMZ"_s}, {40, u"RUB"_s, u"Сбербанк RUB"_s}, {5, u"BTC"_s, u"Bitcoin BTC"_s}};
    db.Obmenniks = {{9, u"Alpha"_s, u"http://a.example"_s, 0, 2}, {10, u"Beta"_s, u"b.example"_s, 0, 2}};
    db.Kurses = kurses;
    db.SplitUsedValutas(QString());
    db.Reindex();
    return db;
}

} // namespace

class TstNotify : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetDecimalSeparator(u'.'); }

    void prefill()
    {
        // Of two equal best rates the first one's reserve; a zero-BL exchanger and a tiny reserve still count.
        const RatesDb db = makeDb({{12, 40, 5, 0.04, 9},
                                   {12, 40, 125000, 0.0325, 10},
                                   {12, 40, 7, 0.0325, 9},
                                   {12, 40, 9, 0, 9},
                                   {12, 40, 9, -1, 9},
                                   {40, 12, 9, 1e-12, 9}});
        QCOMPARE(IndexOfBestKurs(db, 12, 40), 1);
        QCOMPARE(IndexOfBestKurs(db, 5, 40), -1);
        NotifyPrefill p = PrefillFor(db, u"WebMoney WMZ"_s, u"Сбербанк RUB"_s);
        QCOMPARE(p.labelNeed, QStringLiteral("Если за 1 WMZ можно будет получить более"));
        QCOMPARE(p.labelVal1, QStringLiteral("RUB"));
        QCOMPARE(p.labelRezerv, QStringLiteral("RUB"));
        QCOMPARE(p.editNeed, QStringLiteral("30.7692"));
        QCOMPARE(p.editRezerv, u"125"_s + NB + u"000.0000"_s);
        // No offer, or a rate too small to turn round: zeros.
        p = PrefillFor(db, u"Bitcoin BTC"_s, u"Сбербанк RUB"_s);
        QCOMPARE(p.editNeed, QStringLiteral("0"));
        QCOMPARE(p.editRezerv, QStringLiteral("0"));
        QCOMPARE(PrefillFor(db, u"Сбербанк RUB"_s, u"WebMoney WMZ"_s).editNeed, QStringLiteral("0"));
        // A name that is no currency: empty codes, zeros.
        p = PrefillFor(db, QString(), u"Сбербанк RUB"_s);
        QCOMPARE(p.labelNeed, QStringLiteral("Если за 1  можно будет получить более"));
        QCOMPARE(p.editNeed, QStringLiteral("0"));
    }

    void marks()
    {
        const RatesDb db = makeDb({{12, 40, 0, 0.03, 9}, {12, 5, 100, 0, 9}, {40, 12, 1, 2, 10}});
        const QStringList items{u"WebMoney WMZ"_s, u"Сбербанк RUB"_s, u"Bitcoin BTC"_s};
        QCOMPARE(NotifyMarksForReceived(db, u"WebMoney WMZ"_s, items), (QVector<bool>{false, true, false}));
        QCOMPARE(NotifyMarksForGiven(db, u"WebMoney WMZ"_s, items), (QVector<bool>{false, true, false}));
        QCOMPARE(NotifyMarksForGiven(db, u"Сбербанк RUB"_s, items), (QVector<bool>{true, false, false}));

        // A choice that names no currency (the database was replaced while the dialog was open)
        // marks nothing, even where some currency has the id 0.
        RatesDb zero = makeDb({{0, 40, 1, 2, 9}, {40, 0, 1, 2, 9}});
        zero.Valutas[2].id = 0;
        zero.SplitUsedValutas(QString());
        zero.Reindex();
        QCOMPARE(NotifyMarksForReceived(zero, u"Bitcoin BTC"_s, items), (QVector<bool>{false, true, false}));
        QCOMPARE(NotifyMarksForReceived(zero, u"Исчезнувшая валюта"_s, items), QVector<bool>(3, false));
        QCOMPARE(NotifyMarksForGiven(zero, QString(), items), QVector<bool>(3, false));
        QCOMPARE(NotifyMarksForGiven(zero, u"Сбербанк RUB"_s, {u"Исчезнувшая валюта"_s}), QVector<bool>{false});
    }

    void request_data()
    {
        QTest::addColumn<QString>("needText");
        QTest::addColumn<int>("px");
        QTest::addColumn<double>("need");
        QTest::addColumn<QString>("sent");
        QTest::newRow("30") << "30" << 1 << 30.0 << "30";
        QTest::newRow("1 is px 1") << "1" << 1 << 1.0 << "1";
        QTest::newRow("0.5") << "0.5" << 2 << 2.0 << "2";
        QTest::newRow("0") << "0" << 2 << 0.0 << "0";
        QTest::newRow("negative") << "-4" << 2 << -4.0 << "-4";
        QTest::newRow("grouped") << QString(u"1"_s + NB + u"234.5678"_s) << 1 << 1234.5678 << u"1234.5678"_s;
        QTest::newRow("prefilled 30.7692") << "30.7692" << 1 << 30.7692 << "30.7692";
        QTest::newRow("1/0.3") << "0.3" << 2 << 1 / 0.3 << "3.33333333333333";
    }
    void request()
    {
        QFETCH(QString, needText);
        QFETCH(int, px);
        QFETCH(double, need);
        QFETCH(QString, sent);
        const QDateTime monday(QDate(2024, 12, 16), QTime(10, 0));
        const TRecZay z = MakeZay(12, 40, monday, 3, needText, u"1 500.25"_s);
        QCOMPARE(z.px, px);
        QCOMPARE(z.need, need);
        QCOMPARE(z.rezerv, 1500.25);
        QCOMPARE(z.srok, QDateTime(QDate(2024, 12, 23), QTime(10, 0)));
        QCOMPARE(GeneralNumberText(WantedRateFrom(StrToFloat(DelSpaces(needText))).need), sent);
    }

    void deadlinesAndBadAmounts()
    {
        const QDateTime now(QDate(2024, 12, 16), QTime(10, 0));
        const QDateTime expected[SrokCount] = {now.addSecs(6 * 3600), now.addSecs(12 * 3600), now.addDays(1),
                                               now.addDays(7), now.addDays(30)};
        for (int i = 0; i < SrokCount; ++i)
            QCOMPARE(ZayDeadline(now, i), expected[i]);
        QVERIFY_THROWS_EXCEPTION(ConversionError, MakeZay(12, 40, now, 0, u"три"_s, u"0"_s));
        QVERIFY_THROWS_EXCEPTION(ConversionError, MakeZay(12, 40, now, 0, u"3"_s, u"много"_s));
        QVERIFY_THROWS_EXCEPTION(ConversionError, MakeZay(12, 40, now, 0, u""_s, u"0"_s));
    }

    void formBody()
    {
        NotifyForm form{12, 40, u"me.too@mail.example"_s, 0, u"1"_s + NB + u"234.5678"_s, 3, {2, 2}};
        QCOMPARE(NotifyFormBody(form),
                 QByteArray("q=step2&z=complete&first=12&change=40&account=me.too%40mail.example"
                            "&method=1&rezerv=1%A0234.5678&srok=4&px=2&need=2"));
        form.rezervText = u"сто"_s;
        QVERIFY(NotifyFormBody(form).contains("&rezerv=%F1%F2%EE&"));
    }

    void postToTheServer()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(u"notify.log"_s);
        ServerProcess server(QStringLiteral(PULTARO_SOURCE_DIR "/data/sample"), {u"--log"_s, log});
        QVERIFY(!server.baseUrl().isEmpty());
        const QString url = server.baseUrl() + NotifyPath;

        NotifyForm form{1, 2, u"user@mail.example"_s, 0, u"1"_s + NB + u"000.5"_s, 4, {1, 30.5}};
        PostOutcome outcome = PostNotifyForm(url, NotifyFormBody(form));
        QVERIFY2(outcome.accepted, qPrintable(outcome.error));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        QCOMPARE(o.value(u"account"_s).toString(), QStringLiteral("user@mail.example"));
        QCOMPARE(o.value(u"rezerv"_s).toString(), u"1"_s + NB + u"000.5"_s);
        QCOMPARE(o.value(u"srok"_s).toString(), QStringLiteral("5"));
        QCOMPARE(o.value(u"need"_s).toString(), QStringLiteral("30.5"));

        // Refused by the server (400): not accepted, and the status is in the text.
        form.account = u"not an address"_s;
        outcome = PostNotifyForm(url, NotifyFormBody(form));
        QVERIFY(!outcome.accepted);
        QVERIFY2(outcome.error.contains(u"400"_s), qPrintable(outcome.error));
        QVERIFY(f.readLine().isEmpty());
    }

    void postFailures()
    {
        // A closed port.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        const QByteArray body = NotifyFormBody(NotifyForm{1, 2, u"a@b.example"_s, 0, u"1"_s, 0, {1, 2}});
        PostOutcome outcome = PostNotifyForm(QStringLiteral("http://127.0.0.1:%1").arg(port) + NotifyPath, body);
        QVERIFY(!outcome.accepted);
        QVERIFY(!outcome.error.isEmpty());

        // A server that takes the request and never answers: the time limit ends it, and the
        // event loop kept running meanwhile (this server is served by it).
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] { held << silent.nextPendingConnection(); });
        outcome =
            PostNotifyForm(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()) + NotifyPath, body, 500);
        QVERIFY(!outcome.accepted);
        QCOMPARE(held.size(), 1);
        QVERIFY2(outcome.error.contains(u"0.5 с"_s), qPrintable(outcome.error));
    }
};

QTEST_GUILESS_MAIN(TstNotify)
#include "tst_notify.moc"
