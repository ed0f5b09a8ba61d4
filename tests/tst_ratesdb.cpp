#include "ratesdb/blockring.h"
#include "ratesdb/ratesdb.h"
#include "ratesdb/valutaids.h"
#include "testfiles.h"
#include "util/codec.h"
#include "util/errors.h"
#include "util/textutil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <bit>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

#if defined(__SANITIZE_ADDRESS__)
#define PULTARO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PULTARO_ASAN 1
#endif
#endif

static QVector<TRecObmenniks> exchangers(std::initializer_list<std::pair<int, int>> idAndKind)
{
    QVector<TRecObmenniks> out;
    for (auto [id, kind] : idAndKind) {
        TRecObmenniks o;
        o.id = id;
        o.name = QStringLiteral("E%1").arg(id);
        o.rate_kind = kind;
        out << o;
    }
    return out;
}

static QByteArray obmLine(const QByteArray &bl, const QByteArray &kind = "1")
{
    return "9;Обмен;http://x.example;a;b;c;d;e;f;g;h;" + bl + ";" + kind;
}

// What reading a 3.dat gave: its records and the offers it dropped, or its error.
struct Offers {
    QVector<TRecKurses> records;
    int skipped = -1;
    QString error;
};

// read(&skipped) gives the records or raises the file's error.
template <typename Read>
static Offers readOffers(Read &&read)
{
    Offers out;
    try {
        out.records = read(&out.skipped);
    } catch (const PultaroError &e) {
        out.error = e.text();
    }
    return out;
}

// How got differs from expected (the error, else the dropped count, the count or the first record
// that differs); empty when alike.
static QString difference(const Offers &expected, const Offers &got)
{
    if (got.error != expected.error)
        return u"error "_s + got.error;
    if (!got.error.isEmpty())
        return QString();
    if (got.skipped != expected.skipped)
        return u"dropped %1"_s.arg(got.skipped);
    if (got.records.size() != expected.records.size())
        return u"%1 records"_s.arg(got.records.size());
    for (qsizetype i = 0; i < got.records.size(); ++i) {
        const TRecKurses &a = expected.records[i];
        const TRecKurses &b = got.records[i];
        if (a.from_id != b.from_id || a.to_id != b.to_id || a.rate != b.rate || a.reserve != b.reserve ||
            a.obmennik_id != b.obmennik_id)
            return u"offer %1"_s.arg(i);
    }
    return QString();
}

// The error that parsing `content` as data file number `file` raises; empty when it parses.
static QString parseError(int file, const QByteArray &content)
{
    const QString name = QStringLiteral("%1.dat").arg(file);
    try {
        if (file == 1)
            parseValutas(content, name);
        else if (file == 2)
            parseObmenniks(content, name);
        else
            parseKurses(content, name, exchangers({{9, 1}}));
    } catch (const PultaroError &e) {
        return e.text();
    }
    return {};
}

// A figure of this process from /proc/self/status, in KiB; -1 when it cannot be read.
static qint64 procStatusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression re(QLatin1String(field) + QStringLiteral(":\\s+(\\d+) kB"));
    const auto m = re.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

class TstRatesDb : public QObject {
    Q_OBJECT
private slots:
    void valutasLine()
    {
        const auto v = parseValutas(toCp1251(u"7;ABC;Currency ABC\r\n8;RUB;Сбербанк RUB;extra"_s), u"1.dat"_s);
        QCOMPARE(v.size(), 2);
        QCOMPARE(v[0].id, 7);
        QCOMPARE(v[0].code, QStringLiteral("ABC"));
        QCOMPARE(v[0].name, QStringLiteral("Currency ABC"));
        QCOMPARE(v[1].name, QStringLiteral("Сбербанк RUB"));
    }

    void lineEndsAndBlankLines()
    {
        const auto v = parseValutas("1;A;a\r2;B;b\n\n3;C;c\r\n\r\n  \n4;D;d", u"1.dat"_s);
        QCOMPARE(v.size(), 4);
        QCOMPARE(v[3].id, 4);
        QVERIFY(parseValutas("", u"1.dat"_s).isEmpty());
    }

    void businessLevel_data()
    {
        QTest::addColumn<QByteArray>("column");
        QTest::addColumn<int>("bl");
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("dash") << QByteArray("-") << -1;
        QTest::newRow("negative") << QByteArray("-3") << -1;
        QTest::newRow("dash inside text") << QByteArray("n-a") << -1;
        QTest::newRow("zero") << QByteArray("0") << 0;
        QTest::newRow("twelve") << QByteArray("12") << 12;
    }
    void businessLevel()
    {
        QFETCH(QByteArray, column);
        QFETCH(int, bl);
        const auto o = parseObmenniks(toCp1251(QString::fromUtf8(obmLine(column))), u"2.dat"_s);
        QCOMPARE(o.size(), 1);
        QCOMPARE(o[0].bl, bl);
        QCOMPARE(o[0].name, QStringLiteral("Обмен"));
        QCOMPARE(o[0].url, QStringLiteral("http://x.example"));
    }

