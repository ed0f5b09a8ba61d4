// The user's data folder: one for the monitor and the companion, whatever the asking program's
// application name, and the files in it where they have always been.
#include "alerts/zay.h"
#include "history/historystore.h"
#include "ratesdb/refresh.h"
#include "settings/settings.h"
#include "util/datadir.h"
#include "isolatedhome.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TstDataDir : public QObject {
    Q_OBJECT

    // ~/.local/share/pultaro-monitor of the isolated home.
    static QString monitorFolder() { return qEnvironmentVariable("XDG_DATA_HOME") + u"/pultaro-monitor"_s; }

private slots:
    void sameFolderWhateverTheApplicationName_data()
    {
        QTest::addColumn<QString>("applicationName");
        QTest::newRow("monitor") << u"pultaro-monitor"_s;
        QTest::newRow("companion") << u"pultaro-rates"_s;
        QTest::newRow("another") << u"something-else"_s;
    }

    void sameFolderWhateverTheApplicationName()
    {
        QFETCH(QString, applicationName);
        const QString before = QCoreApplication::applicationName();
        const auto restore = qScopeGuard([&] { QCoreApplication::setApplicationName(before); });
        QCoreApplication::setApplicationName(applicationName);
        QCOMPARE(UserDataDir(), monitorFolder());
        QCOMPARE(zayFilePath(), monitorFolder() + u"/zay.dat"_s);
        QCOMPARE(historyFilePath(), monitorFolder() + u"/history.sqlite"_s);
    }

    // The companion, whose application name is its own, reads the monitor's alert requests and
    // records into the monitor's history: the request's pair is recorded without being named,
    // and `history` finds the point in the default file.
    void companionUsesTheMonitorsFiles()
    {
        QTemporaryDir data;
        QVERIFY(WriteFile(data.filePath(u"1.dat"_s), "1;WMZ;WebMoney WMZ\r\n2;EUR;Euro EUR\r\n"));
        QVERIFY(WriteFile(data.filePath(u"2.dat"_s), "9;Alpha;http://a.example;;;;;;;;;-;2\r\n"));
        QVERIFY(WriteFile(data.filePath(u"3.dat"_s), "1;2;1.25;500;9\r\n"));
        QVERIFY(QDir().mkpath(monitorFolder()));
        TRecZay request;
        request.first = 1;
        request.change = 2;
        request.srok = QDateTime::currentDateTime().addDays(1);
        request.need = 1;
        QVERIFY(WriteFile(zayFilePath(), zayLine(request) + "\r\n"));
        QVERIFY(!QFileInfo::exists(historyFilePath()));

        struct Run {
            int code;
            QString out;
            QString err;
        };
        const auto run = [](const QStringList &args) {
            QProcess p;
            p.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates"), args);
            p.waitForFinished(60000);
            return Run{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                       QString::fromUtf8(p.readAllStandardError())};
        };
        const Run recorded = run({u"record"_s, u"--dir"_s, data.path()});
        QVERIFY2(recorded.code == 0, qPrintable(recorded.err));
        QVERIFY2(recorded.out.contains(u"записано курсов 1,"_s), qPrintable(recorded.out));
        QVERIFY(QFileInfo::exists(historyFilePath()));
        QVERIFY(!QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") + u"/pultaro-rates"_s));

        const Run history =
            run({u"history"_s, u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Euro EUR"_s, u"--format"_s, u"json"_s});
        QVERIFY2(history.code == 0, qPrintable(history.err));
        const QJsonArray points = QJsonDocument::fromJson(history.out.toUtf8()).object().value(u"points"_s).toArray();
        QCOMPARE(points.size(), 1);
        QCOMPARE(points[0][u"exchanger"_s].toString(), u"Alpha"_s);
    }

    // A profile of its own (the demonstration's) moves every file of the user's under its folder
    // (settings, requests, reports, history, working files and the kept archive), and an empty
    // one puts the user's places back.
    void profileFolderHoldsEverything()
    {
        const QStringList usual{settingsFilePath(), zayFilePath(), historyFilePath(), WorkingPlaces().dataDir,
                                WorkingPlaces().keptArchive};
        QTemporaryDir profile;
        setProfileFolder(profile.path());
        const auto back = qScopeGuard([] { setProfileFolder(QString()); });
        const QStringList moved{settingsFilePath(), zayFilePath(), historyFilePath(), WorkingPlaces().dataDir,
                                WorkingPlaces().keptArchive};
        for (const QString &path : moved)
            QVERIFY2(path.startsWith(profile.path() + u'/'), qPrintable(path));
        QCOMPARE(QSet<QString>(moved.begin(), moved.end()).size(), moved.size());
        setProfileFolder(QString());
        QCOMPARE((QStringList{settingsFilePath(), zayFilePath(), historyFilePath(), WorkingPlaces().dataDir,
                              WorkingPlaces().keptArchive}),
                 usual);
    }
};

int main(int argc, char **argv)
{
    UseIsolatedHome();
    QCoreApplication app(argc, argv);
    TstDataDir test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_datadir.moc"
