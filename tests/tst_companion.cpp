#include "testfiles.h"
#include "ziparchive.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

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

// "Сбербанк RUB" in code page 1251.
const QByteArray Sber = "\xD1\xE1\xE5\xF0\xE1\xE0\xED\xEA RUB";

} // namespace

class TstCompanion : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(WriteFile(m_dir.filePath(u"1.dat"_s), "1;WMZ;WebMoney WMZ\r\n2;RUB;" + Sber + "\r\n"));
        QVERIFY(WriteFile(m_dir.filePath(u"2.dat"_s),
                          "9;Alpha;http://a.example;;;;;;;;;-;2\r\n"
                          "10;Beta;b.example;;;;;;;;;12;1\r\n"
                          "11;Zero;http://z.example;;;;;;;;;0;2\r\n"));
        // Alpha writes units given per unit received, Beta the other way round.
        QVERIFY(
            WriteFile(m_dir.filePath(u"3.dat"_s), "1;2;0.0125;1234567.891;9\r\n1;2;90;500;10\r\n1;2;0.01;999;11\r\n"));
    }

    void printsTheTable()
    {
        const Run r =
            runRates({u"--dir"_s, m_dir.path(), u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Сбербанк RUB"_s});
        QCOMPARE(r.code, 0);
        const QString nb = QString(QChar(0x00A0));
        QCOMPARE(r.out,
                 u"Beta\t1.000 WMZ\t90.000 RUB\t500.0\t12\n"_s
                 u"Alpha\t1.000 WMZ\t80.000 RUB\t1"_s +
                     nb + u"234"_s + nb +
                     u"567.9\t-\n"_s
                     u"Всего курсов: 2\n"_s
                     u"Средний курс: 80.004\n"_s
                     u"Сумма резервов: 1"_s +
                     nb + u"235"_s + nb + u"067.9 RUB\n"_s);
    }

    void optionsChangeTheFilters()
    {
        Run r = runRates({u"--dir"_s, m_dir.path(), u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Сбербанк RUB"_s,
                          u"--no-bl-filter"_s, u"--digits"_s, u"1"_s, u"--reserve"_s, u"600"_s});
        QCOMPARE(r.code, 0);
        QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[0].startsWith(u"Zero\t1.0 WMZ\t100.0 RUB\t999.0\t0"_s));
        QVERIFY(lines[1].startsWith(u"Alpha\t"_s));

        r = runRates({u"--dir"_s, m_dir.path(), u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Сбербанк RUB"_s,
                      u"--give"_s, u"10"_s, u"--digits"_s, u"2"_s});
        lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        // 10 WMZ at Beta buy 900 RUB, more than its reserve of 500: that row goes.
        QCOMPARE(lines[0],
                 u"Alpha\t10.00 WMZ\t800.00 RUB\t1"_s + QString(QChar(0x00A0)) + u"234"_s + QString(QChar(0x00A0)) +
                     u"567.9\t-"_s);
        QCOMPARE(lines[1], QStringLiteral("Всего курсов: 1"));
    }

    void readsArchives()
    {
        const QByteArray password = "Pw3456789012345678901234x";
        const QString archive = m_dir.filePath(u"data.dat"_s);
        QVERIFY(MakeArchive(archive,
                            {{"1.dat", ReadFile(m_dir.filePath(u"1.dat"_s))},
                             {"2.dat", ReadFile(m_dir.filePath(u"2.dat"_s))},
                             {"3.dat", ReadFile(m_dir.filePath(u"3.dat"_s))}},
                            password));
        Run r = runRates({u"--archive"_s, archive, u"--password"_s, QString::fromLatin1(password), u"--from"_s,
                          u"WebMoney WMZ"_s, u"--to"_s, u"Сбербанк RUB"_s});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.startsWith(u"Beta\t"_s));
        r = runRates({u"--archive"_s, archive, u"--password"_s, u"nope"_s, u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s,
                      u"Сбербанк RUB"_s});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY(r.err.contains(archive));
    }

    void failures()
    {
        Run r = runRates({u"--dir"_s, m_dir.path(), u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Нет такой"_s});
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains(u"Нет такой"_s));

        QTemporaryDir bad;
        QVERIFY(QFile::copy(m_dir.filePath(u"1.dat"_s), bad.filePath(u"1.dat"_s)));
        QVERIFY(QFile::copy(m_dir.filePath(u"2.dat"_s), bad.filePath(u"2.dat"_s)));
        QVERIFY(WriteFile(bad.filePath(u"3.dat"_s), "1;2;0.0125;10;9\r\n1;2;0.0125\r\n"));
        r = runRates({u"--dir"_s, bad.path(), u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Сбербанк RUB"_s});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(u"3.dat"_s) && r.err.contains(u"строка 2"_s), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());

        QCOMPARE(runRates({u"--from"_s, u"a"_s, u"--to"_s, u"b"_s}).code, 2);
        // An unknown option is bad usage too, not the parser's own exit status 1.
        r = runRates({u"--dir"_s, m_dir.path(), u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Сбербанк RUB"_s,
                      u"--reserv"_s, u"5"_s});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(u"reserv"_s) && r.out.isEmpty(), qPrintable(r.err));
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
        QVERIFY(WriteFile(zay, before));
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
        QVERIFY(WriteFile(zay, pending + "\r\n"));
        r = runRates(args, QStringLiteral("alerts"));
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.isEmpty());
        r = runRates({u"--dir"_s, m_dir.path(), u"--file"_s, zay, u"--now"_s, u"21.12.2024 00:00:01"_s},
                     QStringLiteral("alerts"));
        QCOMPARE(r.code, 0);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray());
        f.close();

        QCOMPARE(runRates({u"--dir"_s, m_dir.path()}, QStringLiteral("alerts")).code, 2);
        QCOMPARE(
            runRates({u"--dir"_s, m_dir.path(), u"--file"_s, zay, u"--now"_s, u"завтра"_s}, QStringLiteral("alerts"))
                .code,
            2);
        QCOMPARE(runRates({u"--dir"_s, work.filePath(u"none"_s), u"--file"_s, zay}, QStringLiteral("alerts")).code, 1);
    }
};

QTEST_GUILESS_MAIN(TstCompanion)
#include "tst_companion.moc"