    void rateNormalisation()
    {
        // The user's separator plays no part, and the parse leaves it as it was.
        setDecimalSeparator(u',');
        const auto restore = qScopeGuard([] { setDecimalSeparator(u'.'); });
        const auto ex = exchangers({{9, 1}, {10, 2}});
        const auto k = parseKurses("1;2;4;100;9\n1;2;4;100;10\n1;2;0;5;9\n1;2;0;5;10", u"3.dat"_s, ex);
        QCOMPARE(k.size(), 4);
        QCOMPARE(k[0].rate, 0.25);
        QCOMPARE(k[0].reserve, 100.0);
        QCOMPARE(k[0].from_id, 1);
        QCOMPARE(k[0].to_id, 2);
        QCOMPARE(k[0].obmennik_id, 9);
        QCOMPARE(k[1].rate, 4.0);
        QCOMPARE(k[2].rate, 0.0);
        QCOMPARE(k[3].rate, 0.0);
        QCOMPARE(decimalSeparator(), QChar(u','));
    }

    // Large files are read in two halves at once: the records, their order and the line
    // numbers of errors must not show it, whatever the line ends.
    void largeFilesReadLikeSmallOnes_data()
    {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR") << QByteArray("\r");
    }
    // The second half's offers are written right behind the first's: a first half with no
    // blank line and no dropped offer leaves no gap, one with them leaves one to close.
    void largeFileHalvesMeet_data()
    {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<bool>("dropOne"); // the offer of line 8 has no exchanger
        QTest::newRow("LF, no gap") << QByteArray("\n") << false;
        QTest::newRow("CR LF, no gap") << QByteArray("\r\n") << false;
        QTest::newRow("LF, one dropped offer") << QByteArray("\n") << true;
    }
    void largeFileHalvesMeet()
    {
        QFETCH(QByteArray, lineEnd);
        QFETCH(bool, dropOne);
        const auto ex = exchangers({{9, 1}});
        const int lines = 100000;
        QByteArray data;
        for (int i = 0; i < lines; ++i)
            data += QByteArray::number(i) + ";2;0.5;100;" + (dropOne && i == 7 ? "8" : "9") + lineEnd;
        QVERIFY(data.size() > (1 << 20));
        int skipped = 0;
        const auto k = parseKurses(data, u"3.dat"_s, ex, &skipped);
        QCOMPARE(skipped, dropOne ? 1 : 0);
        QCOMPARE(k.size(), lines - skipped);
        for (int i = 0, at = 0; i < lines; ++i) {
            if (dropOne && i == 7)
                continue;
            QCOMPARE(k[at].from_id, i);
            QCOMPARE(k[at++].rate, 2.0);
        }
    }

    void largeFilesReadLikeSmallOnes()
    {
        QFETCH(QByteArray, lineEnd);
        const auto ex = exchangers({{9, 1}, {10, 2}});
        QByteArray data;
        const int lines = 120000;
        for (int i = 0; i < lines; ++i) {
            // Every shape the fast readers take or leave: long fractions, long integers, exponents, extras.
            switch (i % 5) {
            case 0:
                data += QByteArray::number(i) + ";2;0.0000057934;4539.64;9";
                break;
            case 1:
                data += "-3;" + QByteArray::number(i) + ";131.52;327009236.96;10;x;y";
                break;
            case 2:
                data += "1;2;1e2;12345678901234567.5;10";
                break;
            case 3:
                data += "1;2;4;100;77";
                break; // no such exchanger
            default:
                data += "1;2;" + QByteArray::number(i) + ".25;0;9";
                break;
            }
            data += lineEnd;
            if (i % 1000 == 999)
                data += lineEnd; // a blank line now and then
        }
        QVERIFY(data.size() > (1 << 20));
        int skipped = 0;
        const auto k = parseKurses(data, u"3.dat"_s, ex, &skipped);
        QCOMPARE(skipped, lines / 5);
        QCOMPARE(k.size(), lines - lines / 5);
        int at = 0;
        for (int i = 0; i < lines; ++i) {
            if (i % 5 == 3)
                continue;
            const TRecKurses &r = k[at++];
            switch (i % 5) {
            case 0:
                QCOMPARE(r.from_id, i);
                QCOMPARE(r.rate, 1 / 0.0000057934);
                QCOMPARE(r.reserve, 4539.64);
                break;
            case 1:
                QCOMPARE(r.from_id, -3);
                QCOMPARE(r.to_id, i);
                QCOMPARE(r.rate, 131.52);
                QCOMPARE(r.reserve, 327009236.96);
                break;
            case 2:
                QCOMPARE(r.rate, 100.0);
                QCOMPARE(r.reserve, 12345678901234567.5);
                break;
            default:
                QCOMPARE(r.rate, 1 / (i + 0.25));
                QCOMPARE(r.obmennik_id, 9);
            }
        }

        // An error late in the file names its own line.
        const int badLine = lines - 10; // physical line, counting the blank ones
        QList<QByteArray> split = data.split(lineEnd == "\r\n" ? '\n' : lineEnd[0]);
        split[badLine - 1] = "1;2;1,5;100;9" + QByteArray(lineEnd == "\r\n" ? "\r" : "");
        QString message;
        try {
            parseKurses(split.join(lineEnd == "\r\n" ? '\n' : lineEnd[0]), u"3.dat"_s, ex);
        } catch (const PultaroError &e) {
            message = e.text();
        }
        QVERIFY2(message.contains(QStringLiteral("строка %1:").arg(badLine)), qPrintable(message));
    }

