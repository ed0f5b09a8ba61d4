/*
 * Tests the path that turns an archive on disk into the rates database, with no service around it.
 * ZipUnzip is checked on its own first: it must unpack exactly the three members into the working
 * folder or refuse and leave nothing. reloadFromDisk then takes data.dat from the working folder,
 * or else the one set aside in the data folder. It parses the members while they unpack and
 * composes the status line, and the tests check which files are left afterwards. The stop flag,
 * thread priority, streamed index and kept archive are each tested through the same calls.
 */
#include "ratesdb/refresh.h"
#include "util/errors.h"
#include "util/textutil.h"
#include "testfiles.h"
#include "ziparchive.h"
#include "zoneoverride.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QByteArray Password = "Abcdefghijklmnopqrstuvw12";
const QByteArray Valutas = "1;WMZ;WebMoney WMZ\r\n2;RUB;\xD1\xE1\xE5\xF0\xE1\xE0\xED\xEA RUB\r\n";
const QByteArray Obmenniks = "9;Ex;http://ex.example;a;b;c;d;e;f;g;h;5;2\r\n";
// The third offer names exchanger 404, which Obmenniks does not hold. reloadFromFreshArchive
// expects two loaded offers but a count of three in the status line.
const QByteArray Kurses = "1;2;0.011;1000;9\r\n2;1;91;50;9\r\n2;1;91;50;404\r\n";

// The refusal rows below build their archives by cutting or extending this list.
QList<ZipMember> goodMembers() { return {{"1.dat", Valutas}, {"2.dat", Obmenniks}, {"3.dat", Kurses}}; }

// Offers enough for many blocks of the unpack, of varied digits so that they do not pack to
// nothing: the damage of a test lands well behind the first lines.
QByteArray manyOffers(int lines)
{
    // Line i is "1;2;" then i % 977, a dot, i * 7919 % 10007, then i and exchanger 9. For i = 3
    // that gives "1;2;3.3743;3;9".
    QByteArray out;
    for (int i = 0; i < lines; ++i)
        out += "1;2;" + QByteArray::number(i % 977) + "." + QByteArray::number(i * 7919 % 10007) + ";" +
            QByteArray::number(i) + ";9\r\n";
    return out;
}

// Returns the text of a PultaroError thrown by work, or an empty string when none is thrown. Other
// exceptions pass through.
QString errorOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const PultaroError &e) {
        return e.text();
    }
    return {};
}

