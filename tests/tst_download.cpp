#include "ratesdb/download.h"
#include "ratesdb/loadform.h"
#include "ratesdb/refresh.h"
#include "serverprocess.h"
#include "util/ui.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString Password = QStringLiteral("TestPassword0123456789abc");
const QString SampleDir = QStringLiteral(PULTARO_SOURCE_DIR "/data/sample");

QStringList serverArgs() { return {"--password", Password}; }

} // namespace

class TstDownload : public QObject {
    Q_OBJECT

    QStringList m_messages;
    QTemporaryDir m_bigData; // a database large enough for a slow transfer to be cancelled mid-way

    QStringList filesUnder(const QString &dir) const
    {
        QStringList out;
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(dir).relativeFilePath(it.next());
        out.sort();
        return out;
    }

private slots:
    void initTestCase()
    {
        MessageBoxHandler() = [this](MessageKind, const QString &text) {
            m_messages << text;
            return true;
        };
        QProcess gen;
        gen.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-gen-rates"),
                  {"--out", m_bigData.path(), "--valutas", "60", "--obmenniks", "80", "--kurses", "40000"});
        QVERIFY(gen.waitForFinished(60000));
        QCOMPARE(gen.exitCode(), 0);
    }

    void init()
    {
        m_messages.clear();
        DownloadTimeoutMs = 1500;
    }

    void fullDownloadAndUnpack()
    {
        ServerProcess server(SampleDir, serverArgs());
        QVERIFY(!server.baseUrl().isEmpty());
        QTemporaryDir dir;
        const QString archive = dir.filePath("tmp/data.dat");
        LoadOnActivate = true;
        QVERIFY(DownloadArchive(server.archiveUrl(), archive));
        QVERIFY(m_messages.isEmpty());
        QVERIFY(!LoadOnActivate);
        QVERIFY(LoadForm && !LoadForm->isVisible());
        QCOMPARE(LoadForm->ProgressBar->maximum(), int(QFileInfo(archive).size()));
        QCOMPARE(LoadForm->ProgressBar->value(), LoadForm->ProgressBar->maximum());
        QVERIFY(ZipUnzip(archive, dir.filePath("members"), Password).isValid());
        QFile a(dir.filePath("members/3.dat")), b(SampleDir + "/3.dat");
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), b.readAll());
    }

    void announcedSizeBoundary()
    {
        {
            ServerProcess server(SampleDir, serverArgs() + QStringList{"--fault", "short-length"});
            QCOMPARE(GetUrlSize(server.archiveUrl()), qint64(999));
            QTemporaryDir dir;
            QVERIFY(!DownloadArchive(server.archiveUrl(), dir.filePath("data.dat")));
            QCOMPARE(m_messages, QStringList{MsgNoServer});
            QVERIFY(!LoadForm->isVisible());
            QVERIFY(!QFile::exists(dir.filePath("data.dat")));
        }
        m_messages.clear();
        // A tiny database makes an archive of exactly the smallest length the program takes.
        QTemporaryDir tiny;
        for (const char *name : {"1.dat", "2.dat", "3.dat"}) {
            QFile f(tiny.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("1;A;a\r\n");
        }
        ServerProcess server(tiny.path(), serverArgs());
        QCOMPARE(GetUrlSize(server.archiveUrl()), qint64(1000));
        QTemporaryDir dir;
        QVERIFY(DownloadArchive(server.archiveUrl(), dir.filePath("data.dat")));
        QCOMPARE(QFileInfo(dir.filePath("data.dat")).size(), qint64(1000));
        QVERIFY(m_messages.isEmpty());
    }

    void cancelLeavesAPartialArchiveAndTheOneSetAsideIsUsed()
    {
        ServerProcess slow(m_bigData.path(), serverArgs() + QStringList{"--fault", "slow"});
        QTemporaryDir root;
        const ReloadPlaces places{root.filePath("data/"), root.filePath("data/$_$_tmp/")};
        // The archive set aside by an earlier reload that stopped after the move.
        {
            ServerProcess good(SampleDir, serverArgs());
            QVERIFY(DownloadArchive(good.archiveUrl(), places.dataDir + "data.dat"));
        }
        DownloadTimeoutMs = 10000;
        QTimer::singleShot(300, [] {
            if (LoadForm && LoadForm->isVisible())
                LoadForm->BitBtn1->click();
        });
        QVERIFY(!DownloadArchive(slow.archiveUrl(), places.tempDir + "data.dat"));
        QVERIFY(CancelDownload);
        QVERIFY(m_messages.isEmpty());
        const qint64 partial = QFileInfo(places.tempDir + "data.dat").size();
        QVERIFY(partial > 0);
        QVERIFY(partial < GetUrlSize(slow.archiveUrl()));

        const ReloadFromDiskResult r = ReloadFromDisk(places, Password, QString(), 3);
        QCOMPARE(r.outcome, ReloadFromDiskResult::Loaded);
        QCOMPARE(r.db.Valutas.size(), 23); // the sample, not the big database
        QVERIFY(!QFile::exists(places.tempDir));
    }

    void faultModes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message"); // empty: the transfer works and the unpack fails
        QTest::newRow("no length") << "no-length" << MsgNoServer;
        QTest::newRow("length not a number") << "bad-length" << MsgNoServer;
        QTest::newRow("error status") << "error-status" << MsgNoServer;
        QTest::newRow("cut") << "cut" << MsgTransferBroken.arg("сервер закрыл соединение");
        QTest::newRow("stall") << "stall" << MsgTransferBroken.arg("сервер не отвечает");
        QTest::newRow("not a zip") << "not-zip" << QString();
        QTest::newRow("wrong password") << "wrong-password" << QString();
        QTest::newRow("two members") << "two-members" << QString();
        QTest::newRow("four members") << "four-members" << QString();
        QTest::newRow("climbs out") << "climb" << QString();
        QTest::newRow("absolute") << "absolute" << QString();
        QTest::newRow("subdirectory") << "subdir" << QString();
    }
    void faultModes()
    {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QTemporaryDir root;
        const ReloadPlaces places{root.filePath("data/"), root.filePath("data/$_$_tmp/")};
        ServerProcess server(SampleDir, serverArgs() + QStringList{"--fault", mode});
        QVERIFY(!DownloadArchive(server.archiveUrl(), places.tempDir + "data.dat") || message.isEmpty());
        if (message.isEmpty()) {
            QVERIFY(m_messages.isEmpty());
        } else {
            QCOMPARE(m_messages, QStringList{message});
        }
        QVERIFY(!LoadForm->isVisible());
        // Whatever arrived, it never unpacks and never becomes the database.
        const ReloadFromDiskResult r = ReloadFromDisk(places, Password, QString(), 3);
        QCOMPARE(r.outcome, ReloadFromDiskResult::NoArchive);
        const QStringList files = filesUnder(root.path());
        QVERIFY2(files.isEmpty() || files == QStringList{"data/$_$_tmp/data.dat"}, qPrintable(files.join(", ")));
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
        ServerProcess server(SampleDir, serverArgs() + QStringList{"--fault", mode});
        QTemporaryDir dir;
        const qint64 size = GetUrlSize(server.archiveUrl());
        QCOMPARE(size, GetUrlSize(plain.archiveUrl()));
        QVERIFY(DownloadArchive(server.archiveUrl(), dir.filePath("data.dat")));
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(QFileInfo(dir.filePath("data.dat")).size(), size);
        QVERIFY(ZipUnzip(dir.filePath("data.dat"), dir.filePath("members"), Password).isValid());
    }

    // Cancel while the server sends nothing stops the transfer then, not at the time limit,
    // and says nothing.
    void cancelDuringAStall()
    {
        ServerProcess server(SampleDir, serverArgs() + QStringList{"--fault", "stall"});
        QTemporaryDir dir;
        DownloadTimeoutMs = DefaultTransferTimeoutMs;
        bool clicked = false;
        QTimer poll;
        // Once the first half has arrived and the server has gone silent.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!clicked && LoadForm && LoadForm->ProgressBar->value() > 0) {
                clicked = true;
                QTimer::singleShot(200, LoadForm->BitBtn1, &QPushButton::click);
            }
        });
        poll.start(20);
        QVERIFY(!DownloadArchive(server.archiveUrl(), dir.filePath("data.dat")));
        QVERIFY(clicked);
        QVERIFY(CancelDownload);
        QVERIFY(m_messages.isEmpty());
        const qint64 partial = QFileInfo(dir.filePath("data.dat")).size();
        QVERIFY(partial > 0 && partial < GetUrlSize(server.archiveUrl()));
    }

    void progressWindow()
    {
        LoadOnActivate = true;
        CancelDownload = true;
        TLoadForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Загрузка файла с курсами"));
        QCOMPARE(form.size(), QSize(336, 144));
        QCOMPARE(form.Label1->text(), QStringLiteral("Процесс загрузки файла курсов"));
        QCOMPARE(form.BitBtn1->text(), QStringLiteral("Отмена"));
        QVERIFY(!LoadOnActivate);
        QVERIFY(!CancelDownload);
        form.show();
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
        QVERIFY(CancelDownload);
        form.close(); // the close box only hides it
        QVERIFY(!form.isVisible());
        QVERIFY(!form.testAttribute(Qt::WA_DeleteOnClose));
    }

    void companionDownloads()
    {
        ServerProcess server(SampleDir, serverArgs());
        QProcess rates;
        rates.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates"),
                    {"best", "--url", server.baseUrl(), "--password", Password, "--from", "WebMoney WMZ", "--to",
                     "Сбербанк RUB"});
        QVERIFY(rates.waitForFinished(30000));
        QCOMPARE(rates.exitCode(), 0);
        const QString out = QString::fromUtf8(rates.readAllStandardOutput());
        QVERIFY(out.contains("Всего курсов: "));
        QVERIFY(rates.readAllStandardError().isEmpty()); // no progress when stderr is no terminal

        ServerProcess broken(SampleDir, serverArgs() + QStringList{"--fault", "short-length"});
        rates.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates"),
                    {"best", "--url", broken.baseUrl(), "--from", "WebMoney WMZ", "--to", "Сбербанк RUB"});
        QVERIFY(rates.waitForFinished(30000));
        QCOMPARE(rates.exitCode(), 1);
        QVERIFY(QString::fromUtf8(rates.readAllStandardError()).startsWith("Невозможно соединиться с сервером."));
    }
};

QTEST_MAIN(TstDownload)
#include "tst_download.moc"