    // Decimals of every shape read exactly as the C library reads them, bit for bit: the fast
    // readers take the shapes where that is sure and leave the others to the general one.
    void decimalsMatchTheCLibrary()
    {
        std::mt19937_64 rng(20261217);
        const auto pick = [&rng](int lo, int hi) { return int(std::uniform_int_distribution<int>(lo, hi)(rng)); };
        const auto digits = [&](int n) {
            QByteArray d;
            for (int i = 0; i < n; ++i)
                d += char('0' + pick(0, 9));
            return d;
        };
        QByteArrayList texts;
        for (int i = 0; i < 200000; ++i) {
            QByteArray t;
            if (pick(0, 9) == 0)
                t += '-';
            const int whole = pick(0, 4) == 0 ? pick(0, 19) : pick(1, 8);
            const int fraction = pick(0, 3) == 0 ? pick(0, 24) : pick(0, 8);
            t += pick(0, 4) == 0 ? QByteArray("0") : digits(whole);
            if (fraction > 0 || pick(0, 9) == 0)
                t += '.' + QByteArray(pick(0, 2) == 0 ? pick(0, 9) : 0, '0') + digits(fraction);
            if (t == "-" || t == "" || t == "." || t == "-.")
                t += '1';
            if (pick(0, 3) == 0)
                t += (pick(0, 1) ? "E" : "e") +
                    QByteArray(pick(0, 2) == 0  ? "-"
                                   : pick(0, 1) ? "+"
                                                : "") +
                    QByteArray::number(pick(0, 1) ? pick(0, 30) : pick(0, 250)); // no overflow, no subnormals
            texts << t;
        }
        QByteArray data;
        for (int i = 0; i < texts.size(); ++i)
            data += "1;2;" + texts[i] + ';' + texts[texts.size() - 1 - i] + ";10\n";
        const auto k = parseKurses(data, u"3.dat"_s, exchangers({{10, 2}}));
        QCOMPARE(k.size(), texts.size());
        const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        QVERIFY(c != locale_t(nullptr));
        const auto freeLocale = qScopeGuard([c] { freelocale(c); });
        for (int i = 0; i < texts.size(); ++i) {
            const double rate = strtod_l(texts[i].constData(), nullptr, c);
            const double reserve = strtod_l(texts[texts.size() - 1 - i].constData(), nullptr, c);
            QVERIFY2(std::bit_cast<quint64>(k[i].rate) == std::bit_cast<quint64>(rate), texts[i].constData());
            QVERIFY2(std::bit_cast<quint64>(k[i].reserve) == std::bit_cast<quint64>(reserve),
                     texts[texts.size() - 1 - i].constData());
        }
    }