void setMTime(const QString &path, const QDateTime &when)
{
    // setFileTime needs an open file. Only the modification time is set, since that is the time
    // the reload turns into the database date.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

// Every test uses the same m_root, which init empties, so one test's files never reach the next.
class TstRefresh : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Lies inside m_data, so a "../" member name in the archive would land in the data folder.
    QString m_temp;
    QString m_data;

    // keptArchive is left unset here; only keptArchiveFollowsGoodReloads sets it on its own copy.
    ReloadPlaces places() const { return {m_data, m_temp}; }
    // A refused unpack must leave none of the three member names behind, whichever it got to.
    bool tempHasMembers() const
    {
        return QFileInfo::exists(m_temp + u"1.dat"_s) || QFileInfo::exists(m_temp + u"2.dat"_s) ||
            QFileInfo::exists(m_temp + u"3.dat"_s);
    }

private slots:
    void init()
    {
        // QTemporaryDir made its folder once for the whole object, so it is emptied and made again
        // here. Creating m_temp also creates m_data above it.
        QDir(m_root.path()).removeRecursively();
        QDir().mkpath(m_root.path());
        m_data = m_root.path() + u"/data/"_s;
        m_temp = m_data + u"$_$_tmp/"_s;
        QDir().mkpath(m_temp);
    }

    void unpacksTheThreeMembers()
    {
        // Both ciphers write to the same good.zip and unpack into the same folder, so the second
        // round overwrites the first.
        for (ZipCipher cipher : {ZipCipher::Pkware, ZipCipher::Aes256}) {
            const QString archive = m_root.filePath(u"good.zip"_s);
            QVERIFY(MakeArchive(archive, goodMembers(), Password, cipher));
            QVERIFY(ZipUnzip(archive, m_temp, QString::fromLatin1(Password)).isValid());
            QFile f(m_temp + u"2.dat"_s);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Checking one member byte for byte shows the decryption produced the plain data and
            // not merely some file.
            QCOMPARE(f.readAll(), Obmenniks);
        }
    }

    // Every unusable archive fails the unpack and leaves nothing, inside the directory or out.
    void refusesBadArchives_data()
    {
        QTest::addColumn<QList<ZipMember>>("members");
        QTest::addColumn<QByteArray>("password");
        // Passed to ZipUnzip as its size limit; only the last row lowers it.
        QTest::addColumn<qint64>("limit");
        const auto good = goodMembers();
        // The archive is locked with a different password, while ZipUnzip is always given the
        // right one.
        QTest::newRow("wrong password") << good << QByteArray("wrong-password-wrong-pass") << MaxMemberSize;
        QTest::newRow("two members") << good.mid(0, 2) << Password << MaxMemberSize;
        QTest::newRow("four members") << (good + QList<ZipMember>{{"4.dat", "x"}}) << Password << MaxMemberSize;
        // Three members, but one with an unexpected name in place of 3.dat.
        QTest::newRow("other name") << (good.mid(0, 2) + QList<ZipMember>{{"4.dat", Kurses}}) << Password
                                    << MaxMemberSize;
        // Would place 3.dat in m_data, the parent of the working folder, which the test checks
        // afterwards.
        QTest::newRow("climbs out") << (good.mid(0, 2) + QList<ZipMember>{{"../3.dat", Kurses}}) << Password
                                    << MaxMemberSize;
        QTest::newRow("absolute") << (good.mid(0, 2) + QList<ZipMember>{{"/tmp/3.dat", Kurses}}) << Password
                                  << MaxMemberSize;
        QTest::newRow("subdirectory") << (good.mid(0, 2) + QList<ZipMember>{{"sub/3.dat", Kurses}}) << Password
                                      << MaxMemberSize;
        QTest::newRow("backslash") << (good.mid(0, 2) + QList<ZipMember>{{"..\\3.dat", Kurses}}) << Password
                                   << MaxMemberSize;
        // "1.DAT" repeats 1.dat when case is ignored, and 3.dat is then absent.
        QTest::newRow("twice the same") << (good.mid(0, 2) + QList<ZipMember>{{"1.DAT", Valutas}}) << Password
                                        << MaxMemberSize;
        // 3.dat holds 46 bytes and 2.dat 44, both above the limit of 40.
        QTest::newRow("too large") << good << Password << qint64(40);
    }
    void refusesBadArchives()
    {
        QFETCH(QList<ZipMember>, members);
        QFETCH(QByteArray, password);
        QFETCH(qint64, limit);
        const QString archive = m_root.filePath(u"bad.zip"_s);
        QVERIFY(MakeArchive(archive, members, password));
        // Only the password column varies; the unpack itself always receives the right Password.
        QVERIFY(!ZipUnzip(archive, m_temp, QString::fromLatin1(Password), limit).isValid());
        QVERIFY(!tempHasMembers());
        QVERIFY(!QFileInfo::exists(m_data + u"3.dat"_s));
        // The "subdirectory" row must not create its folder either.
        QVERIFY(!QFileInfo::exists(m_temp + u"sub"_s));
    }

    void refusesWhatIsNoArchive()
    {
        // A path with no file behind it.
        QVERIFY(!ZipUnzip(m_root.filePath(u"missing.zip"_s), m_temp, QString::fromLatin1(Password)).isValid());
        QFile f(m_root.filePath(u"noise.zip"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 5000 bytes that carry no zip structure at all.
        f.write(QByteArray(5000, 'x'));
        f.close();
        QVERIFY(!ZipUnzip(f.fileName(), m_temp, QString::fromLatin1(Password)).isValid());
        // A download cut in the middle.
        const QString good = m_root.filePath(u"good.zip"_s);
        QVERIFY(MakeArchive(good, goodMembers(), Password));
        QFile g(good);
        QVERIFY(g.open(QIODevice::ReadOnly));
        // Keeping the first half loses the end of the archive, where a zip keeps its directory of
        // members.
        const QByteArray half = g.readAll().left(int(g.size() / 2));
        QFile cut(m_root.filePath(u"cut.zip"_s));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(half);
        cut.close();
        QVERIFY(!ZipUnzip(cut.fileName(), m_temp, QString::fromLatin1(Password)).isValid());
        QVERIFY(!tempHasMembers());
    }

    void reloadFromFreshArchive_data()
    {
        QTest::addColumn<QTime>("fileTime");
        QTest::addColumn<QString>("shown");
        QTest::newRow("morning") << QTime(10, 0) << "15.12.2024 10:00:00";
        // At exactly midnight the status line shows the date without the time.
        QTest::newRow("midnight") << QTime(0, 0) << "15.12.2024";
    }
    void reloadFromFreshArchive()
    {
        QFETCH(QTime, fileTime);
        QFETCH(QString, shown);
        // The fresh archive is data.dat in the working folder, where a download leaves it.
        QVERIFY(MakeArchive(m_temp + u"data.dat"_s, goodMembers(), Password));
        setMTime(m_temp + u"data.dat"_s, QDateTime(QDate(2024, 12, 15), fileTime));
        const auto r = reloadFromDisk(places(), QString::fromLatin1(Password), QString());
        QCOMPARE(r.outcome, ReloadFromDiskResult::Loaded);
        QCOMPARE(r.db.Valutas.size(), 2);
        QCOMPARE(r.db.Kurses.size(), 2);
        // Every line of the offers file counts, the one without an exchanger too.
        QCOMPARE(r.status0, u"База от "_s + shown + u" - 3 курсов"_s);
        // After a good load neither the working folder nor an archive set aside in the data folder
        // is left.
        QVERIFY(!QFileInfo::exists(m_temp));
        QVERIFY(!QFileInfo::exists(m_data + u"data.dat"_s));
    }

    // The date shown is the archive's time on the local clock, whatever the zone's offset and
    // across changes of daylight-saving time (a file time that falls into the skipped hour too).
    void dateIsTheLocalFileTime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("fileTime");
        QTest::addColumn<QString>("shown");
        QTest::newRow("UTC+5") << QByteArray("Asia/Yekaterinburg") << QDateTime(QDate(2024, 12, 15), QTime(10, 0))
                               << "15.12.2024 10:00:00";
        QTest::newRow("UTC+3") << QByteArray("Europe/Moscow") << QDateTime(QDate(2024, 12, 15), QTime(10, 0))
                               << "15.12.2024 10:00:00";
        QTest::newRow("UTC-5") << QByteArray("America/New_York") << QDateTime(QDate(2024, 12, 15), QTime(10, 0))
                               << "15.12.2024 10:00:00";
        QTest::newRow("spring, after the change")
            << QByteArray("Europe/Berlin") << QDateTime(QDate(2024, 3, 31), QTime(3, 30)) << "31.03.2024 03:30:00";
        QTest::newRow("autumn, after the change")
            << QByteArray("Europe/Berlin") << QDateTime(QDate(2024, 10, 27), QTime(3, 30)) << "27.10.2024 03:30:00";
        QTest::newRow("summer") << QByteArray("Europe/Berlin") << QDateTime(QDate(2024, 7, 1), QTime(12, 0))
                                << "01.07.2024 12:00:00";
    }
    void dateIsTheLocalFileTime()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, fileTime);
        QFETCH(QString, shown);
        // Each row runs under its own time zone for the rest of the test.
        const ZoneOverride restore(zone);
        QVERIFY(MakeArchive(m_temp + u"data.dat"_s, goodMembers(), Password));
        setMTime(m_temp + u"data.dat"_s, fileTime);
        // Reading back the file time must give the same local wall-clock time that was written,
        // including in the skipped spring hour.
        QCOMPARE(GetFileDateTime(m_temp + u"data.dat"_s), fileTime);
        const auto r = reloadFromDisk(places(), QString::fromLatin1(Password), QString());
        QCOMPARE(r.outcome, ReloadFromDiskResult::Loaded);
        QCOMPARE(r.status0, u"База от "_s + shown + u" - 3 курсов"_s);
        // databaseDate must keep the wall-clock fields of the file time unchanged.
        QCOMPARE(databaseDate(fileTime).toString(u"dd.MM.yyyy HH:mm:ss"_s),
                 fileTime.toString(u"dd.MM.yyyy HH:mm:ss"_s));
    }

    void fallsBackToTheArchiveSetAside()
    {
        // A good archive is set aside in the data folder, while the working folder holds a broken
        // download. The reload has to fall back to the former, which has one exchanger.
        QVERIFY(MakeArchive(m_data + u"data.dat"_s, goodMembers(), Password));
        QVERIFY(WriteFile(m_temp + u"data.dat"_s, "partial download"));
        const auto r = reloadFromDisk(places(), QString::fromLatin1(Password), QString());
        QCOMPARE(r.outcome, ReloadFromDiskResult::Loaded);
        QCOMPARE(r.db.Obmenniks.size(), 1);
    }

    void nothingToUnpackChangesNothing()
    {
        // Only a broken download and nothing set aside, so there is nothing that can load.
        QVERIFY(WriteFile(m_temp + u"data.dat"_s, "partial download"));
        const auto r = reloadFromDisk(places(), QString::fromLatin1(Password), QString());
        QCOMPARE(r.outcome, ReloadFromDiskResult::NoArchive);
        // The bad download goes with the working folder: it could be as large as the limit.
        QVERIFY(!QFileInfo::exists(m_temp));
        // A second reload, with the working folder already gone, must answer NoArchive as well
        // rather than fail.
        QCOMPARE(reloadFromDisk(places(), QString::fromLatin1(Password), QString()).outcome,
                 ReloadFromDiskResult::NoArchive);
    }

    // A reload asked to stop gives up in the unpack or in the parse, and leaves no working folder.
    void stoppedReloadGivesUp()
    {
        QVERIFY(MakeArchive(m_temp + u"data.dat"_s, goodMembers(), Password));
        // Already set before the call, so the reload has to give up at its first check.
        StopFlag stop{true};
        QVERIFY_THROWS_EXCEPTION(LoadStopped,
                                 reloadFromDisk(places(), QString::fromLatin1(Password), QString(), &stop));
        QVERIFY(!QFileInfo::exists(m_temp));

        QByteArray offers;
        // 40000 offers give the parse enough lines to meet the stop flag before the end.
        for (int i = 0; i < 40000; ++i)
            offers += "1;2;0.011;1000;9\r\n";
        const QVector<TRecObmenniks> exchangers{{9, u"Ex"_s, u"http://ex.example"_s, 5, 2}};
        QVERIFY_THROWS_EXCEPTION(LoadStopped, parseKurses(offers, u"3.dat"_s, exchangers, nullptr, &stop));
        // With the flag cleared, the same call parses every line, which shows the earlier throw
        // came from the flag and not from the data.
        stop = false;
        QCOMPARE(parseKurses(offers, u"3.dat"_s, exchangers, nullptr, &stop).size(), 40000);
    }

    // Giving way to a window lowers a thread of the parse's own: the calling thread, a pool's in
    // the monitor, keeps its priority, which an unprivileged program could never raise again.
    void givingWayKeepsTheCallersPriority()
    {
        QVERIFY(MakeArchive(m_temp + u"data.dat"_s,
                            {{"1.dat", Valutas}, {"2.dat", Obmenniks}, {"3.dat", manyOffers(50000)}}, Password));
        // getpriority may legitimately return -1, so errno is cleared first and checked to tell a
        // failure apart.
        errno = 0;
        const int before = getpriority(PRIO_PROCESS, 0);
        QCOMPARE(errno, 0);
        // MaxMemberSize is given so that the priority argument after it can be passed.
        const auto r = reloadFromDisk(places(), QString::fromLatin1(Password), QString(), nullptr, MaxMemberSize,
                                      ParsePriority::GiveWay);
        QCOMPARE(r.outcome, ReloadFromDiskResult::Loaded);
        QCOMPARE(r.db.Kurses.size(), 50000);
        // On Linux, PRIO_PROCESS with 0 reads the calling thread's nice value, so this shows the
        // reload did not lower this thread.
        QCOMPARE(getpriority(PRIO_PROCESS, 0), before);
    }

    // The members are parsed while they unpack: an error in the last block of a large 3.dat
    // names the same line as the whole file read at once.
    void errorInTheLastBlock_data()
    {
        QTest::addColumn<QByteArray>("lastLine");
        // A comma in the rate field.
        QTest::newRow("comma") << QByteArray("1;2;1,5;10;9");
        QTest::newRow("short, no line end") << QByteArray("1;2;3");
        // The exchanger field is empty but the line is complete.
        QTest::newRow("empty exchanger, line end") << QByteArray("1;2;3;4;\r\n");
    }
    void errorInTheLastBlock()
    {
        QFETCH(QByteArray, lastLine);
        const QByteArray offers = manyOffers(60000) + lastLine;
        // The expected text comes from parsing the whole array at once, without any archive.
        const QString expected = errorOf([&] {
            parseKurses(offers, u"3.dat"_s, {{9, u"Ex"_s, u"http://ex.example"_s, 5, 2}});
        });
        QVERIFY(expected.contains(u"строка 60001"_s));
        QVERIFY(MakeArchive(m_temp + u"data.dat"_s, {{"1.dat", Valutas}, {"2.dat", Obmenniks}, {"3.dat", offers}},
                            Password));
        // The streamed reload must throw exactly the same text.
        QCOMPARE(errorOf([&] { reloadFromDisk(places(), QString::fromLatin1(Password), QString()); }), expected);
        // A data error keeps the archive, now moved to the data folder, for the next reload.
        QVERIFY(QFileInfo::exists(m_data + u"data.dat"_s));
        QVERIFY(!QFileInfo::exists(m_temp));
    }

    // An archive whose 3.dat turns out damaged after its first lines were parsed is a failed
    // unpack, also when those lines held a data error: the archive set aside is used, or nothing
    // changes.
    void damagedAfterTheFirstLines_data()
    {
        QTest::addColumn<QByteArray>("firstLine");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("setAside");
        // An empty first line field means 3.dat holds only good offers.
        QTest::newRow("damaged, good lines, set aside") << QByteArray() << Password << true;
        QTest::newRow("damaged, bad first line, set aside") << QByteArray("1;2;1,5;10;9\r\n") << Password << true;
        // An invalid first line and no archive set aside, so the answer must be NoArchive, not a
        // data error.
        QTest::newRow("damaged, bad first line, none set aside") << QByteArray("x\r\n") << Password << false;
        // Not damaged: the password alone makes the archive unusable.
        QTest::newRow("wrong password, set aside") << QByteArray() << QByteArray("wrong-password-wrong-pass") << true;
    }
    void damagedAfterTheFirstLines()
    {
        QFETCH(QByteArray, firstLine);
        QFETCH(QByteArray, password);
        QFETCH(bool, setAside);
        const QString fresh = m_temp + u"data.dat"_s;
        QVERIFY(MakeArchive(fresh, {{"1.dat", Valutas}, {"2.dat", Obmenniks}, {"3.dat", firstLine + manyOffers(60000)}},
                            password));
        if (password == Password) {
            // A byte three quarters into the file lies inside 3.dat's packed data.
            QFile f(fresh);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            // More than 100000 bytes means most of the file is 3.dat, the last and largest member.
            QVERIFY(bytes.size() > 100000);
            // Flips bits of one byte so the packed data no longer decodes.
            bytes[bytes.size() * 3 / 4] = char(bytes[bytes.size() * 3 / 4] ^ 0x5A);
            QVERIFY(f.seek(0) && f.write(bytes) == bytes.size());
        }
        if (setAside)
            QVERIFY(MakeArchive(m_data + u"data.dat"_s, goodMembers(), Password));
        ReloadFromDiskResult r;
        // No row may throw, not even one whose first line is bad, because the failed unpack
        // outweighs the data error.
        const QString error = errorOf([&] { r = reloadFromDisk(places(), QString::fromLatin1(Password), QString()); });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(r.outcome, setAside ? ReloadFromDiskResult::Loaded : ReloadFromDiskResult::NoArchive);
        QCOMPARE(r.db.Kurses.size(), setAside ? 2 : 0);
        QVERIFY(!QFileInfo::exists(m_temp));
        // In every row the data folder ends with no data.dat, whether the archive set aside was
        // loaded or there was none.
        QVERIFY(!QFileInfo::exists(m_data + u"data.dat"_s));
    }

    // A stop asked while a large 3.dat streams ends the reload soon with LoadStopped and no
    // working folder.
    void stopMidStream()
    {
        // Three million lines of 18 bytes, about 54 MB unpacked, so the reload is still running
        // when the stop comes.
        QVERIFY(MakeArchive(m_temp + u"data.dat"_s,
                            {{"1.dat", Valutas},
                             {"2.dat", Obmenniks},
                             {"3.dat", QByteArray("1;2;0.011;1000;9\r\n").repeated(3'000'000)}},
                            Password));
        StopFlag stop{false};
        bool stopped = false;
        std::thread reload([&] {
            try {
                // Any other exception escaping this thread would end the test program.
                reloadFromDisk(places(), QString::fromLatin1(Password), QString(), &stop);
            } catch (const LoadStopped &) {
                stopped = true;
            }
        });
        // Set right after the thread starts, so the stop may come before or during the unpack.
        // Either way the reload must end with LoadStopped.
        stop = true;
        reload.join();
        // join orders the thread's write of stopped before this read.
        QVERIFY(stopped);
        QVERIFY(!QFileInfo::exists(m_temp));
    }

    // The index built while the offers stream in is the one reindex builds from the whole array,
    // with currency ids close together (a flat table) and far apart (a hash).
    void streamedIndexIsTheWholeOne_data()
    {
        QTest::addColumn<int>("idStep");
        // Ids from 0 to 22.
        QTest::newRow("close ids") << 1;
        // The same pattern with ids up to 2200000.
        QTest::newRow("far ids") << 100000;
    }
    void streamedIndexIsTheWholeOne()
    {
        QFETCH(int, idStep);
        QByteArray offers;
        for (int i = 0; i < 50000; ++i) {
            // For i = 5, from is 35 % 23 = 12 and to is 55 % 19 = 17. Lines end with "\n" alone.
            const int from = (i * 7 % 23) * idStep, to = (i * 11 % 19) * idStep;
            // Every 13th offer names the unknown exchanger 404; the others alternate between 9 and
            // 10.
            offers += QByteArray::number(from) + ";" + QByteArray::number(to) + ";" + QByteArray::number(i % 97 + 1) +
                ";" + QByteArray::number(i) + ";" +
                (i % 13 == 0 ? "404"
                     : i % 2 ? "9"
                             : "10") +
                "\n";
        }
        // Adds exchanger 10, so that both 9 and 10 exist.
        const QByteArray obmenniks = Obmenniks + "10;Ex10;http://ex10.example;a;b;c;d;e;f;g;h;5;1\r\n";
        const QList<ZipMember> members{{"1.dat", Valutas}, {"2.dat", obmenniks}, {"3.dat", offers}};
        QVERIFY(MakeArchive(m_temp + u"data.dat"_s, members, Password));
        const ReloadFromDiskResult r = reloadFromDisk(places(), QString::fromLatin1(Password), QString());
        QCOMPARE(r.outcome, ReloadFromDiskResult::Loaded);
        // The same three members as plain files, for LoadDatabase to read whole.
        QTemporaryDir files;
        for (const ZipMember &m : members)
            QVERIFY(WriteFile(files.filePath(QString::fromLatin1(m.name)), m.data));
        const RatesDb whole = LoadDatabase(files.path(), QString());
        QCOMPARE(r.db.Kurses.size(), whole.Kurses.size());
        QCOMPARE(r.db.skippedOffers, whole.skippedOffers);
        for (int i = 0; i < whole.Kurses.size(); ++i)
            QCOMPARE(r.db.exchangerOfOffer(i), whole.exchangerOfOffer(i));
        // -1 to 23 and -1 to 19 cover every id in use, plus one unused id at each end.
        for (int from = -1; from < 24; ++from) {
            for (int to = -1; to < 20; ++to) {
                const auto a = r.db.offersOfPair(from * idStep, to * idStep);
                const auto b = whole.offersOfPair(from * idStep, to * idStep);
                QVERIFY(std::equal(a.begin(), a.end(), b.begin(), b.end()));
                const auto ra = r.db.ratesOfPair(from * idStep, to * idStep);
                const auto rb = whole.ratesOfPair(from * idStep, to * idStep);
                QVERIFY(
                    std::equal(ra.begin(), ra.end(), rb.begin(), rb.end(), [](const PairOffer &x, const PairOffer &y) {
                        return x.rate == y.rate && x.reserve == y.reserve && x.exchanger == y.exchanger;
                    }));
            }
        }
        // Ex10 is the second of the two exchangers loaded.
        QCOMPARE(r.db.IndexOfObmennikByName(u"Ex10"_s), 1);
        QCOMPARE(r.db.ValutaNameById(1), u"WebMoney WMZ"_s);
    }

    // A data error keeps the archive set aside for the next reload, but not the working folder.
    void dataErrorKeepsOnlyTheArchiveSetAside()
    {
        // A single offer with a comma in its third field and no line end.
        QVERIFY(MakeArchive(m_temp + u"data.dat"_s,
                            {{"1.dat", Valutas}, {"2.dat", Obmenniks}, {"3.dat", "1;2;1,5;10;9"}}, Password));
        QString message;
        try {
            reloadFromDisk(places(), QString::fromLatin1(Password), QString());
        } catch (const PultaroError &e) {
            message = e.text();
        }
        // The message has to name the file, the line and the field.
        QVERIFY2(message.contains(u"3.dat"_s) && message.contains(u"строка 1"_s) && message.contains(u"поле 3"_s),
                 qPrintable(message));
        QVERIFY(QFileInfo::exists(m_data + u"data.dat"_s));
        QVERIFY(!QFileInfo::exists(m_temp));
    }

    // Only an archive that loaded replaces the kept one, which keeps its time (it dates its
    // database) and leaves no temporary file beside it.
    void keptArchiveFollowsGoodReloads_data()
    {
        QTest::addColumn<QByteArray>("kurses"); // empty: the download is no archive at all
        QTest::addColumn<bool>("replaced");
        QTest::newRow("good") << QByteArray("1;2;1.5;10;9\r\n") << true;
        QTest::newRow("data error") << QByteArray("1;2;1,5;10;9\r\n") << false;
        QTest::newRow("no archive") << QByteArray() << false;
    }
    // Each row runs with an older placeholder already in the kept place, so the check can tell
    // whether it was replaced.
    void keptArchiveFollowsGoodReloads()
    {
        QFETCH(QByteArray, kurses);
        QFETCH(bool, replaced);
        ReloadPlaces kept = places();
        // A folder of its own for the kept archive, so the listing below can see every file
        // written beside it.
        kept.keptArchive = m_root.filePath(u"kept/kept.dat"_s);
        const QByteArray before = "an archive kept before";
        QVERIFY(WriteFile(kept.keptArchive, before));
        // The download's file time, expected later on the kept archive and in the status line.
        const QDateTime fileTime(QDate(2024, 12, 15), QTime(10, 20, 30));
        if (kurses.isEmpty())
            QVERIFY(WriteFile(m_temp + u"data.dat"_s, "partial download"));
        else
            QVERIFY(MakeArchive(m_temp + u"data.dat"_s, {{"1.dat", Valutas}, {"2.dat", Obmenniks}, {"3.dat", kurses}},
                                Password));
        setMTime(m_temp + u"data.dat"_s, fileTime);
        const QByteArray download = ReadFile(m_temp + u"data.dat"_s);
        const QString error = errorOf([&] { reloadFromDisk(kept, QString::fromLatin1(Password), QString()); });
        // Only the data error throws; the good and no-archive rows return normally.
        QCOMPARE(error.isEmpty(), replaced || kurses.isEmpty());
        QCOMPARE(ReadFile(kept.keptArchive), replaced ? download : before);
        // Hidden files are listed too, so a temporary file left beside the kept one would show
        // here.
        QCOMPARE(QDir(m_root.filePath(u"kept"_s)).entryList(QDir::Files | QDir::Hidden), QStringList{u"kept.dat"_s});
        if (!replaced)
            return;
        // The kept archive carries the download's time, not the time it was copied.
        QCOMPARE(QFileInfo(kept.keptArchive).lastModified(), fileTime);
        // A later run loads it as it is and says its rates are old.
        const ReloadFromDiskResult r = loadKeptArchive(kept, QString::fromLatin1(Password));
        QCOMPARE(r.outcome, ReloadFromDiskResult::Loaded);
        QVERIFY(r.kept);
        QCOMPARE(r.date, databaseDate(fileTime));
        // The status line gives the kept archive's date and says the rates were not updated.
        QCOMPARE(r.status0, u"Курсы от 15.12.2024 10:20:30, не обновлены"_s);
        QCOMPARE(r.db.Kurses.size(), 1);
        // Loading the kept archive leaves it unchanged in place.
        QCOMPARE(ReadFile(kept.keptArchive), download);
    }
};

QTEST_GUILESS_MAIN(TstRefresh)
#include "tst_refresh.moc"
