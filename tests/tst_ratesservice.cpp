// The rates service on its own, without a window: its files, its one answer per reload, and what
// start, stop and Cancel do at each stage. Real server, real archives, real files.
#include "net/network.h"
#include "ratesdb/ratesservice.h"
#include "serverprocess.h"
#include "testconstants.h"
#include "testfiles.h"
#include "util/textutil.h"
#include "ziparchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray Valutas = "1;WMZ;WebMoney WMZ\r\n2;RUB;\xD1\xE1\xE5\xF0\xE1\xE0\xED\xEA RUB\r\n";
const QByteArray Obmenniks = "9;Ex;http://ex.example;a;b;c;d;e;f;g;h;5;2\r\n";
const QByteArray Kurses = "1;2;0.011;1000;9\r\n2;1;91;50;9\r\n";

QList<ZipMember> members(const QByteArray &kurses = Kurses)
{
    return {{"1.dat", Valutas}, {"2.dat", Obmenniks}, {"3.dat", kurses}};
}

} // namespace

class TstRatesService : public QObject {
    Q_OBJECT

    QTemporaryDir m_bigData; // a database large enough for a slow transfer and a long unpack
    QString m_bigArchive;    // its archive, made once
    std::unique_ptr<QTemporaryDir> m_root;
    ReloadPlaces m_places;
    NetworkService *m_network = nullptr;
    std::unique_ptr<RatesService> m_service;

