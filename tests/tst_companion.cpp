#include "ziptestutil.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run runRates(const QStringList &args, const QString &command = QStringLiteral("best"))
{
    QProcess p;
    p.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates"), QStringList{command} + args);
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// "Сбербанк RUB" in code page 1251.
const QByteArray Sber = "\xD1\xE1\xE5\xF0\xE1\xE0\xED\xEA RUB";

} // namespace

class TstCompanion : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        writeFile(m_dir.filePath("1.dat"), "1;WMZ;WebMoney WMZ\r\n2;RUB;" + Sber + "\r\n");
        writeFile(m_dir.filePath("2.dat"), "9;Alpha;http://a.example;;;;;;;;;-;2\r\n"
                                           "10;Beta;b.example;;;;;;;;;12;1\r\n"
                                           "11;Zero;http://z.example;;;;;;;;;0;2\r\n");
        // Alpha writes units given per unit received, Beta the other way round.
        writeFile(m_dir.filePath("3.dat"), "1;2;0.0125;1234567.891;9\r\n1;2;90;500;10\r\n1;2;0.01;999;11\r\n");
    }

    void printsTheTable()
    {
        const Run r = runRates({"--dir", m_dir.path(), "--from", "WebMoney WMZ", "--to", "Сбербанк RUB"});
        QCOMPARE(r.code, 0);
        const QString nb = QString(QChar(0x00A0));
        QCOMPARE(r.out, "Beta\t1.000 WMZ\t90.000 RUB\t500.0\t12\n"
                        "Alpha\t1.000 WMZ\t80.000 RUB\t1" + nb + "234" + nb + "567.9\t-\n"
                        "Всего курсов: 2\n"
                        "Средний курс: 80.004\n"
                        "Сумма резервов: 1" + nb + "235" + nb + "067.9 RUB\n");
    }

    void optionsChangeTheFilters()
    {
        Run r = runRates({"--dir", m_dir.path(), "--from", "WebMoney WMZ", "--to", "Сбербанк RUB", "--no-bl-filter",
                          "--digits", "1", "--reserve", "600"});
        QCOMPARE(r.code, 0);
        QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[0].startsWith("Zero\t1.0 WMZ\t100.0 RUB\t999.0\t0"));
        QVERIFY(lines[1].startsWith("Alpha\t"));

        r = runRates({"--dir", m_dir.path(), "--from", "WebMoney WMZ", "--to", "Сбербанк RUB", "--give", "10",
                      "--digits", "2"});
        lines = r.out.split('\n', Qt::SkipEmptyParts);
        // 10 WMZ at Beta buy 900 RUB, more than its reserve of 500: that row goes.
        QCOMPARE(lines[0], "Alpha\t10.00 WMZ\t800.00 RUB\t1" + QString(QChar(0x00A0)) + "234" + QString(QChar(0x00A0)) + "567.9\t-");
        QCOMPARE(lines[1], QStringLiteral("Всего курсов: 1"));
    }

    void readsArchives()
    {
        const QByteArray password = "Pw3456789012345678901234x";
        const QString archive = m_dir.filePath("data.dat");
        QFile f1(m_dir.filePath("1.dat")), f2(m_dir.filePath("2.dat")), f3(m_dir.filePath("3.dat"));
        QVERIFY(f1.open(QIODevice::ReadOnly) && f2.open(QIODevice::ReadOnly) && f3.open(QIODevice::ReadOnly));
        QVERIFY(MakeArchive(archive, {{"1.dat", f1.readAll()}, {"2.dat", f2.readAll()}, {"3.dat", f3.readAll()}}, password));
        Run r = runRates({"--archive", archive, "--password", password, "--from", "WebMoney WMZ", "--to", "Сбербанк RUB"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.startsWith("Beta\t"));
        r = runRates({"--archive", archive, "--password", "nope", "--from", "WebMoney WMZ", "--to", "Сбербанк RUB"});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY(r.err.contains(archive));
    }

    void failures()
    {
        Run r = runRates({"--dir", m_dir.path(), "--from", "WebMoney WMZ", "--to", "Нет такой"});
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains("Нет такой"));

        QTemporaryDir bad;
        QVERIFY(QFile::copy(m_dir.filePath("1.dat"), bad.filePath("1.dat")));
        QVERIFY(QFile::copy(m_dir.filePath("2.dat"), bad.filePath("2.dat")));
        writeFile(bad.filePath("3.dat"), "1;2;0.0125;10;9\r\n1;2;0.0125\r\n");
        r = runRates({"--dir", bad.path(), "--from", "WebMoney WMZ", "--to", "Сбербанк RUB"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("3.dat") && r.err.contains("строка 2"), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());

        QCOMPARE(runRates({"--from", "a", "--to", "b"}).code, 2);
        // An unknown option is bad usage too, not the parser's own exit status 1.
        r = runRates({"--dir", m_dir.path(), "--from", "WebMoney WMZ", "--to", "Сбербанк RUB", "--reserv", "5"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("reserv") && r.out.isEmpty(), qPrintable(r.err));
    }

    void helpAndVersion()
    {
        const Run version = runRates({}, QStringLiteral("--version"));
        QCOMPARE(version.code, 0);
        QCOMPARE(version.out, QStringLiteral("pultaro-rates " PULTARO_VERSION "\n"));
        const Run help = runRates({}, QStringLiteral("--help"));
        QCOMPARE(help.code, 0);
        for (const char *option : {"--dir", "--archive", "--url", "--from", "--to", "--give", "--file", "--version"})
            QVERIFY2(help.out.contains(QLatin1String(option)), option);
    }

    void checksAlerts()
    {
        QTemporaryDir work;
        const QString zay = work.filePath(QStringLiteral("zay.dat"));
        const QByteArray met = "1;2;20.12.2024 12:00:00;85.00;100.00;1";
        const QByteArray bad = "1;2;20.12.2024 12:00:00;85,00;100.00;1";
        const QByteArray lapsed = "1;2;15.12.2024 11:59:59;85.00;100.00;1";
        const QByteArray pending = "1;2;20.12.2024;200.00;0.00;1";
        const QByteArray before = met + "\r\n" + bad + "\r\n" + lapsed + "\n" + pending;
        writeFile(zay, before);
        const QStringList args{u"--dir"_s, m_dir.path(), u"--file"_s, zay, u"--now"_s, u"15.12.2024 12:00:00"_s};

        // Zero gives 100 and Beta 90 for one WMZ, Alpha only 80.
        const QString expected = QStringLiteral(
            "Вы подавали заявку на оповещение:обменять валюту по курсу 1.00 WebMoney WMZ за 85.00 Сбербанк RUB "
            "c необходимым резервом 100.00 Сбербанк RUB.\n"
            "Ниже приведен список обменников, которые удовлетворяют Вашим условиям.\n"
            "Zero\t1.000 WebMoney WMZ->100.000 Сбербанк RUB\t999.0\n"
            "Beta\t1.000 WebMoney WMZ->90.000 Сбербанк RUB\t500.0\n"
            "\n");
        Run r = runRates(args + QStringList{u"--dry-run"_s}, QStringLiteral("alerts"));
        QCOMPARE(r.out, expected);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(zay) && r.err.contains(QStringLiteral("строка 2")), qPrintable(r.err));
        QFile f(zay);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        f.close();

        r = runRates(args + QStringList{u"--digits"_s, u"1"_s}, QStringLiteral("alerts"));
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.contains(QStringLiteral("Zero\t1.0 WebMoney WMZ->100.0 Сбербанк RUB\t999.0\n")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bad + "\r\n" + pending + "\r\n");
        f.close();

        // Mended, nothing more to report; later than every deadline, nothing is left.
        writeFile(zay, pending + "\r\n");
        r = runRates(args, QStringLiteral("alerts"));
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.isEmpty());
        r = runRates({u"--dir"_s, m_dir.path(), u"--file"_s, zay, u"--now"_s, u"21.12.2024 00:00:01"_s}, QStringLiteral("alerts"));
        QCOMPARE(r.code, 0);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray());
        f.close();

        QCOMPARE(runRates({u"--dir"_s, m_dir.path()}, QStringLiteral("alerts")).code, 2);
        QCOMPARE(runRates({u"--dir"_s, m_dir.path(), u"--file"_s, zay, u"--now"_s, u"завтра"_s}, QStringLiteral("alerts")).code, 2);
        QCOMPARE(runRates({u"--dir"_s, work.filePath(u"none"_s), u"--file"_s, zay}, QStringLiteral("alerts")).code, 1);
    }
};

QTEST_GUILESS_MAIN(TstCompanion)
#include "tst_companion.moc"