    // Blank lines hold no offers and must cost no memory: the peak resident size while 64 MiB of
    // line feeds around one offer are parsed grows by less than the file itself.
    void blankLinesCostNoMemory()
    {
        QByteArray data(64 << 20, '\n');
        data += "1;2;4;100;9\n";
        data += QByteArray(1 << 20, '\n');
        {
            QFile clear(QStringLiteral("/proc/self/clear_refs"));
            if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
                QSKIP("the peak resident size cannot be reset here");
        }
        const qint64 before = procStatusKb("VmHWM");
        QVERIFY(before > 0);
        const auto k = parseKurses(data, u"3.dat"_s, exchangers({{9, 1}}));
        const qint64 grownKb = procStatusKb("VmHWM") - before;
        QCOMPARE(k.size(), 1);
        QCOMPARE(k[0].rate, 0.25);
        // Less than the file itself (the old room for a record per line took 32 times as much);
        // the address sanitizer's shadow of the untouched room takes a few megabytes.
        QVERIFY2(grownKb < data.size() / 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(grownKb)));
    }

    // Memory running out while offers are read is the usual data error, not the end of the
    // program: the address space is limited to a little more than the process has.
    void outOfMemoryIsADataError()
    {
#ifdef PULTARO_ASAN
        QSKIP("the address sanitizer needs an unlimited address space");
#endif
        QByteArray data;
        for (int i = 0; i < 4'000'000; ++i)
            data += "1;2;4;100;9\n"; // records of 4 million offers take 128 MB
        const qint64 vmKb = procStatusKb("VmSize");
        QVERIFY(vmKb > 0);
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_AS, &saved), 0);
        rlimit tight = saved;
        tight.rlim_cur = rlim_t(vmKb + 64 * 1024) * 1024;
        QCOMPARE(setrlimit(RLIMIT_AS, &tight), 0);
        auto restore = qScopeGuard([&saved] { setrlimit(RLIMIT_AS, &saved); });
        QString message;
        try {
            parseKurses(data, u"3.dat"_s, exchangers({{9, 1}}));
        } catch (const PultaroError &e) {
            message = e.text();
        }
        restore.dismiss();
        setrlimit(RLIMIT_AS, &saved);
        QVERIFY2(message.startsWith(QStringLiteral("Ошибка в файле 3.dat")) &&
                     message.contains(QStringLiteral("недостаточно памяти")),
                 qPrintable(message));
    }

    void offerWithoutExchangerIsDropped()
    {
        int skipped = -1;
        const auto k = parseKurses("1;2;4;100;9\n1;2;4;100;77\n", u"3.dat"_s, exchangers({{9, 2}}), &skipped);
        QCOMPARE(k.size(), 1);
        QCOMPARE(k[0].obmennik_id, 9);
        QCOMPARE(skipped, 1);
    }

    // Offers read as their bytes arrive, cut anywhere (inside a number, between the CR and the
    // LF of a line end, just after a line end), give the records, the dropped count and the
    // error of the whole file read at once.
    void streamCutAnywhere_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("CR LF") << QByteArray("1;2;4;100;9\r\n2;1;0.0000057934;4539.64;10;x\r\n\r\n  \r\n"
                                             "3;4;1e2;7;77\r\n-5;6;131.52;327009236.96;9");
        QTest::newRow("LF, ends with one") << QByteArray("1;2;4;100;9\n\n3;4;12345678901234567.5;0;10\n7;8;0;1;9\n");
        QTest::newRow("CR, and a CR LF") << QByteArray("1;2;4;100;9\r\r3;4;2.5;1;10\r\n5;6;8;2;9\r");
        QTest::newRow("bad last line") << QByteArray("1;2;4;100;9\r\n\r\n3;4;2.5;1;10\r\n5;6;1,5;2;9");
        QTest::newRow("bad line, more after") << QByteArray("1;2;4;100;9\n3;4;2.5;;10\n5;6;8;2;9\n");
        QTest::newRow("short last line") << QByteArray("1;2;4;100;9\r\n5;6;8;2");
    }
    void streamCutAnywhere()
    {
        QFETCH(QByteArray, data);
        const auto ex = exchangers({{9, 1}, {10, 2}});
        const auto read = [&ex](const QList<QByteArrayView> &blocks) {
            return readOffers([&](int *skipped) {
                KursStream stream(u"3.dat"_s, ex, 5);
                for (QByteArrayView b : blocks)
                    stream.feed(b.data(), b.size());
                return stream.finish(skipped);
            });
        };
        const Offers whole = readOffers([&](int *skipped) { return parseKurses(data, u"3.dat"_s, ex, skipped); });
        const auto same = [&](const Offers &k, const QString &how) {
            const QString differs = difference(whole, k);
            QVERIFY2(differs.isEmpty(), qPrintable(how + u": "_s + differs));
        };
        const QByteArrayView bytes(data);
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut)
            same(read({bytes.first(cut), bytes.sliced(cut)}), u"cut at %1"_s.arg(cut));
        QList<QByteArrayView> bytewise;
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytewise << bytes.sliced(i, 1);
        same(read(bytewise), u"byte by byte"_s);
    }

    // A file read from disk goes through the block stream on two threads, one of them reading
    // every other block ahead: whatever block a fault, a dropped offer, a lone CR or a line longer
    // than a block falls in, the records, the dropped count and the error are those of one pass.
    void loadedFileAsOnePass_data()
    {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<qint64>("faultAt");    // the byte whose line is made bad; -1 for none
        QTest::addColumn<qint64>("longLineAt"); // likewise, a line longer than a block
        constexpr qint64 Block = BlockRing::BlockSize;
        QTest::newRow("LF") << QByteArray("\n") << qint64(-1) << qint64(-1);
        QTest::newRow("CR LF") << QByteArray("\r\n") << qint64(-1) << qint64(-1);
        QTest::newRow("lone CR") << QByteArray("\r") << qint64(-1) << qint64(-1);
        QTest::newRow("long line in a block read ahead") << QByteArray("\r\n") << qint64(-1) << Block * 3 / 2;
        QTest::newRow("fault in the first block") << QByteArray("\n") << qint64(100) << qint64(-1);
        QTest::newRow("fault in a block read ahead") << QByteArray("\r") << Block * 3 / 2 << qint64(-1);
        QTest::newRow("fault in a block of the stream") << QByteArray("\r\n") << Block * 5 / 2 << qint64(-1);
        QTest::newRow("fault after a long line") << QByteArray("\n") << Block * 9 / 2 << Block * 3 / 2;
        QTest::newRow("fault in the last line") << QByteArray("\n") << std::numeric_limits<qint64>::max() << qint64(-1);
    }
    void loadedFileAsOnePass()
    {
        QFETCH(QByteArray, lineEnd);
        QFETCH(qint64, faultAt);
        QFETCH(qint64, longLineAt);
        const auto ex = exchangers({{9, 1}, {10, 2}});
        QByteArray data;
        bool faulted = false;
        bool longLine = false;
        for (int i = 0;; ++i) {
            if (data.size() >= 6 * BlockRing::BlockSize) {
                if (faultAt == std::numeric_limits<qint64>::max()) {
                    data += "3;4;2.5;;10"; // without a line end
                    faulted = true;
                }
                break;
            }
            if (!faulted && faultAt >= 0 && data.size() >= faultAt) {
                data += "3;4;2.5;;10" + lineEnd; // no reserve
                faulted = true;
            } else if (!longLine && longLineAt >= 0 && data.size() >= longLineAt) {
                data += "5;6;8;2;9;" + QByteArray(BlockRing::BlockSize + 1000, 'x') + lineEnd;
                longLine = true;
            }
            // Exchanger 77 is not in 2.dat: its offers are dropped; every seventh line is blank.
            const int exchanger = i % 5 == 0 ? 77 : 9 + i % 2;
            if (i % 7 != 0)
                data += QByteArray::number(i % 13) + ';' + QByteArray::number(i % 11 + 20) + ';' +
                    QByteArray::number(i % 97 + 1) + ".25;" + QByteArray::number(i * 3) + ';' +
                    QByteArray::number(exchanger);
            data += lineEnd;
        }
        QVERIFY(faultAt < 0 || faulted);
        QVERIFY(longLineAt < 0 || longLine);

        const Offers whole = readOffers([&](int *skipped) { return parseKurses(data, u"3.dat"_s, ex, skipped); });
        QCOMPARE(whole.error.isEmpty(), faultAt < 0);
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath(u"3.dat"_s), data));
        const QString differs = difference(
            whole, readOffers([&](int *skipped) { return LoadKurses(dir.filePath(u"3.dat"_s), ex, skipped); }));
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }

    // Each bad line names the file, the line and the field.
    void badLines_data()
    {
        QTest::addColumn<int>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("messageParts");
        QTest::newRow("comma rate") << 3 << QByteArray("1;2;4;100;9\n\n1;2;1,5;100;9")
                                    << QStringList{u"3.dat"_s, u"строка 3"_s, u"поле 3"_s, u"rate"_s, u"1,5"_s};
        QTest::newRow("bad reserve") << 3 << QByteArray("1;2;4;x;9")
                                     << QStringList{u"строка 1"_s, u"поле 4"_s, u"reserve"_s};
        QTest::newRow("short offer") << 3 << QByteArray("1;2;4;100;") << QStringList{u"3.dat"_s, u"строка 1"_s, u"5"_s};
        QTest::newRow("empty id") << 1 << QByteArray("1;A;a\n;B;b")
                                  << QStringList{u"1.dat"_s, u"строка 2"_s, u"поле 1"_s};
        QTest::newRow("short currency") << 1 << QByteArray("7;ABC;") << QStringList{u"1.dat"_s, u"строка 1"_s};
        QTest::newRow("bl text") << 2 << obmLine("x") << QStringList{u"2.dat"_s, u"строка 1"_s, u"поле 12"_s, u"bl"_s};
        QTest::newRow("short exchanger") << 2 << QByteArray("9;n;u;1;2")
                                         << QStringList{u"2.dat"_s, u"строка 1"_s, u"13"_s};
    }
    void badLines()
    {
        QFETCH(int, file);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, messageParts);
        const QString message = parseError(file, content);
        for (const QString &part : messageParts)
            QVERIFY2(message.contains(part), qPrintable(message));
    }

    // A megabyte field is named by its start only: the message stays short enough to show.
    void hugeBadFieldQuotedByItsStart_data()
    {
        QTest::addColumn<int>("file");
        QTest::addColumn<QByteArray>("content");
        const QByteArray huge = "Q" + QByteArray(1 << 20, 'z');
        QTest::newRow("1.dat id") << 1 << QByteArray(huge + ";A;a");
        QTest::newRow("2.dat bl") << 2 << obmLine(huge);
        QTest::newRow("3.dat rate") << 3 << QByteArray("1;2;" + huge + ";100;9");
    }
    void hugeBadFieldQuotedByItsStart()
    {
        QFETCH(int, file);
        QFETCH(QByteArray, content);
        const QString message = parseError(file, content);
        const QString quoted = QStringLiteral("'Q") + QString(MaxQuotedChars - 1, u'z') + QStringLiteral("…'");
        QVERIFY2(message.contains(quoted), qPrintable(message.left(300)));
        QVERIFY2(message.size() < 200, qPrintable(message.left(300)));
    }

    // Text fields longer than any real one are refused like any other bad field.
    void textFieldBounds_data()
    {
        QTest::addColumn<int>("file");
        QTest::addColumn<int>("column"); // counted from 0
        QTest::addColumn<QString>("field");
        QTest::addColumn<qsizetype>("bound");
        QTest::addColumn<int>("overBy");
        const struct {
            int file, column;
            const char *field;
            qsizetype bound;
        } fields[] = {{1, 1, "code", MaxNameBytes},
                      {1, 2, "name", MaxNameBytes},
                      {2, 1, "name", MaxNameBytes},
                      {2, 2, "url", MaxUrlBytes}};
        for (const auto &f : fields)
            for (int overBy : {-1, 0, 1})
                QTest::addRow("%d.dat %s %s", f.file, f.field,
                              overBy < 0        ? "under"
                                  : overBy == 0 ? "at"
                                                : "over")
                    << f.file << f.column << QString::fromLatin1(f.field) << f.bound << overBy;
    }
    void textFieldBounds()
    {
        QFETCH(int, file);
        QFETCH(int, column);
        QFETCH(QString, field);
        QFETCH(qsizetype, bound);
        QFETCH(int, overBy);
        // Cyrillic in code page 1251: one byte a character, two in UTF-8; the bound counts bytes.
        const QByteArray text = QByteArray(bound + overBy - 1, '\xC6') + 'x';
        QByteArrayList line = file == 1 ? QByteArrayList{"7", "ABC", "Currency"} : obmLine("5").split(';');
        line[column] = text;
        // A bad line before this one would be reported instead: the bound is checked in line order.
        const QByteArray content = (file == 1 ? QByteArray("1;A;a\n") : obmLine("1") + "\n") + line.join(';');
        const QString message = parseError(file, content);
        if (overBy <= 0) {
            QVERIFY2(message.isEmpty(), qPrintable(message));
            const QString parsed = file == 1
                ? (column == 1 ? parseValutas(content, u"1.dat"_s)[1].code : parseValutas(content, u"1.dat"_s)[1].name)
                : (column == 1 ? parseObmenniks(content, u"2.dat"_s)[1].name
                               : parseObmenniks(content, u"2.dat"_s)[1].url);
            QCOMPARE(parsed, QString(bound + overBy - 1, u'Ж') + u'x');
        } else {
            for (const QString &part :
                 {QStringLiteral("%1.dat").arg(file), u"строка 2"_s,
                  QStringLiteral("поле %1 (%2)").arg(column + 1).arg(field), QStringLiteral("не больше %1").arg(bound)})
                QVERIFY2(message.contains(part), qPrintable(message));
            QVERIFY2(message.size() < 200, qPrintable(message));
        }
    }

    // Record counts far above real data are refused while the file is read, with the line of
    // the first record over the bound. The offers ahead of them include a blank line and one
    // without its exchanger, neither of which counts.
    void recordCountBounds_data()
    {
        QTest::addColumn<int>("file");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<qsizetype>("bound");
        const struct {
            int file;
            qsizetype bound;
        } files[] = {{1, MaxValutas}, {2, MaxObmenniks}, {3, MaxKurses}};
        for (const auto &f : files)
            for (int overBy : {-1, 0, 1})
                QTest::addRow("%d.dat %s", f.file,
                              overBy < 0        ? "under"
                                  : overBy == 0 ? "at"
                                                : "over")
                    << f.file << f.bound + overBy << f.bound;
    }
    void recordCountBounds()
    {
        QFETCH(int, file);
        QFETCH(qsizetype, count);
        QFETCH(qsizetype, bound);
        const QByteArray record = file == 1 ? QByteArray("1;A;a\n")
            : file == 2                     ? obmLine("5") + "\n"
                                            : QByteArray("1;2;4;100;9\n");
        const QByteArray head = file == 3 ? QByteArray("1;2;4;100;77\n\n") : QByteArray("\n");
        const int headLines = int(head.count('\n'));
        const QByteArray content = head + record.repeated(count);
        const QString message = parseError(file, content);
        if (count <= bound) {
            QVERIFY2(message.isEmpty(), qPrintable(message));
            if (file == 3)
                QCOMPARE(parseKurses(content, u"3.dat"_s, exchangers({{9, 1}})).size(), count);
            return;
        }
        const QString what = file == 1 ? u"валют"_s : file == 2 ? u"обменников"_s : u"курсов"_s;
        for (const QString &part : {QStringLiteral("Ошибка в файле %1.dat").arg(file),
                                    QStringLiteral("строка %1:").arg(headLines + bound + 1),
                                    QStringLiteral("больше %1 %2").arg(bound).arg(what)})
            QVERIFY2(message.contains(part), qPrintable(message));
    }

    // Far too many offers stop the parse near the bound: the records held never grow much past
    // what the bound allows, however many the file has (both halves read at once count together).
    void tooManyOffersStopNearTheBound()
    {
#ifdef PULTARO_ASAN
        QSKIP("the address sanitizer keeps freed memory in quarantine");
#endif
        const QByteArray data = QByteArray("1;2;4;100;9\n").repeated(2 * MaxKurses);
        {
            QFile clear(QStringLiteral("/proc/self/clear_refs"));
            if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
                QSKIP("the peak resident size cannot be reset here");
        }
        const qint64 before = procStatusKb("VmHWM");
        QVERIFY(before > 0);
        const QString message = parseError(3, data);
        const qint64 grownKb = procStatusKb("VmHWM") - before;
        QVERIFY2(message.contains(QStringLiteral("строка %1:").arg(MaxKurses + 1)), qPrintable(message));
        // The bound's records and a quarter more; both halves filled to the bound take twice that.
        const qint64 boundKb = MaxKurses * qint64(sizeof(TRecKurses)) / 1024;
        QVERIFY2(grownKb < boundKb * 5 / 4, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(grownKb)));
    }

    // Files larger than the bound are refused before they are read; the bound is the same for
    // the three files and for the archive's members.
    void fileSizeBound_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("under") << MaxDataFileSize - 1;
        QTest::newRow("at") << MaxDataFileSize;
        QTest::newRow("over") << MaxDataFileSize + 1;
    }
    void fileSizeBound()
    {
        QFETCH(qint64, size);
        QTemporaryDir dir;
        QFile f(dir.filePath(u"3.dat"_s));
        // A file of line feeds but for its first bytes, without writing them: the rest is a hole
        // that reads as zero bytes, so the size is what the test needs at no cost.
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("1;2;4;100;9\n") == 12);
        QVERIFY(f.resize(size));
        f.close();
        QString message;
        try {
            LoadKurses(f.fileName(), exchangers({{9, 1}}));
        } catch (const PultaroError &e) {
            message = e.text();
        }
        const QString tooLarge = QStringLiteral("Ошибка в файле 3.dat: он больше %1 МБ").arg(MaxDataFileSize >> 20);
        if (size > MaxDataFileSize)
            QCOMPARE(message, tooLarge);
        else // read, and the zero bytes of the second line are the fault
            QVERIFY2(message.contains(u"строка 2"_s), qPrintable(message));
    }

    void lookupsTakeTheFirstMatch()
    {
        RatesDb db;
        db.Valutas = parseValutas("5;A;Same\n6;B;Other\n7;C;Same", u"1.dat"_s);
        db.Obmenniks = exchangers({{9, 1}, {9, 2}, {3, 1}});
        db.Obmenniks[2].name = db.Obmenniks[0].name;
        db.reindex();
        QCOMPARE(db.IndexOfValuta(u"Same"_s), 0);
        QCOMPARE(db.IndexOfValuta(u"same"_s), -1);
        QCOMPARE(db.IndexOfValuta(u"Nope"_s), -1);
        QCOMPARE(db.ValutaIdByName(u"Same"_s), 5);
        QCOMPARE(db.ValutaNameById(7), QStringLiteral("Same"));
        QCOMPARE(db.ValutaNameById(8), QString());
        QCOMPARE(db.IndexOfObmennik(9), 0);
        QCOMPARE(db.IndexOfObmennik(3), 2);
        QCOMPARE(db.IndexOfObmennik(4), -1);
        QCOMPARE(db.IndexOfObmennikByName(u"E9"_s), 0);
        QCOMPARE(RatesDb().ValutaIdByName(u"Same"_s), 0);

        // The exchangers list reorders the array in place; lookups follow after a reindex.
        std::swap(db.Obmenniks[0], db.Obmenniks[2]);
        db.reindex();
        QCOMPARE(db.IndexOfObmennik(3), 0);
        QCOMPARE(db.IndexOfObmennik(9), 1);
    }

    // Close currency ids and ids far apart are indexed two ways; both find the same offers.
    void offersOfPairCases_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("c");
        QTest::newRow("close ids") << 3 << 4 << 900;
        QTest::newRow("negative and close") << -7 << 0 << 5;
        QTest::newRow("far apart") << 1 << 2000000 << -2000000000;
    }
    void offersOfPairCases()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, c);
        RatesDb db;
        db.Obmenniks = exchangers({{9, 2}, {8, 2}});
        auto offer = [](int from, int to, int obm) {
            TRecKurses k;
            k.from_id = from;
            k.to_id = to;
            k.obmennik_id = obm;
            return k;
        };
        db.Kurses = {offer(a, b, 9), offer(b, a, 9), offer(a, b, 8), offer(a, c, 8), offer(a, b, 77)};
        db.reindex();
        const auto ab = db.offersOfPair(a, b);
        QCOMPARE(std::vector<int>(ab.begin(), ab.end()), (std::vector<int>{0, 2, 4}));
        QCOMPARE(db.offersOfPair(b, a).size(), size_t(1));
        QCOMPARE(db.offersOfPair(a, c).front(), 3);
        QVERIFY(db.offersOfPair(c, a).empty());
        QVERIFY(db.offersOfPair(a, a).empty());
        QVERIFY(db.offersOfPair(c + 1, a).empty());
        QVERIFY(db.offersOfPair(std::numeric_limits<int>::min(), std::numeric_limits<int>::max()).empty());
        QCOMPARE(db.exchangerOfOffer(2), 1);
        QCOMPARE(db.exchangerOfOffer(4), -1);
        QVERIFY(RatesDb().offersOfPair(a, b).empty());

        // One pair indexed alone (a single table) finds the same offers, rates and exchangers;
        // the pairs left out find nothing rather than stale offers.
        const auto rates = db.ratesOfPair(a, b);
        const std::vector<PairOffer> full(rates.begin(), rates.end());
        db.reindexNames();
        QVERIFY(db.offersOfPair(a, b).empty());
        db.indexPair(a, b);
        const auto alone = db.offersOfPair(a, b);
        QCOMPARE(std::vector<int>(alone.begin(), alone.end()), (std::vector<int>{0, 2, 4}));
        const auto aloneRates = db.ratesOfPair(a, b);
        QCOMPARE(aloneRates.size(), full.size());
        for (size_t i = 0; i < full.size(); ++i)
            QCOMPARE(aloneRates[i].exchanger, full[i].exchanger);
        QCOMPARE(db.exchangerOfOffer(2), 1);
        QCOMPARE(db.exchangerOfOffer(4), -1);
        QVERIFY(db.offersOfPair(b, a).empty());
        QVERIFY(db.offersOfPair(a, c).empty());
        QVERIFY(RatesDb().ratesOfPair(a, b).empty());
    }

    void usedCurrencies()
    {
        RatesDb db;
        db.Valutas = parseValutas("1;A;a\n3;B;b\n5;C;c\n7;D;d", u"1.dat"_s);
        db.SplitUsedValutas(u""_s);
        QCOMPARE(db.UsedValutas.size(), 4);
        QVERIFY(db.NoUsedValutas.isEmpty());
        db.SplitUsedValutas(u"7-3"_s);
        QCOMPARE(db.NoUsedValutas.size(), 2);
        QCOMPARE(db.NoUsedValutas[0].id, 3);
        QCOMPARE(db.NoUsedValutas[1].id, 7);
        QCOMPARE(db.UsedValutas.size(), 2);
        QCOMPARE(db.UsedValutas[0].id, 1);
        QCOMPARE(db.UsedValutas[1].id, 5);
        // A damaged item is skipped, the rest still counts: a bad setting never stops a reload.
        db.SplitUsedValutas(u"3-x"_s);
        QCOMPARE(db.NoUsedValutas.size(), 1);
        QCOMPARE(db.NoUsedValutas[0].id, 3);
    }

    // Stored ids come back as they went in, alone and in one list; negative ids included.
    void valutaIdsRoundTrip_data()
    {
        QTest::addColumn<QVector<int>>("ids");
        constexpr int lo = std::numeric_limits<int>::min();
        constexpr int hi = std::numeric_limits<int>::max();
        for (int id : {5, -1, 0, hi, lo})
            QTest::addRow("%d", id) << QVector<int>{id};
        QTest::newRow("all in one list") << QVector<int>{5, -1, 0, hi, lo};
        QTest::newRow("negatives first and last") << QVector<int>{-1, 8, lo};
    }
    void valutaIdsRoundTrip()
    {
        QFETCH(QVector<int>, ids);
        const QString stored = joinValutaIds(ids);
        QCOMPARE(parseValutaIds(stored), ids);

        // And the split puts exactly those currencies aside, whatever their sign.
        RatesDb db;
        db.Valutas = parseValutas("5;A;a\n-1;B;b\n0;C;c\n2147483647;D;d\n-2147483648;E;e\n8;F;f", u"1.dat"_s);
        db.SplitUsedValutas(stored);
        QVector<int> unused;
        for (const TRecValutas &v : db.NoUsedValutas)
            unused << v.id;
        QCOMPARE(QSet<int>(unused.cbegin(), unused.cend()), QSet<int>(ids.cbegin(), ids.cend()));
        QCOMPARE(db.UsedValutas.size() + db.NoUsedValutas.size(), db.Valutas.size());
    }

    // Texts as a user or an older version may have stored them by hand.
    void valutaIdsFromStoredText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QVector<int>>("ids");
        QTest::newRow("empty") << u""_s << QVector<int>{};
        QTest::newRow("two") << u"3-7"_s << QVector<int>{3, 7};
        QTest::newRow("negative alone") << u"-5"_s << QVector<int>{-5};
        QTest::newRow("not a number") << u"abc"_s << QVector<int>{};
        QTest::newRow("then a negative") << u"3--7"_s << QVector<int>{3, -7};
        QTest::newRow("bad item between") << u"3-abc-7"_s << QVector<int>{3, 7};
        QTest::newRow("lone signs") << u"3---7"_s << QVector<int>{3, 7};
        QTest::newRow("trailing separator") << u"3-"_s << QVector<int>{3};
        QTest::newRow("beyond the range") << u"2147483648-1--2147483649"_s << QVector<int>{1};
        QTest::newRow("blank and plus") << u" 3-+4"_s << QVector<int>{4};
        QTest::newRow("control byte") << QString::fromUtf8("3\0-4", 4) << QVector<int>{4};
    }
    void valutaIdsFromStoredText()
    {
        QFETCH(QString, stored);
        QFETCH(QVector<int>, ids);
        QCOMPARE(parseValutaIds(stored), ids);
        RatesDb db;
        db.Valutas = parseValutas("3;A;a\n7;B;b\n-5;C;c\n-7;D;d", u"1.dat"_s);
        db.SplitUsedValutas(stored); // never throws
        QCOMPARE(db.UsedValutas.size() + db.NoUsedValutas.size(), 4);
    }

    // OK in the used-currencies window: the listed choice, then what it could not list.
    void noUsedValutasAfterChoiceCases_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QVector<int>>("listed");
        QTest::addColumn<QVector<int>>("unused");
        QTest::addColumn<QString>("result");
        QTest::newRow("no database: kept whole") << u"1-2-3"_s << QVector<int>{} << QVector<int>{} << u"1-2-3"_s;
        QTest::newRow("missing id kept") << u"1-2-3"_s << QVector<int>{1, 3, 4} << QVector<int>{1, 3} << u"1-3-2"_s;
        QTest::newRow("listed id made used") << u"1-2"_s << QVector<int>{1, 2} << QVector<int>{2} << u"2"_s;
        QTest::newRow("all used") << u"1-2"_s << QVector<int>{1, 2} << QVector<int>{} << u""_s;
        QTest::newRow("list order") << u""_s << QVector<int>{4, 9, 1} << QVector<int>{9, 1} << u"9-1"_s;
        QTest::newRow("negative kept") << u"-1-abc--2"_s << QVector<int>{5} << QVector<int>{5} << u"5--1--2"_s;
        QTest::newRow("kept once") << u"8-8"_s << QVector<int>{} << QVector<int>{} << u"8"_s;
    }
    void noUsedValutasAfterChoiceCases()
    {
        QFETCH(QString, stored);
        QFETCH(QVector<int>, listed);
        QFETCH(QVector<int>, unused);
        QFETCH(QString, result);
        QCOMPARE(noUsedValutasAfterChoice(stored, listed, unused), result);
    }

    void loadDatabaseAllOrNothing()
    {
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath(u"1.dat"_s), "1;WMZ;WebMoney WMZ\n2;RUB;Rub\n"));
        QVERIFY(WriteFile(dir.filePath(u"2.dat"_s), obmLine("5", "2") + "\r\n"));
        QVERIFY(WriteFile(dir.filePath(u"3.dat"_s), "1;2;90.5;1000;9\n2;1;0.011;50;9\n"));
        const RatesDb db = LoadDatabase(dir.path(), u"2"_s);
        QCOMPARE(db.Valutas.size(), 2);
        QCOMPARE(db.UsedValutas.size(), 1);
        QCOMPARE(db.Kurses.size(), 2);
        QCOMPARE(db.offersOfPair(1, 2).size(), size_t(1));
        QCOMPARE(db.exchangerOfOffer(1), 0);

        QVERIFY(WriteFile(dir.filePath(u"3.dat"_s), "1;2;90.5;1000;9\n2;1;oops;50;9\n"));
        QVERIFY_THROWS_EXCEPTION(PultaroError, LoadDatabase(dir.path(), QString()));
        QFile::remove(dir.filePath(u"2.dat"_s));
        QVERIFY_THROWS_EXCEPTION(PultaroError, LoadDatabase(dir.path(), QString()));
    }
};

QTEST_GUILESS_MAIN(TstRatesDb)
#include "tst_ratesdb.moc"