    ReloadOrder order(bool download, const QString &serverBaseUrl = QString()) const
    {
        ReloadOrder o;
        o.download = download;
        o.serverBaseUrl = serverBaseUrl;
        o.password = Password;
        return o;
    }
    // Runs the event loop until the reload's one answer.
    ReloadResult finish(QSignalSpy &finished)
    {
        if (finished.isEmpty() && !finished.wait(60000))
            return {};
        return finished.takeFirst().at(0).value<ReloadResult>();
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<ReloadResult>();
        m_network = new NetworkService(this);
        QVERIFY(GenerateRates(m_bigData.path(), 250, 450, 1'000'000));
        QList<ZipMember> big;
        for (const char *name : {"1.dat", "2.dat", "3.dat"})
            big << ZipMember{name, ReadFile(m_bigData.filePath(QLatin1String(name)))};
        m_bigArchive = m_bigData.filePath(u"big.zip"_s);
        QVERIFY(MakeArchive(m_bigArchive, big, Password.toUtf8()));
    }

    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        m_places = ReloadPlacesIn(m_root->path());
        m_service = std::make_unique<RatesService>(*m_network, m_places);
    }
    void cleanup()
    {
        m_service.reset();
        m_root.reset();
    }

    // Its folder is its own: what an earlier run left is gone before the first reload, and
    // closing takes the archive set aside with it.
    void startsAndClosesClean()
    {
        m_service.reset();
        QVERIFY(MakeArchive(m_places.asideArchive(), members(), Password.toUtf8()));
        QVERIFY(WriteFile(m_places.tempDir + u"1.dat"_s, Valutas));
        QVERIFY(MakeArchive(m_places.freshArchive(), members(), Password.toUtf8()));
        m_service = std::make_unique<RatesService>(*m_network, m_places);
        QCOMPARE(filesUnder(m_root->path()), QStringList());
        QVERIFY(QFileInfo(m_places.dataDir).isDir());

        // Nothing left to read: the reload finds no archive.
        QSignalSpy finished(m_service.get(), &RatesService::finished);
        QVERIFY(m_service->start(order(false)));
        QCOMPARE(finish(finished).outcome, ReloadResult::NoArchive);

        QVERIFY(MakeArchive(m_places.asideArchive(), members(), Password.toUtf8()));
        m_service->close();
        QCOMPARE(filesUnder(m_root->path()), QStringList());
        QVERIFY(m_service->database().Valutas.isEmpty());
    }

    // Whatever the reload finds, its answer comes from the event loop, never from start(); and
    // until it has come, another start is turned away.
    void answersLaterAndRefusesASecondStart_data()
    {
        QTest::addColumn<bool>("download");
        QTest::addColumn<bool>("archive");
        QTest::addColumn<int>("outcome");
        QTest::newRow("nothing on disk") << false << false << int(ReloadResult::NoArchive);
        QTest::newRow("archive on disk") << false << true << int(ReloadResult::Loaded);
        QTest::newRow("download") << true << false << int(ReloadResult::Loaded);
    }
    void answersLaterAndRefusesASecondStart()
    {
        QFETCH(bool, download);
        QFETCH(bool, archive);
        QFETCH(int, outcome);
        ServerProcess server(SampleDir, {u"--password"_s, Password});
        if (archive)
            QVERIFY(MakeArchive(m_places.freshArchive(), members(), Password.toUtf8()));
        QSignalSpy finished(m_service.get(), &RatesService::finished);
        QVERIFY(m_service->start(order(download, server.baseUrl())));
        QVERIFY(finished.isEmpty());
        QVERIFY(m_service->running());
        QVERIFY(!m_service->start(order(download, server.baseUrl())));

        const ReloadResult r = finish(finished);
        QCOMPARE(int(r.outcome), outcome);
        QVERIFY(!m_service->running());
        if (outcome == ReloadResult::Loaded)
            QVERIFY(!m_service->database().Valutas.isEmpty());
        // One answer per reload, and the next one may start.
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 0);
        QVERIFY(m_service->start(order(false)));
        QCOMPARE(finish(finished).outcome, ReloadResult::NoArchive);
    }

    // The program leaving while the archive unpacks: no answer comes, nothing of the reload
    // stays on disk, and the database is the one from before.
    void stopMidUnpack()
    {
        m_service->putDatabase(RatesDb());
        QVERIFY(QDir().mkpath(m_places.tempDir) && QFile::copy(m_bigArchive, m_places.freshArchive()));
        QSignalSpy finished(m_service.get(), &RatesService::finished);
        QVERIFY(m_service->start(order(false)));
        // Once the unpack has begun: no event is handled meanwhile, so no answer can slip in.
        QThreadPool *pool = QThreadPool::globalInstance();
        while (pool->activeThreadCount() == 0)
            QThread::yieldCurrentThread();
        m_service->stop();
        QVERIFY(!m_service->running());
        QTest::qWait(100);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(filesUnder(m_root->path()), QStringList());
        QVERIFY(m_service->database().Kurses.isEmpty());

        // Stopped for good: a new reload works as ever.
        QVERIFY(MakeArchive(m_places.freshArchive(), members(), Password.toUtf8()));
        QVERIFY(m_service->start(order(false)));
        QCOMPARE(finish(finished).outcome, ReloadResult::Loaded);
        QCOMPARE(m_service->database().Kurses.size(), 2);
    }

    // The user's Cancel stops the transfer only: the reload goes on with the archive set aside.
    void cancelGoesOnWithWhatIsOnDisk()
    {
        ServerProcess slow(m_bigData.path(), {u"--password"_s, Password, u"--fault"_s, u"slow"_s});
        QVERIFY(MakeArchive(m_places.asideArchive(), members(), Password.toUtf8()));
        QSignalSpy finished(m_service.get(), &RatesService::finished);
        connect(m_service.get(), &RatesService::progress, this, [this](qint64 received) {
            if (received > 0)
                m_service->cancelTransfer();
        });
        QVERIFY(m_service->start(order(true, slow.baseUrl())));
        const ReloadResult r = finish(finished);
        QCOMPARE(r.download.kind, DownloadOutcome::Cancelled);
        QCOMPARE(r.outcome, ReloadResult::Loaded);
        QCOMPARE(m_service->database().Kurses.size(), 2); // the archive set aside, not the big one
        QCOMPARE(filesUnder(m_root->path()), QStringList());
    }

    // A bad line fails the reload and leaves the database as it was; the archive stays set
    // aside for the next reload.
    void dataErrorKeepsTheOldDatabase()
    {
        QVERIFY(MakeArchive(m_places.freshArchive(), members(), Password.toUtf8()));
        QSignalSpy finished(m_service.get(), &RatesService::finished);
        QVERIFY(m_service->start(order(false)));
        QCOMPARE(finish(finished).outcome, ReloadResult::Loaded);
        const RatesDb before = m_service->database();

        QVERIFY(MakeArchive(m_places.freshArchive(), members(Kurses + "1;2;x;5;9\r\n"), Password.toUtf8()));
        QVERIFY(m_service->start(order(false)));
        const ReloadResult r = finish(finished);
        QCOMPARE(r.outcome, ReloadResult::DataError);
        QVERIFY2(r.error.contains(u"3.dat"_s), qPrintable(r.error));
        QCOMPARE(m_service->database().Kurses.size(), before.Kurses.size());
        QCOMPARE(m_service->database().Kurses.constData(), before.Kurses.constData());
        QCOMPARE(filesUnder(m_root->path()),
                 QStringList{QDir(m_root->path()).relativeFilePath(m_places.asideArchive())});
    }

    // The last archive that loaded is kept: a later run whose first reload gets none shows its
    // rates, saying they are not fresh, and the next good reload replaces them.
    void keptArchiveServesALaterRun()
    {
        m_places.keptArchive = m_root->filePath(u"kept.dat"_s);
        m_service = std::make_unique<RatesService>(*m_network, m_places);
        QSignalSpy finished(m_service.get(), &RatesService::finished);
        QVERIFY(MakeArchive(m_places.freshArchive(), members(), Password.toUtf8()));
        const QDateTime written = QFileInfo(m_places.freshArchive()).lastModified();
        QVERIFY(m_service->start(order(false)));
        ReloadResult r = finish(finished);
        QCOMPARE(r.outcome, ReloadResult::Loaded);
        QVERIFY(!r.stale);
        QVERIFY(QFile::exists(m_places.keptArchive));
        QCOMPARE(QFileInfo(m_places.keptArchive).lastModified(), written); // it dates the database

        // The next run: no server, nothing downloaded.
        m_service = std::make_unique<RatesService>(*m_network, m_places);
        QSignalSpy again(m_service.get(), &RatesService::finished);
        QVERIFY(m_service->start(order(false)));
        r = finish(again);
        QCOMPARE(r.outcome, ReloadResult::Loaded);
        QVERIFY(r.stale);
        QCOMPARE(r.status0,
                 u"Курсы от "_s + dateTimeToStr(databaseDate(GetFileDateTime(m_places.keptArchive))) +
                     u", не обновлены"_s);
        QCOMPARE(m_service->database().Kurses.size(), 2);
        QVERIFY(QFile::exists(m_places.keptArchive));

        // A fresh archive wins and is kept in turn; with rates in, a reload that gets nothing
        // changes nothing.
        QVERIFY(MakeArchive(m_places.freshArchive(), members(Kurses + "2;1;92;60;9\r\n"), Password.toUtf8()));
        QVERIFY(m_service->start(order(false)));
        r = finish(again);
        QCOMPARE(r.outcome, ReloadResult::Loaded);
        QVERIFY(!r.stale);
        QVERIFY(m_service->start(order(false)));
        QCOMPARE(finish(again).outcome, ReloadResult::NoArchive);
        QCOMPARE(m_service->database().Kurses.size(), 3);
        m_service = std::make_unique<RatesService>(*m_network, m_places);
        QSignalSpy third(m_service.get(), &RatesService::finished);
        QVERIFY(m_service->start(order(false)));
        r = finish(third);
        QVERIFY(r.stale);
        QCOMPARE(m_service->database().Kurses.size(), 3);
        m_service->close();
        QVERIFY(QFile::exists(m_places.keptArchive)); // closing keeps it for the next run
    }

    // Another run on the same folder, alive, keeps its working files when this one starts; both
    // reload at once and both get their rates.
    void twoRunsOnOneFolder()
    {
        QVERIFY(MakeArchive(m_places.freshArchive(), members(), Password.toUtf8()));
        const QString other = m_root->filePath(u"$_$_tmp-%1/"_s.arg(::getppid()));
        const ReloadPlaces otherPlaces{other, other + u"download/"_s};
        RatesService second(*m_network, otherPlaces);
        QVERIFY(QFile::exists(m_places.freshArchive()));
        QVERIFY(MakeArchive(otherPlaces.freshArchive(), members(Kurses + "2;1;92;60;9\r\n"), Password.toUtf8()));
        QSignalSpy finished(m_service.get(), &RatesService::finished);
        QSignalSpy finishedSecond(&second, &RatesService::finished);
        QVERIFY(m_service->start(order(false)));
        QVERIFY(second.start(order(false)));
        QCOMPARE(finish(finished).outcome, ReloadResult::Loaded);
        QCOMPARE(finish(finishedSecond).outcome, ReloadResult::Loaded);
        QCOMPARE(m_service->database().Kurses.size(), 2);
        QCOMPARE(second.database().Kurses.size(), 3);
    }

    // A downloaded archive that does not open says why; one the download never brought does not
    // (the download has said so).
    void archiveFailureSaysWhy_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("download");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << u"Wrong5678901234567890123x"_s << true
                                        << u"Загруженный архив курсов не открыт: "_s;
        QTest::newRow("nothing downloaded") << Password << false << QString();
    }
    void archiveFailureSaysWhy()
    {
        QFETCH(QString, password);
        QFETCH(bool, download);
        QFETCH(QString, message);
        ServerProcess server(SampleDir, {u"--password"_s, password});
        QSignalSpy finished(m_service.get(), &RatesService::finished);
        ReloadOrder o = order(download, server.baseUrl());
        QVERIFY(m_service->start(o));
        const ReloadResult r = finish(finished);
        QCOMPARE(r.outcome, ReloadResult::NoArchive);
        const QString said = archiveFailureMessage(r);
        if (message.isEmpty()) {
            QVERIFY2(said.isEmpty(), qPrintable(said));
        } else {
            QVERIFY2(said.startsWith(message) && said.contains(u"неверный пароль"_s), qPrintable(said));
        }
    }

    // The window's list of unused currencies splits the service's database, which it cannot
    // change otherwise.
    void unusedValutasSplitTheDatabase()
    {
        QVERIFY(MakeArchive(m_places.freshArchive(), members(), Password.toUtf8()));
        QSignalSpy finished(m_service.get(), &RatesService::finished);
        QVERIFY(m_service->start(order(false)));
        QCOMPARE(finish(finished).outcome, ReloadResult::Loaded);
        m_service->setUnusedValutas(u"2"_s);
        QCOMPARE(m_service->database().UsedValutas.size(), 1);
        QCOMPARE(m_service->database().NoUsedValutas.size(), 1);
        QCOMPARE(m_service->database().NoUsedValutas.first().id, 2);
        m_service->clear();
        QVERIFY(m_service->database().Valutas.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstRatesService)
#include "tst_ratesservice.moc"
