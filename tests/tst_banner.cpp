// The banner: the draw, the fetch and the picture in the main window.
#include "deploymentoverride.h"
#include "mainformcontrols.h"
#include "windowfixture.h"
#include "dialogs/setupform.h"
#include "net/banner.h"
#include "net/network.h"
#include "util/deployment.h"

#include <QCheckBox>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A server that answers every request with one fixed reply (or none at all).
class FixedServer : public QTcpServer {
public:
    // Bytes written as they stand to every connection once its request headers are complete, so a
    // test must put a whole HTTP response here, status line included.
    QByteArray reply;
    // When set, requests are still counted but never answered, so the client can only end by its
    // own timeout.
    bool silent = false;
    // Counts request heads received, which lets a test wait until a fetch has actually reached
    // this server.
    int requests = 0;

    FixedServer()
    {
        // Port 0 lets the system pick a free port; baseUrl reads it back through serverPort.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A read counts as a request only when the chunk read contains the blank line
                    // that ends HTTP headers; chunks without it are discarded.
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    ++requests;
                    if (silent)
                        return;
                    s->write(reply);
                    // Closing after the write matters for replies without Content-Length, where
                    // the end of the connection is the only end of the body.
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};

// Builds a 200 GIF reply with an exact Content-Length; an empty body gives Content-Length: 0.
QByteArray httpOk(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

class TstBanner : public WindowTest {
    Q_OBJECT

private slots:
    // The fixed seed makes the draws reproducible. Starting from 1, two hundred draws yield
    // exactly {2, 3}, so a draw never returns the previous number; the 300-step chain then checks
    // the range 1..3, no repeat of the predecessor, and that all three numbers turn up.
    void bannerDrawsNeverRepeat()
    {
        QRandomGenerator rng(20261217);
        int last = 1;
        QSet<int> firsts, seen;
        for (int run = 0; run < 200; ++run)
            firsts << drawBanner(1, rng);
        QCOMPARE(firsts, (QSet<int>{2, 3}));
        for (int i = 0; i < 300; ++i) {
            const int n = drawBanner(last, rng);
            QVERIFY(n >= 1 && n <= 3);
            QVERIFY(n != last);
            seen << n;
            last = n;
        }
        QCOMPARE(seen.size(), 3);
        QCOMPARE(bannerUrl(u"http://h:1"_s, 2).toString(),
                 QStringLiteral("http://h:1/wp-content/plugins/vexboard/images/88x31_2.gif"));
    }

    void bannerFetchOutcomes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorPart");
        // An empty 200 body is its own outcome, Empty, with no error text expected.
        QTest::newRow("empty body") << httpOk({}) << false << int(BannerResult::Empty) << QString();
        QTest::newRow("error status") << QByteArray(
                                             "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                                      << false << int(BannerResult::Failed) << QString(u"сервер ответил кодом 404"_s);
        // The header announces one byte over 1048576 while only six body bytes follow, so the
        // failure must come from the announced length, not from bytes received.
        QTest::newRow("announced too large")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\nConnection: close\r\n\r\nGIF89a") << false
            << int(BannerResult::Failed) << QString(u"больше 1048576 байт"_s);
        // Without a length the body runs ten bytes past MaxBannerBytes, so the limit has to be
        // checked while reading; the expected text is the same as in the previous row.
        QTest::newRow("too large without a length")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(MaxBannerBytes + 10, 'x'))
            << false << int(BannerResult::Failed) << QString(u"больше 1048576 байт"_s);
        // The server stays silent and the test sets a 300 ms timeout, which the message reports as
        // 0.3 s.
        QTest::newRow("no answer in time")
            << QByteArray() << true << int(BannerResult::Failed) << QString(u"не ответил за 0.3 с"_s);
    }

    void bannerFetchOutcomes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, silent);
        QFETCH(int, status);
        QFETCH(QString, errorPart);
        FixedServer server;
        server.reply = reply;
        server.silent = silent;
        NetworkService network;
        BannerFetch fetch(network);
        // Keeps the silent row to 300 ms instead of the fetch's own timeout.
        fetch.setTimeoutMs(300);
        QSignalSpy done(&fetch, &BannerFetch::finished);
        fetch.start(bannerUrl(server.baseUrl(), 2));
        QVERIFY(done.wait(10000));
        // The result is the first argument of the first finished emission.
        const auto result = done.at(0).at(0).value<BannerResult>();
        QCOMPARE(int(result.status), status);
        // An empty errorPart matches any text, so the rows without a failure check only the status
        // here.
        QVERIFY2(result.error.contains(errorPart), qPrintable(result.error));
        // A failure message must also name the server it tried.
        if (!errorPart.isEmpty())
            QVERIFY(result.error.contains(server.baseUrl()));
        QVERIFY(!fetch.busy());
    }

    void bannerInTheMainWindow()
    {
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        // The creation's rotation fetched a banner from the reference server: 2 or 3.
        QVERIFY(f.currentSettings().show_banner);
        // The fetch is asynchronous, so the test polls until a movie is set and the fetch has
        // ended.
        QTRY_VERIFY(c.image_banner->movie() && !c.bannerFetch->busy());
        QVERIFY(c.image_banner->isVisible());
        QCOMPARE(c.image_banner->size(), QSize(88, 31));
        QCOMPARE(c.image_banner->movie()->frameRect().size(), QSize(88, 31));
        // More than one frame means the banner is animated.
        QVERIFY(c.image_banner->movie()->frameCount() > 1);
        QCOMPARE(c.image_banner->movie()->state(), QMovie::Running);
        QVERIFY2(fx.firstBanner == 2 || fx.firstBanner == 3, qPrintable(QString::number(fx.firstBanner)));

        // Each tick another number and another picture.
        for (int i = 0; i < 4; ++i) {
            const int before = f.lastBanner();
            QMovie *old = c.image_banner->movie();
            // Each tick draws a new number at once; the picture follows after its fetch, hence the
            // polling below.
            Tick(c.Timer_show_banner);
            QVERIFY(f.lastBanner() != before);
            QTRY_VERIFY(c.image_banner->movie() != old);
        }
        QVERIFY(fx.messages.isEmpty());

        // A closed port: the picture stays, and the failure is reported once, not at every tick.
        QMovie *kept = c.image_banner->movie();
        // Listening and then closing gives a local port that is known to refuse connections.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const QString closedUrl = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        const DeploymentOverride deployment;
        deploymentValues().ServerBaseUrl = closedUrl;
        for (int i = 0; i < 3; ++i) {
            Tick(c.Timer_show_banner);
            // Waiting for each fetch to end keeps the three failures separate, so one message
            // after three ticks shows suppression rather than overlap.
            QTRY_VERIFY(!c.bannerFetch->busy());
        }
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages[0].startsWith(u"Не удалось загрузить баннер "_s + closedUrl), qPrintable(fx.messages[0]));
        QCOMPARE(c.image_banner->movie(), kept);

        // A body that is no GIF is a failure too, still not shown again.
        FixedServer garbage;
        garbage.reply = httpOk("this is not a picture");
        deploymentValues().ServerBaseUrl = garbage.baseUrl();
        Tick(c.Timer_show_banner);
        // Waiting for the request count proves the fetch reached this server before the message
        // count is checked.
        QTRY_VERIFY(garbage.requests == 1 && !c.bannerFetch->busy());
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(c.image_banner->movie(), kept);

        // Once a banner loads again, the next failure is shown again.
        deploymentValues().ServerBaseUrl = fx.serverUrl();
        Tick(c.Timer_show_banner);
        QTRY_VERIFY(c.image_banner->movie() != kept);
        deploymentValues().ServerBaseUrl = garbage.baseUrl();
        Tick(c.Timer_show_banner);
        // The earlier success lifted the suppression, so this non-GIF failure adds a second
        // message.
        QTRY_COMPARE(fx.messages.size(), 2);
        QCOMPARE(fx.messages[1], QStringLiteral("Баннер не является изображением GIF"));
        // Points back to the reference server so that later fetches in this test can succeed.
        deploymentValues().ServerBaseUrl = fx.serverUrl();

        // Switched off: hidden, and a tick neither draws nor fetches.
        WhenModal([](QWidget *d) {
            Control<QCheckBox>(d, u"box_show_banner"_s)->setChecked(false);
            Control<QPushButton>(d, u"btnOK"_s)->click();
        });
        // The handler registered with WhenModal acts on the setup dialog that this trigger opens.
        c.aSetup->trigger();
        const int last = f.lastBanner();
        Tick(c.Timer_show_banner);
        QVERIFY(!c.image_banner->isVisible());
        // An unchanged number shows that the tick drew nothing while banners were off.
        QCOMPARE(f.lastBanner(), last);
        QVERIFY(!c.bannerFetch->busy());

        // Switched on in the settings dialog: shown and fetched at once.
        WhenModal([](QWidget *w) {
            auto *d = qobject_cast<TSetupForm *>(w);
            Control<QCheckBox>(d, u"box_show_banner"_s)->setChecked(true);
            Control<QPushButton>(d, u"btnOK"_s)->click();
        });
        QMovie *before = c.image_banner->movie();
        c.aSetup->trigger();
        QVERIFY(c.image_banner->isVisible());
        // Turning banners back on draws a new number at once instead of waiting for the next tick.
        QVERIFY(f.lastBanner() != last);
        QTRY_VERIFY(c.image_banner->movie() != before);
    }

    void bannerClick()
    {
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        // A right click must open nothing; only the left click opens the home page.
        QTest::mouseClick(c.image_banner, Qt::RightButton);
        QVERIFY(fx.opened.isEmpty());
        QTest::mouseClick(c.image_banner, Qt::LeftButton);
        QCOMPARE(fx.opened, QStringList{u"https://home.example/"_s});
    }
};

PULTARO_WINDOW_TEST_MAIN(TstBanner)
#include "tst_banner.moc"
