/*
 * Runs the built pultaro-rates and pultaro-monitor programs as child processes and checks what
 * they print, what they exit with and what they leave in files. initTestCase writes two data
 * folders in code page 1251, a request file and a SQLite rate history, and many later tests read
 * these members; other tests write their own data into temporary folders. runRates puts the
 * command word before its options and collects the exit code, stdout and stderr. jsonAt, complete
 * and helpWords pick apart json output, bash completion and --help text. Exit code 0 means
 * success, 1 means the data, a file or a server failed, and 2 means bad usage or a name no
 * currency matches.
 */
#include "alerts/zay.h"
#include "history/historystore.h"
#include "history/sqlitedb.h"
#include "serverprocess.h"
#include "testconstants.h"
#include "separatedtext.h"
#include "testfiles.h"
#include "util/codec.h"
#include "ziparchive.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// The exit code (-1 until set), stdout and stderr, both read as UTF-8.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// The command word, "best" unless named, goes first, with args after it; tests that keep the
// command inside their args pass args.mid(1) and args[0]. It waits up to 30 seconds for the
// program.
Run runRates(const QStringList &args, const QString &command = QStringLiteral("best"))
{
    QProcess p;
    p.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates"), QStringList{command} + args);
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// "Сбербанк RUB" in code page 1251.
const QByteArray Sber = "\xD1\xE1\xE5\xF0\xE1\xE0\xED\xEA RUB";

using Records = SeparatedRows;

// The value at a path like "offers/0/exchanger_id" of a json document.
QJsonValue jsonAt(const QJsonDocument &doc, const QString &path)
{
    // A document may have an array or an object at its root.
    QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    for (const QString &step : path.split(u'/')) {
        bool isIndex = false;
        const int index = step.toInt(&isIndex);
        // A step that reads as an integer indexes an array, and any other step names an object
        // key. A step past the end or into the wrong kind gives Undefined, which is how checks
        // assert that, say, "offers/2" does not exist.
        value = isIndex ? value.toArray().at(index) : value.toObject().value(step);
    }
    return value;
}

using JsonChecks = QList<std::pair<QString, QJsonValue>>;

// What the completion function of `program` offers for the words of a command line, the last
// being the word under the cursor. The first word is the program, run for the currencies.
QStringList complete(const QString &program, const QStringList &words, const QString &workDir = QString())
{
    // Only these two programs have completion files, and each file's function is named after its
    // program.
    const QString function = program == u"pultaro-rates"_s ? u"_pultaro_rates"_s : u"_pultaro_monitor"_s;
    QProcess bash;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // bash runs in a UTF-8 locale, so Cyrillic words such as "сбер" are handled alike whatever the
    // environment's locale.
    env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    bash.setProcessEnvironment(env);
    // Files and folders complete relative to this folder, e.g. "da" to "data".
    if (!workDir.isEmpty())
        bash.setWorkingDirectory(workDir);
    // In the script, $1 is the completion file, which is sourced and then shifted away. The rest,
    // the program's built path followed by the words, become COMP_WORDS, and COMP_CWORD points at
    // the last word. COMPREPLY is then printed one entry per line.
    bash.start(u"bash"_s,
               QStringList{u"-c"_s,
                           u"source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "_s + function +
                               u"; printf '%s\\n' \"${COMPREPLY[@]}\""_s,
                           u"bash"_s, QStringLiteral(PULTARO_SOURCE_DIR "/data/completion/") + program,
                           QStringLiteral(PULTARO_BIN_DIR "/") + program} +
                   words);
    bash.waitForFinished(30000);
    // An empty COMPREPLY still prints a single newline, which SkipEmptyParts turns into an empty
    // list.
    return QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// The words of the --help lines under a heading, up to the next empty line.
QStringList helpWords(const QString &help, const QString &heading)
{
    QStringList words;
    const QStringList lines = help.split(u'\n');
    // indexOf gives -1 for a missing heading, so i starts at 0 and the i > 0 test ends the loop
    // with no words. Trailing commas are dropped, so "-v, --version" yields "-v" and "--version".
    for (qsizetype i = lines.indexOf(heading) + 1; i > 0 && i < lines.size() && !lines[i].isEmpty(); ++i)
        for (const QString &word : lines[i].split(u' ', Qt::SkipEmptyParts))
            words << (word.endsWith(u',') ? word.chopped(1) : word);
    return words;
}

} // namespace

// Lets QTest data columns hold these two types.
Q_DECLARE_METATYPE(Records)
Q_DECLARE_METATYPE(JsonChecks)

class TstCompanion : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // For the formats and the names: a name with a comma and quotes, one with a tab, Cyrillic,
    // a currency whose name is part of another's, a reserve in the millions.
    QTemporaryDir m_db;
    // The request file inside m_db: two requests for WMZ to RUB, one still open and one past its
    // deadline.
    QString m_zay;
    // A rate history of WMZ -> RUB: two offers' points, then one without an offer.
    QString m_history;

private slots:
    // Writes the files that later tests read. Each folder holds 1.dat (id, code, name), 2.dat
    // (exchangers, with the BL as the next-to-last field and "-" for none) and 3.dat (from id, to
    // id, rate, reserve, exchanger id), all with CRLF line ends.
    void initTestCase()
    {
        // The second currency's name is Sber, kept as code page 1251 bytes.
        QVERIFY(WriteFile(m_dir.filePath(u"1.dat"_s), "1;WMZ;WebMoney WMZ\r\n2;RUB;" + Sber + "\r\n"));
        // Zero has BL 0, and its offer of 100 RUB per WMZ (rate 0.01, reserve 999) shows only
        // where the BL filter is off or does not apply, as in optionsChangeTheFilters and
        // checksAlerts.
        QVERIFY(WriteFile(m_dir.filePath(u"2.dat"_s),
                          "9;Alpha;http://a.example;;;;;;;;;-;2\r\n"
                          "10;Beta;b.example;;;;;;;;;12;1\r\n"
                          "11;Zero;http://z.example;;;;;;;;;0;2\r\n"));
        // Alpha writes units given per unit received, Beta the other way round.
        QVERIFY(
            WriteFile(m_dir.filePath(u"3.dat"_s), "1;2;0.0125;1234567.891;9\r\n1;2;90;500;10\r\n1;2;0.01;999;11\r\n"));

        // Beside WMZ and RUB there are WMR for routes, "Bitcoin", whose name is part of "Bitcoin
        // Cash", and "bitcoin cash", which differs from it only by case; these serve the name
        // lookups in names().
        QVERIFY(WriteFile(m_db.filePath(u"1.dat"_s),
                          "1;WMZ;WebMoney WMZ\r\n2;RUB;" + Sber +
                              "\r\n3;WMR;WebMoney WMR\r\n4;BTC;Bitcoin\r\n5;BCH;Bitcoin Cash\r\n"
                              "6;bch;bitcoin cash\r\n"));
        // One name has a comma and quotes and one has a tab, for csv quoting and tsv's tab
        // replacement; m_db has no Zero.
        QVERIFY(WriteFile(m_db.filePath(u"2.dat"_s),
                          "9;Alpha, \"AA\";http://a.example;;;;;;;;;-;2\r\n"
                          "10;Beta\tB;b.example;;;;;;;;;12;1\r\n"));
        // Beside WMZ -> RUB, for routes and circles: WMZ -> WMR -> RUB brings 100 RUB a WMZ, and
        // WMZ -> WMR -> WMZ doubles the money up to 500 WMZ.
        QVERIFY(WriteFile(m_db.filePath(u"3.dat"_s),
                          "1;2;0.0125;1234567.891;9\r\n1;2;90;500;10\r\n"
                          "1;3;0.5;1000;9\r\n3;2;0.02;100000;9\r\n3;1;1;1000;9\r\n"));
        // Met by Beta alone (90 RUB for a WMZ against 85 asked; Alpha gives 80), then one lapsed.
        m_zay = m_db.filePath(u"zay.dat"_s);
        // With --now 15.12.2024 12:00:00 the first request stays, while the second, due
        // 10.12.2024, has lapsed.
        QVERIFY(
            WriteFile(m_zay, "1;2;20.12.2024 12:00:00;85.00;100.00;1\r\n1;2;10.12.2024 12:00:00;85.00;100.00;1\r\n"));

        // The history lives in a subfolder of m_dir and holds three points of WMZ to RUB.
        m_history = m_dir.filePath(u"history/history.sqlite"_s);
        HistoryStore store;
        store.open(m_history);
        // The points are five minutes apart from 12:00 UTC by database date, and each is recorded
        // 90 seconds later in local time; the history command prints both times.
        QVector<HistoryPoint> points(3);
        for (int i = 0; i < 3; ++i) {
            HistoryPoint &p = points[i];
            p.pair = {u"WebMoney WMZ"_s, u"Сбербанк RUB"_s};
            p.dbDate = QDateTime(QDate(2024, 12, 15), QTime(12, 5 * i), Qt::UTC);
            p.recorded = QDateTime(QDate(2024, 12, 15), QTime(12, 5 * i + 1, 30));
            p.fromId = 1;
            p.toId = 2;
        }
        // After the ids come a flag, the best rate, the exchanger id and name, that exchanger's
        // reserve, the offer count and the reserve sum, in the order the history output lists
        // them. Point 2 keeps its defaults, which print as empty fields and 0 offers.
        points[0] = {points[0].pair, points[0].dbDate, points[0].recorded, 1, 2, true, 90, 10, u"Beta\tB"_s, 500, 2,
                     1235067.891};
        points[1] = {points[1].pair,
                     points[1].dbDate,
                     points[1].recorded,
                     1,
                     2,
                     true,
                     80.5,
                     9,
                     u"Alpha, \"AA\""_s,
                     1234567.891,
                     1,
                     1234567.891};
        // All three points must be new.
        QCOMPARE(store.write(points).added, 3);
    }

    // Beta, then Alpha (a smaller rate is better); the figures as they are, not as shown.
    void formats_data()
    {
        // The header and rows as the program writes them, with raw figures: Beta's rate is 1/90 to
        // full precision, and Alpha's missing BL is an empty field. The count, average and reserve
        // sum repeat at the end of every offer row.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Records>("expected");
        const QStringList bestHeader{u"exchanger_id"_s, u"exchanger"_s, u"site"_s,       u"bl"_s,
                                     u"give"_s,         u"receive"_s,   u"rate"_s,       u"reserve"_s,
                                     u"count"_s,        u"average"_s,   u"reserve_sum"_s};
        // Beta gives 90 RUB for 1 WMZ; 0.011111111111111112 is 1/90 written with every digit a
        // double needs.
        const QStringList beta{
            u"10"_s, u"Beta\tB"_s, u"b.example"_s, u"12"_s, u"1"_s, u"90"_s, u"0.011111111111111112"_s, u"500"_s};
        const QStringList alpha{u"9"_s,  u"Alpha, \"AA\""_s, u"http://a.example"_s, QString(), u"1"_s,
                                u"80"_s, u"0.0125"_s,        u"1234567.891"_s};
        // The average is the reserve-weighted mean rate turned round: (500/90 + 1234567.891 ×
        // 0.0125) / 1235067.891 ≈ 0.0124994, whose inverse is ≈ 80.0036. The sum is 500 +
        // 1234567.891.
        const QStringList figures{u"2"_s, u"80.00359870449621"_s, u"1235067.891"_s};
        // Each row's tag ends with its format, which formats() reads back to choose --format and
        // the parser.
        for (const QString &format : {u"csv"_s, u"tsv"_s}) {
            QTest::addRow("best %s", qPrintable(format))
                << QStringList{u"best"_s, u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Сбербанк RUB"_s}
                << Records{bestHeader, beta + figures, alpha + figures};
            // 10 WMZ buy 900 RUB at Beta, more than its reserve: its row goes, the status bar's
            // average and sum still count it, as in the window.
            QTest::addRow("best calculator %s", qPrintable(format))
                << QStringList{u"best"_s, u"--from"_s, u"wmz"_s, u"--to"_s, u"rub"_s, u"--give"_s, u"10"_s}
                << Records{bestHeader,
                           QStringList{u"9"_s, u"Alpha, \"AA\""_s, u"http://a.example"_s, QString(), u"10"_s, u"800"_s,
                                       u"0.0125"_s, u"1234567.891"_s, u"1"_s, u"80.00359870449621"_s,
                                       u"1235067.891"_s}};
            // There are no offers from Bitcoin, so only the header is printed.
            QTest::addRow("best no rows %s", qPrintable(format))
                << QStringList{u"best"_s, u"--from"_s, u"Bitcoin"_s, u"--to"_s, u"rub"_s} << Records{bestHeader};
            QTest::addRow("alerts %s", qPrintable(format))
                << QStringList{u"alerts"_s, u"--file"_s, m_zay, u"--now"_s, u"15.12.2024 12:00:00"_s, u"--dry-run"_s}
                << Records{{u"line"_s, u"from_id"_s, u"from"_s, u"to_id"_s, u"to"_s, u"need"_s, u"px"_s, u"threshold"_s,
                            u"reserve_needed"_s, u"deadline"_s, u"matched"_s, u"exchanger_id"_s, u"exchanger"_s,
                            u"site"_s, u"give"_s, u"receive"_s, u"rate"_s, u"reserve"_s},
                           {u"1"_s, u"1"_s, u"WebMoney WMZ"_s, u"2"_s, u"Сбербанк RUB"_s, u"85"_s, u"1"_s,
                            u"0.011764705882352941"_s, u"100"_s, u"2024-12-20T12:00:00"_s, u"1"_s, u"10"_s,
                            u"Beta\tB"_s, u"b.example"_s, u"1"_s, u"90"_s, u"0.011111111111111112"_s, u"500"_s}};
            // Every currency in file order, both Bitcoin Cash spellings included.
            QTest::addRow("currencies %s", qPrintable(format))
                << QStringList{u"currencies"_s}
                << Records{{u"id"_s, u"code"_s, u"name"_s},       {u"1"_s, u"WMZ"_s, u"WebMoney WMZ"_s},
                           {u"2"_s, u"RUB"_s, u"Сбербанк RUB"_s}, {u"3"_s, u"WMR"_s, u"WebMoney WMR"_s},
                           {u"4"_s, u"BTC"_s, u"Bitcoin"_s},      {u"5"_s, u"BCH"_s, u"Bitcoin Cash"_s},
                           {u"6"_s, u"bch"_s, u"bitcoin cash"_s}};
            // The point without an offer leaves the rate, exchanger and reserve empty, with 0
            // offers.
            QTest::addRow("history %s", qPrintable(format))
                << QStringList{u"history"_s,      u"--from"_s,    u"WebMoney WMZ"_s, u"--to"_s,
                               u"Сбербанк RUB"_s, u"--history"_s, m_history}
                << Records{{u"db_date"_s, u"recorded"_s, u"from_id"_s, u"to_id"_s, u"rate"_s, u"exchanger_id"_s,
                            u"exchanger"_s, u"reserve"_s, u"offers"_s, u"reserve_sum"_s},
                           {u"15.12.2024 12:00:00"_s, u"15.12.2024 12:01:30"_s, u"1"_s, u"2"_s, u"90"_s, u"10"_s,
                            u"Beta\tB"_s, u"500"_s, u"2"_s, u"1235067.891"_s},
                           {u"15.12.2024 12:05:00"_s, u"15.12.2024 12:06:30"_s, u"1"_s, u"2"_s, u"80.5"_s, u"9"_s,
                            u"Alpha, \"AA\""_s, u"1234567.891"_s, u"1"_s, u"1234567.891"_s},
                           {u"15.12.2024 12:10:00"_s, u"15.12.2024 12:11:30"_s, u"1"_s, u"2"_s, QString(), QString(),
                            QString(), QString(), u"0"_s, u"0"_s}};
            // The bounds 12:05:00 through 12:09:59 keep only the middle point, so a point at the
            // since time itself is included.
            QTest::addRow("history since %s", qPrintable(format))
                << QStringList{u"history"_s,
                               u"--from"_s,
                               u"WebMoney WMZ"_s,
                               u"--to"_s,
                               u"Сбербанк RUB"_s,
                               u"--history"_s,
                               m_history,
                               u"--since"_s,
                               u"15.12.2024 12:05:00"_s,
                               u"--until"_s,
                               u"15.12.2024 12:09:59"_s}
                << Records{{u"db_date"_s, u"recorded"_s, u"from_id"_s, u"to_id"_s, u"rate"_s, u"exchanger_id"_s,
                            u"exchanger"_s, u"reserve"_s, u"offers"_s, u"reserve_sum"_s},
                           {u"15.12.2024 12:05:00"_s, u"15.12.2024 12:06:30"_s, u"1"_s, u"2"_s, u"80.5"_s, u"9"_s,
                            u"Alpha, \"AA\""_s, u"1234567.891"_s, u"1"_s, u"1234567.891"_s}};
            // Alpha's BL is an empty field.
            QTest::addRow("exchangers %s", qPrintable(format))
                << QStringList{u"exchangers"_s}
                << Records{{u"id"_s, u"name"_s, u"bl"_s, u"site"_s},
                           {u"9"_s, u"Alpha, \"AA\""_s, QString(), u"http://a.example"_s},
                           {u"10"_s, u"Beta\tB"_s, u"12"_s, u"b.example"_s}};
        }
    }

    // args[0] is the command and the rest are its options; the source and the format are appended.
    void formats()
    {
        QFETCH(QStringList, args);
        QFETCH(Records, expected);
        // The data tag's ending picks the format.
        const bool csv = QString::fromLatin1(QTest::currentDataTag()).endsWith(u"csv"_s);
        const Run r = runRates(
            args.mid(1) + QStringList{u"--dir"_s, m_db.path(), u"--format"_s, csv ? u"csv"_s : u"tsv"_s}, args[0]);
        QVERIFY2(r.code == 0 && r.err.isEmpty(), qPrintable(r.err));
        if (!csv) {
            // Tab-separated values cannot quote: a tab inside a field is a space.
            for (QStringList &record : expected)
                record.replaceInStrings(u"\t"_s, u" "_s);
        }
        // The whole records, header included, must match.
        const Records got = csv ? parseCsv(r.out) : parseTsv(r.out);
        QCOMPARE(got, expected);
    }

    // One document per run, parsed here; numbers as numbers, a missing BL as null.
    void json_data()
    {
        // The code column holds the expected exit code.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<JsonChecks>("checks");
        // "сбербанк" is a lowercase part of the name, and "offers/1/bl" is null for Alpha's
        // missing BL. Undefined at "offers/2" proves there are exactly two offers.
        QTest::newRow("best") << QStringList{u"best"_s, u"--from"_s, u"wmz"_s, u"--to"_s, u"сбербанк"_s} << 0
                              << JsonChecks{{u"from/id"_s, 1},
                                            {u"from/name"_s, u"WebMoney WMZ"_s},
                                            {u"to/code"_s, u"RUB"_s},
                                            {u"count"_s, 2},
                                            {u"average"_s, 80.00359870449621},
                                            {u"reserve_sum"_s, 1235067.891},
                                            {u"offers/0/exchanger_id"_s, 10},
                                            {u"offers/0/exchanger"_s, u"Beta\tB"_s},
                                            {u"offers/0/site"_s, u"b.example"_s},
                                            {u"offers/0/bl"_s, 12},
                                            {u"offers/0/receive"_s, 90},
                                            {u"offers/0/rate"_s, 1.0 / 90},
                                            {u"offers/1/exchanger"_s, u"Alpha, \"AA\""_s},
                                            {u"offers/1/bl"_s, QJsonValue()},
                                            {u"offers/1/reserve"_s, 1234567.891},
                                            {u"offers/2"_s, QJsonValue(QJsonValue::Undefined)}};
        // For 400 RUB, Beta asks 400/90 ≈ 4.44 WMZ and Alpha asks 400 × 0.0125 = 5 WMZ. Both
        // amounts fit the reserves, so both rows stay.
        QTest::newRow("best receive") << QStringList{u"best"_s, u"--from"_s,    u"wmz"_s, u"--to"_s,
                                                     u"rub"_s,  u"--receive"_s, u"400"_s, u"--no-bl-filter"_s}
                                      << 0
                                      << JsonChecks{{u"offers/0/give"_s, 400 * (1.0 / 90)},
                                                    {u"offers/0/receive"_s, 400},
                                                    {u"offers/1/give"_s, 5},
                                                    {u"count"_s, 2}};
        // A line that does not read is listed in the document too, and the status says so.
        QTest::newRow("alerts")
            << QStringList{u"alerts"_s,   u"--file"_s, m_zay + u"-bad"_s, u"--now"_s, u"15.12.2024 12:00:00"_s,
                           u"--dry-run"_s}
            << 1
            << JsonChecks{{u"requests/0/line"_s, 1},
                          {u"requests/0/from"_s, u"WebMoney WMZ"_s},
                          {u"requests/0/to_id"_s, 2},
                          {u"requests/0/need"_s, 85},
                          {u"requests/0/threshold"_s, 1.0 / 85},
                          {u"requests/0/deadline"_s, u"2024-12-20T12:00:00"_s},
                          {u"requests/0/matched"_s, 1},
                          {u"requests/0/offers/0/exchanger_id"_s, 10},
                          {u"requests/0/offers/0/receive"_s, 90},
                          {u"requests/0/offers/1"_s, QJsonValue(QJsonValue::Undefined)},
                          {u"requests/1"_s, QJsonValue(QJsonValue::Undefined)},
                          {u"lapsed"_s, 1},
                          {u"kept"_s, 1},
                          {u"bad/0/line"_s, 3}};
        // Point 2's missing values are json nulls, and there are only three points.
        QTest::newRow("history") << QStringList{u"history"_s,      u"--from"_s,    u"WebMoney WMZ"_s, u"--to"_s,
                                                u"Сбербанк RUB"_s, u"--history"_s, m_history}
                                 << 0
                                 << JsonChecks{{u"from"_s, u"WebMoney WMZ"_s},
                                               {u"to"_s, u"Сбербанк RUB"_s},
                                               {u"points/0/db_date"_s, u"15.12.2024 12:00:00"_s},
                                               {u"points/0/rate"_s, 90},
                                               {u"points/0/exchanger"_s, u"Beta\tB"_s},
                                               {u"points/0/reserve_sum"_s, 1235067.891},
                                               {u"points/1/exchanger_id"_s, 9},
                                               {u"points/1/rate"_s, 80.5},
                                               {u"points/2/rate"_s, QJsonValue()},
                                               {u"points/2/exchanger"_s, QJsonValue()},
                                               {u"points/2/offers"_s, 0},
                                               {u"points/3"_s, QJsonValue(QJsonValue::Undefined)}};
        // "СБЕР" in capitals is a part of the Cyrillic name.
        QTest::newRow("history, currencies by parts of their names")
            << QStringList{u"history"_s, u"--from"_s, u"wmz"_s, u"--to"_s, u"СБЕР"_s, u"--history"_s, m_history} << 0
            << JsonChecks{{u"from"_s, u"WebMoney WMZ"_s}, {u"to"_s, u"Сбербанк RUB"_s}, {u"points/2/offers"_s, 0}};
        // History is kept per direction: the reversed pair still resolves its names but has no
        // points.
        QTest::newRow("history of a pair not recorded")
            << QStringList{u"history"_s,      u"--from"_s,    u"Сбербанк RUB"_s, u"--to"_s,
                           u"WebMoney WMZ"_s, u"--history"_s, m_history}
            << 0 << JsonChecks{{u"points/0"_s, QJsonValue(QJsonValue::Undefined)}, {u"from"_s, u"Сбербанк RUB"_s}};
        // 10 WMZ: Beta's 900 RUB overflow its reserve, Alpha's 800 do not; through WMR 1000.
        QTest::newRow("routes") << QStringList{u"routes"_s, u"--from"_s, u"wmz"_s, u"--to"_s,
                                               u"сбер"_s,   u"--give"_s, u"10"_s}
                                << 0
                                << JsonChecks{{u"from/id"_s, 1},
                                              {u"direct"_s, 10 / 0.0125},
                                              {u"routes/0/value"_s, 10 / 0.5 / 0.02},
                                              {u"routes/0/gain"_s, (10 / 0.5 / 0.02) / (10 / 0.0125) - 1},
                                              {u"routes/0/currencies/0/id"_s, 1},
                                              {u"routes/0/currencies/1/code"_s, u"WMR"_s},
                                              {u"routes/0/currencies/2/name"_s, u"Сбербанк RUB"_s},
                                              {u"routes/0/currencies/3"_s, QJsonValue(QJsonValue::Undefined)},
                                              {u"routes/0/hops/0/exchanger"_s, u"Alpha, \"AA\""_s},
                                              {u"routes/0/hops/0/exchanger_id"_s, 9},
                                              {u"routes/0/hops/0/amount"_s, 20},
                                              {u"routes/0/hops/1/rate"_s, 0.02},
                                              {u"routes/0/hops/1/reserve"_s, 100000},
                                              {u"routes/0/hops/1/amount"_s, 10 / 0.5 / 0.02},
                                              {u"routes/1/currencies/1/id"_s, 2},
                                              {u"routes/1/hops/0/rate"_s, 0.0125},
                                              {u"routes/1/gain"_s, 0},
                                              {u"routes/2"_s, QJsonValue(QJsonValue::Undefined)}};
        // With one hop and 450 RUB to receive, the route's value is the amount given: 450/90 = 5
        // WMZ at Beta, whose reserve of 500 covers it. Only one route is listed.
        QTest::newRow("routes, receive, one hop")
            << QStringList{u"routes"_s,    u"--from"_s, u"wmz"_s,    u"--to"_s, u"сбер"_s,
                           u"--receive"_s, u"450"_s,    u"--hops"_s, u"1"_s}
            << 0
            << JsonChecks{{u"routes/0/value"_s, 450 * (1.0 / 90)},
                          {u"routes/0/hops/0/exchanger_id"_s, 10},
                          {u"routes/0/hops/0/amount"_s, 450},
                          {u"routes/1"_s, QJsonValue(QJsonValue::Undefined)}};
        // Skipping WMR leaves only the direct route, and Bitcoin, which lies on no route, is still
        // accepted as a name to skip.
        QTest::newRow("routes, skip") << QStringList{u"routes"_s, u"--from"_s, u"wmz"_s,    u"--to"_s,
                                                     u"сбер"_s,   u"--give"_s, u"10"_s,     u"--skip"_s,
                                                     u"wmr"_s,    u"--skip"_s, u"Bitcoin"_s}
                                      << 0
                                      << JsonChecks{{u"routes/0/currencies/1/id"_s, 2},
                                                    {u"routes/1"_s, QJsonValue(QJsonValue::Undefined)}};
        // WMZ to WMR at 0.5 and back at 1 doubles the money (gain 1). The reserve of 1000 caps the
        // start at 500 WMZ, so each hop carries 1000. There is one cycle in all.
        QTest::newRow("cycles") << QStringList{u"cycles"_s} << 0
                                << JsonChecks{{u"cycles/0/gain"_s, 1},
                                              {u"cycles/0/max_amount"_s, 500},
                                              {u"cycles/0/currencies/0/id"_s, 1},
                                              {u"cycles/0/currencies/1/code"_s, u"WMR"_s},
                                              {u"cycles/0/currencies/2"_s, QJsonValue(QJsonValue::Undefined)},
                                              {u"cycles/0/hops/0/amount"_s, 1000},
                                              {u"cycles/0/hops/1/exchanger_id"_s, 9},
                                              {u"cycles/0/hops/1/amount"_s, 1000},
                                              {u"cycles/1"_s, QJsonValue(QJsonValue::Undefined)}};
        // Six currencies at indices 0 to 5, in file order.
        QTest::newRow("currencies") << QStringList{u"currencies"_s} << 0
                                    << JsonChecks{{u"currencies/1/id"_s, 2},
                                                  {u"currencies/1/name"_s, u"Сбербанк RUB"_s},
                                                  {u"currencies/4/code"_s, u"BCH"_s},
                                                  {u"currencies/5/name"_s, u"bitcoin cash"_s},
                                                  {u"currencies/6"_s, QJsonValue(QJsonValue::Undefined)}};
        // Exchangers in file order; Alpha's BL is null.
        QTest::newRow("exchangers") << QStringList{u"exchangers"_s} << 0
                                    << JsonChecks{{u"exchangers/0/id"_s, 9},
                                                  {u"exchangers/0/bl"_s, QJsonValue()},
                                                  {u"exchangers/1/site"_s, u"b.example"_s},
                                                  {u"exchangers/1/bl"_s, 12}};
    }

    void json()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(JsonChecks, checks);
        // The bad request file is rewritten from m_zay for every row, so it exists whichever row
        // runs.
        QVERIFY(WriteFile(m_zay + u"-bad"_s, ReadFile(m_zay) + "1;2;tomorrow;85.00;100.00;1\r\n"));
        const Run r = runRates(args.mid(1) + QStringList{u"--dir"_s, m_db.path(), u"--format"_s, u"json"_s}, args[0]);
        QCOMPARE(r.code, code);
        QJsonParseError error;
        // Output that is not a single json document fails here, and the output is shown.
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + u'\n' + r.out));
        // Each path must give exactly the expected value, nulls and Undefined included.
        for (const auto &[path, expected] : checks)
            QVERIFY2(jsonAt(doc, path) == expected, qPrintable(path + u'\n' + r.out));
    }

    // A currency by its full name or an unambiguous part of it, any case.
    void names_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("chosen");     // the full name taken; empty: exit 2
        QTest::addColumn<QStringList>("listed"); // what the message must name
        QTest::addColumn<QStringList>("unlisted");
        const QStringList none;
        QTest::newRow("exact") << u"--to"_s << u"Сбербанк RUB"_s << u"Сбербанк RUB"_s << none << none;
        QTest::newRow("part") << u"--from"_s << u"wmr"_s << u"WebMoney WMR"_s << none << none;
        QTest::newRow("Cyrillic case") << u"--to"_s << u"СБЕРБАНК"_s << u"Сбербанк RUB"_s << none << none;
        // An exact full name wins, even though it is part of "Bitcoin Cash" and "bitcoin cash".
        QTest::newRow("exact full name in another's") << u"--from"_s << u"Bitcoin"_s << u"Bitcoin"_s << none << none;
        QTest::newRow("exact among names in other cases")
            << u"--from"_s << u"Bitcoin Cash"_s << u"Bitcoin Cash"_s << none << none;
        // Two names that differ only by case are ambiguous, so the message names both.
        // "Bitcoin\n", the line of the plain name rather than the start of "Bitcoin Cash", must
        // not appear.
        QTest::newRow("names in other cases")
            << u"--from"_s << u"BITCOIN CASH"_s << QString() << QStringList{u"Bitcoin Cash"_s, u"bitcoin cash"_s}
            << QStringList{u"Bitcoin\n"_s};
        // A full name in another case is taken when only one name matches it that way.
        QTest::newRow("full name in another case") << u"--from"_s << u"BITCOIN"_s << u"Bitcoin"_s << none << none;
        // A part shared by two names is ambiguous, and the message lists those two and no other
        // currency.
        QTest::newRow("ambiguous") << u"--from"_s << u"webmoney"_s << QString()
                                   << QStringList{u"WebMoney WMZ"_s, u"WebMoney WMR"_s}
                                   << QStringList{u"Bitcoin"_s, u"Сбербанк"_s};
        QTest::newRow("ambiguous part") << u"--to"_s << u"COIN"_s << QString()
                                        << QStringList{u"Bitcoin\n"_s, u"Bitcoin Cash"_s, u"bitcoin cash"_s}
                                        << QStringList{u"WebMoney"_s};
        QTest::newRow("unknown") << u"--from"_s << u"Нет такой"_s << QString()
                                 << QStringList{u"Неизвестная валюта: Нет такой"_s} << none;
        // An empty name counts as unknown too.
        QTest::newRow("empty") << u"--from"_s << QString() << QString() << QStringList{u"Неизвестная валюта"_s} << none;
    }

    void names()
    {
        QFETCH(QString, option);
        QFETCH(QString, name);
        QFETCH(QString, chosen);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, unlisted);
        QStringList args{u"--dir"_s, m_db.path(),       u"--from"_s,   u"WebMoney WMZ"_s,
                         u"--to"_s,  u"Сбербанк RUB"_s, u"--format"_s, u"json"_s};
        // Replaces the value after the chosen option; the other currency stays named in full, and
        // the command is the default.
        args[args.indexOf(option) + 1] = name;
        const Run r = runRates(args);
        // A refused name exits 2 with nothing on stdout; an accepted one appears in the json as
        // the full name taken.
        if (chosen.isEmpty()) {
            QCOMPARE(r.code, 2);
            QVERIFY(r.out.isEmpty());
        } else {
            QVERIFY2(r.code == 0, qPrintable(r.err));
            const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
            QCOMPARE(doc.value(option == u"--from"_s ? u"from"_s : u"to"_s).toObject().value(u"name"_s).toString(),
                     chosen);
        }
        // stderr is checked in both cases.
        for (const QString &text : listed)
            QVERIFY2(r.err.contains(text), qPrintable(r.err));
        for (const QString &text : unlisted)
            QVERIFY2(!r.err.contains(text), qPrintable(r.err));
    }

    // Control characters in names from the data (ESC, DEL, NUL, a tab, a C1 control): never
    // raw in text and tsv, where they would drive the terminal or shift the columns; kept inside
    // quotes in csv and escaped in json, where a reader gets the name back whole.
    void controlCharacters_data()
    {
        // One row per output format.
        QTest::addColumn<QString>("format");
        for (const char *format : {"text", "tsv", "csv", "json"})
            QTest::newRow(format) << QString::fromLatin1(format);
    }
    // Uses its own data in a temporary folder.
    void controlCharacters()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        // The array holds a NUL inside. sizeof minus 1 drops only the terminator, so the
        // QByteArray keeps the bytes after the NUL.
        static const char escName[] = "Esc\x1b[31mRed\x7f\0Nul";
        const QByteArray esc(escName, sizeof escName - 1);
        // A tab and byte 0x98, which decodes to the C1 control U+0098, as checked below.
        const QByteArray tab = "Tab\tC1\x98";
        // The second currency's code and name carry ESC sequences too, and the pair is named with
        // that name on the command line.
        QVERIFY(WriteFile(dir.filePath(u"1.dat"_s), "1;WMZ;WebMoney WMZ\r\n2;R\x1b[2J;Bank\x1b[2J\r\n"));
        QVERIFY(WriteFile(dir.filePath(u"2.dat"_s),
                          "9;" + esc + ";http://e.example;;;;;;;;;5;2\r\n10;" + tab + ";t.example;;;;;;;;;5;1\r\n"));
        QVERIFY(WriteFile(dir.filePath(u"3.dat"_s), "1;2;0.0125;1000;9\r\n1;2;90;500;10\r\n"));
        const Run r = runRates({u"--dir"_s, dir.path(), u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Bank\x1b[2J"_s,
                                u"--format"_s, format});
        QVERIFY2(r.code == 0 && r.err.isEmpty(), qPrintable(r.err));
        const QStringList names{fromCp1251(esc), fromCp1251(tab)};
        QCOMPARE(names[1].back(), QChar(0x98)); // a C1 control, as the code page has it
        // C0 controls, plus DEL and the C1 range, 0x7F to 0x9F.
        const auto control = [](QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F); };
        // The name as text and tsv show it.
        const auto shown = [&control](QString name) {
            // This is the form text and tsv must use: a tab becomes a space and any other control
            // becomes U+FFFD.
            for (QChar &c : name)
                c = c == u'\t' ? u' ' : control(c) ? QChar::ReplacementCharacter : c;
            return name;
        };
        // In text and tsv no control may appear raw except the separators tab and newline. Every
        // tsv line must have the first line's field count; text's status lines, a single field
        // each, are exempt. Both names must be found in a field in their shown form.
        if (format == u"text" || format == u"tsv") {
            for (QChar c : r.out)
                QVERIFY2(!control(c) || c == u'\t' || c == u'\n', qPrintable(u"U+%1"_s.arg(c.unicode(), 4, 16)));
            QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
            const int columns = int(lines.first().split(u'\t').size());
            QSet<QString> seen;
            for (const QString &line : lines) {
                const QStringList fields = line.split(u'\t');
                if (format == u"tsv" || fields.size() > 1)
                    QCOMPARE(fields.size(), columns);
                for (const QString &name : names)
                    if (fields.contains(shown(name)))
                        seen << name;
            }
            QCOMPARE(seen.size(), 2);
        } else if (format == u"csv") {
            // The csv has a header and two records whose exchanger fields give back both names
            // exactly, each written inside quotes.
            const Records records = parseCsv(r.out);
            QCOMPARE(records.size(), 3);
            const qsizetype exchanger = records[0].indexOf(u"exchanger"_s);
            QCOMPARE((QSet<QString>{records[1].value(exchanger), records[2].value(exchanger)}),
                     QSet<QString>(names.begin(), names.end()));
            for (const QString &name : names)
                QVERIFY(r.out.contains(u'"' + name + u'"'));
        } else {
            // The json may hold no raw C0 control except newline, and the parsed exchanger names
            // and the currency name with ESC come back whole.
            for (QChar c : r.out)
                QVERIFY2(!(c.unicode() < 0x20) || c == u'\n', qPrintable(u"U+%1"_s.arg(c.unicode(), 4, 16)));
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
            QCOMPARE(error.error, QJsonParseError::NoError);
            QCOMPARE((QSet<QString>{jsonAt(doc, u"offers/0/exchanger"_s).toString(),
                                    jsonAt(doc, u"offers/1/exchanger"_s).toString()}),
                     QSet<QString>(names.begin(), names.end()));
            QCOMPARE(jsonAt(doc, u"to/name"_s).toString(), u"Bank\x1b[2J"_s);
        }
    }

    // Bad usage exits 2 before any output, and says what is wrong in Russian.
    void badUsage_data()
    {
        // Each row's message is a part of what stderr must contain.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // A base best command; most rows append one bad option or value to it.
        const QStringList best{u"best"_s, u"--dir"_s, u"."_s, u"--from"_s, u"a"_s, u"--to"_s, u"b"_s};
        QTest::newRow("amount not a number")
            << best + QStringList{u"--give"_s, u"abc"_s} << u"Параметр --give: 'abc' не является числом"_s;
        QTest::newRow("negative amount") << best + QStringList{u"--give"_s, u"-5"_s}
                                         << u"Параметр --give: сумма должна быть больше нуля"_s;
        QTest::newRow("zero amount") << best + QStringList{u"--receive"_s, u"0"_s}
                                     << u"Параметр --receive: сумма должна быть больше нуля"_s;
        // "--give=" gives an empty value in the option=value form.
        QTest::newRow("empty amount") << best + QStringList{u"--give="_s} << u"Параметр --give: '' не является"_s;
        // 1e999 is beyond the range of a double.
        QTest::newRow("amount out of range")
            << best + QStringList{u"--give"_s, u"1e999"_s} << u"Параметр --give: '1e999'"_s;
        QTest::newRow("both amounts") << best + QStringList{u"--give"_s, u"1"_s, u"--receive"_s, u"2"_s}
                                      << u"не больше одной суммы"_s;
        QTest::newRow("reserve") << best + QStringList{u"--reserve"_s, u"много"_s}
                                 << u"Параметр --reserve: 'много' не является числом"_s;
        QTest::newRow("digits") << best + QStringList{u"--digits"_s, u"11"_s}
                                << u"Параметр --digits принимает число от 0 до 10"_s;
        QTest::newRow("format") << best + QStringList{u"--format"_s, u"xml"_s}
                                << u"Параметр --format принимает text, tsv, csv или json"_s;
        // A near miss of --reserve is not taken for it.
        QTest::newRow("unknown option") << best + QStringList{u"--reserv"_s, u"5"_s}
                                        << u"Неизвестный параметр: --reserv."_s;
        QTest::newRow("missing value") << best + QStringList{u"--digits"_s}
                                       << u"После параметра --digits нужно значение N"_s;
        QTest::newRow("value of a switch")
            << best + QStringList{u"--dry-run=yes"_s} << u"Параметр --dry-run не принимает значения"_s;
        QTest::newRow("no source") << QStringList{u"currencies"_s} << u"Укажите ровно один источник"_s;
        QTest::newRow("two sources") << QStringList{u"exchangers"_s, u"--dir"_s, u"."_s, u"--url"_s, u"http://x"_s}
                                     << u"Укажите ровно один источник"_s;
        QTest::newRow("no pair") << QStringList{u"best"_s, u"--dir"_s, u"."_s} << u"Укажите обе валюты"_s;
        // routes runs against m_db, where the names resolve, for the checks that need real
        // currencies.
        const QStringList routes{u"routes"_s, u"--dir"_s, m_db.path(), u"--from"_s, u"wmz"_s, u"--to"_s, u"rub"_s};
        QTest::newRow("routes without an amount") << routes << u"Укажите сумму: --give (отдаёте) или --receive"_s;
        QTest::newRow("routes with both amounts")
            << routes + QStringList{u"--give"_s, u"1"_s, u"--receive"_s, u"2"_s} << u"Укажите одну сумму"_s;
        // --hops of routes takes 1 to 3.
        QTest::newRow("routes, four hops") << routes + QStringList{u"--give"_s, u"1"_s, u"--hops"_s, u"4"_s}
                                           << u"Параметр --hops принимает число от 1 до 3, а не 4."_s;
        QTest::newRow("routes, no hops") << routes + QStringList{u"--give"_s, u"1"_s, u"--hops"_s, u"0"_s}
                                         << u"Параметр --hops принимает число от 1 до 3"_s;
        QTest::newRow("routes, top 0") << routes + QStringList{u"--give"_s, u"1"_s, u"--top"_s, u"0"_s}
                                       << u"Параметр --top принимает целое число от 1"_s;
        QTest::newRow("routes to the same currency")
            << QStringList{u"routes"_s, u"--dir"_s,        m_db.path(), u"--from"_s, u"wmz"_s,
                           u"--to"_s,   u"WebMoney WMZ"_s, u"--give"_s, u"1"_s}
            << u"Параметры --from и --to называют одну валюту"_s;
        QTest::newRow("routes, unknown currency to skip")
            << routes + QStringList{u"--give"_s, u"1"_s, u"--skip"_s, u"Нет такой"_s}
            << u"Неизвестная валюта: Нет такой"_s;
        // cycles need at least two hops.
        QTest::newRow("cycles of one hop") << QStringList{u"cycles"_s, u"--dir"_s, u"."_s, u"--hops"_s, u"1"_s}
                                           << u"Параметр --hops принимает число от 2 до 3"_s;
        QTest::newRow("no request file") << QStringList{u"alerts"_s, u"--dir"_s, u"."_s}
                                         << u"Команде alerts нужен файл заявок"_s;
        QTest::newRow("record without a source") << QStringList{u"record"_s} << u"Укажите ровно один источник"_s;
        QTest::newRow("record with one currency") << QStringList{u"record"_s, u"--dir"_s, u"."_s, u"--to"_s, u"b"_s}
                                                  << u"Укажите обе валюты, --from и --to, или ни одной."_s;
        QTest::newRow("record, unknown currency")
            << QStringList{u"record"_s, u"--dir"_s, m_db.path(), u"--from"_s, u"Нет такой"_s, u"--to"_s, u"rub"_s}
            << u"Неизвестная валюта: Нет такой"_s;
        QTest::newRow("history without a pair")
            << QStringList{u"history"_s, u"--from"_s, u"a"_s} << u"Укажите обе валюты: --from и --to."_s;
        QTest::newRow("history, bad time")
            << QStringList{u"history"_s, u"--from"_s, u"a"_s, u"--to"_s, u"b"_s, u"--since"_s, u"вчера"_s}
            << u"Параметр --since принимает время \"дд.мм.гггг чч:мм:сс\", а не вчера."_s;
        QTest::newRow("history, format") << QStringList{u"history"_s, u"--from"_s,   u"a"_s,  u"--to"_s,
                                                        u"b"_s,       u"--format"_s, u"xml"_s}
                                         << u"Параметр --format принимает text, tsv, csv или json"_s;
        QTest::newRow("history, unknown option")
            << QStringList{u"history"_s, u"--from"_s, u"a"_s, u"--to"_s, u"b"_s, u"--sinse"_s, u"x"_s}
            << u"Неизвестный параметр: --sinse."_s;
        QTest::newRow("watch without an action") << QStringList{u"watch"_s} << u"Команде watch нужно действие"_s;
        QTest::newRow("watch, unknown action")
            << QStringList{u"watch"_s, u"show"_s} << u"Команда watch знает действия add, remove и list, а не show."_s;
        QTest::newRow("watch a currency against itself")
            << QStringList{u"watch"_s, u"add"_s, u"--from"_s, u"a"_s, u"--to"_s, u"a"_s}
            << u"Параметры --from и --to называют одну валюту"_s;
        // A stray word brings up the usage line of watch.
        QTest::newRow("watch, a word too many")
            << QStringList{u"watch"_s, u"add"_s, u"more"_s, u"--from"_s, u"a"_s, u"--to"_s, u"b"_s}
            << u"pultaro-rates watch (add [SOURCE] --from NAME --to NAME | remove --from NAME --to NAME | list)"_s;
        // A rule's base, with no kind given yet.
        const QStringList rule{u"rules"_s, u"add"_s, u"--from"_s, u"a"_s, u"--to"_s, u"b"_s};
        QTest::newRow("rules without an action") << QStringList{u"rules"_s} << u"Команде rules нужно действие"_s;
        QTest::newRow("rule of no kind") << rule << u"Укажите ровно одно: --above или --below, --move, --route."_s;
        QTest::newRow("rule of two kinds")
            << rule + QStringList{u"--above"_s, u"1"_s, u"--move"_s, u"2"_s} << u"Укажите ровно одно"_s;
        QTest::newRow("above and below") << rule + QStringList{u"--above"_s, u"1"_s, u"--below"_s, u"2"_s}
                                         << u"Параметры --above и --below исключают друг друга."_s;
        QTest::newRow("level not a number")
            << rule + QStringList{u"--below"_s, u"x"_s} << u"Параметр --below: 'x' не является числом"_s;
        QTest::newRow("negative margin") << rule + QStringList{u"--above"_s, u"1"_s, u"--margin"_s, u"-1"_s}
                                         << u"Параметр --margin принимает число не меньше нуля, а не -1."_s;
        QTest::newRow("margin of a move")
            << rule + QStringList{u"--move"_s, u"1"_s, u"--hours"_s, u"2"_s, u"--margin"_s, u"1"_s}
            << u"Параметр --margin не относится к правилу --move."_s;
        QTest::newRow("move without hours") << rule + QStringList{u"--move"_s, u"1"_s} << u"нужен параметр --hours"_s;
        QTest::newRow("up and down") << rule +
                QStringList{u"--move"_s, u"1"_s, u"--hours"_s, u"2"_s, u"--up"_s, u"--down"_s}
                                     << u"Параметры --up и --down исключают друг друга."_s;
        QTest::newRow("route without an amount")
            << rule + QStringList{u"--route"_s, u"--gain"_s, u"1"_s} << u"Правилу --route нужен параметр --give."_s;
        QTest::newRow("route with gain and amount")
            << rule + QStringList{u"--route"_s, u"--give"_s, u"10"_s, u"--gain"_s, u"1"_s, u"--at-least"_s, u"5"_s}
            << u"ровно один из --gain и --at-least"_s;
        QTest::newRow("route hops") << rule +
                QStringList{u"--route"_s, u"--give"_s, u"10"_s, u"--gain"_s, u"1"_s, u"--hops"_s, u"4"_s}
                                    << u"Параметр --hops принимает число от 1 до 3, а не 4."_s;
        QTest::newRow("quiet not a count") << rule + QStringList{u"--above"_s, u"1"_s, u"--quiet"_s, u"-5"_s}
                                           << u"Параметр --quiet принимает целое число минут от 0, а не -5."_s;
        QTest::newRow("argument without a command") << rule + QStringList{u"--above"_s, u"1"_s, u"--arg"_s, u"x"_s}
                                                    << u"Параметр --arg нужен только вместе с --command."_s;
        QTest::newRow("remove without a number")
            << QStringList{u"rules"_s, u"remove"_s, u"first"_s} << u"нужен номер правила, а не \"first\"."_s;
        QTest::newRow("log, bad time") << QStringList{u"log"_s, u"--since"_s, u"вчера"_s}
                                       << u"Параметр --since принимает время"_s;
        // Without a command, the usage lines are printed.
        QTest::newRow("no command") << QStringList{u"--dir"_s, u"."_s} << u"Использование: pultaro-rates best"_s;
        QTest::newRow("unknown command") << QStringList{u"worst"_s, u"--dir"_s, u"."_s}
                                         << u"pultaro-rates currencies SOURCE"_s;
    }

    // Runs the program directly with the args, command included. It must exit 2, put the message
    // on stderr and write not one byte to stdout.
    void badUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QProcess p;
        p.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates"), args);
        QVERIFY(p.waitForFinished(30000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(err.contains(message), qPrintable(err));
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
    }

    // Beyond the file-size limit (ulimit -f) a write fails; the program is not ended by SIGXFSZ.
    void fileSizeLimitFailsWrites()
    {
        QTemporaryDir dir;
        QProcess p;
        // stdout goes to a file, so the size limit applies to it.
        p.setStandardOutputFile(dir.filePath(u"out.txt"_s));
        // The modifier runs in the child before exec and caps any file it writes at 64 bytes, the
        // soft and hard limits alike.
        p.setChildProcessModifier([] {
            const rlimit small{64, 64};
            ::setrlimit(RLIMIT_FSIZE, &small);
        });
        p.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates"),
                {u"best"_s, u"--dir"_s, QStringLiteral(PULTARO_SOURCE_DIR "/data/sample"), u"--from"_s,
                 u"WebMoney WMZ"_s, u"--to"_s, u"WebMoney WMR"_s});
        QVERIFY(p.waitForFinished(30000));
        // The program exits normally rather than dying by a signal, and the output stops at
        // exactly the 64 bytes allowed.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(QFileInfo(dir.filePath(u"out.txt"_s)).size(), 64);
    }

    void completion_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("offered");
        // The sample data folder in the source tree, whose currencies the completion reads through
        // --dir.
        const QString dir = QStringLiteral(PULTARO_SOURCE_DIR "/data/sample");
        // The four WebMoney names as bash inserts them, with spaces escaped by backslashes.
        const QStringList wm{u"WebMoney\\ WMZ"_s, u"WebMoney\\ WMR"_s, u"WebMoney\\ WME"_s, u"WebMoney\\ WMU"_s};
        // An empty first word offers all eleven commands.
        QTest::newRow("commands") << u"pultaro-rates"_s << QStringList{u""_s}
                                  << QStringList{u"best"_s,       u"routes"_s,     u"cycles"_s, u"alerts"_s,
                                                 u"currencies"_s, u"exchangers"_s, u"record"_s, u"history"_s,
                                                 u"watch"_s,      u"rules"_s,      u"log"_s};
        QTest::newRow("options of routes")
            << u"pultaro-rates"_s << QStringList{u"routes"_s, u"--s"_s} << QStringList{u"--skip"_s};
        QTest::newRow("hops") << u"pultaro-rates"_s << QStringList{u"cycles"_s, u"--hops"_s, u""_s}
                              << QStringList{u"1"_s, u"2"_s, u"3"_s};
        // Currencies come from the --dir data and match a part in any case.
        QTest::newRow("currencies to skip")
            << u"pultaro-rates"_s << QStringList{u"routes"_s, u"--dir"_s, dir, u"--skip"_s, u"сбер"_s}
            << QStringList{u"Сбербанк\\ RUB"_s};
        // After a watch option, the next bare word is completed as its action.
        QTest::newRow("actions of watch") << u"pultaro-rates"_s << QStringList{u"watch"_s, u"--to"_s, u"x"_s, u""_s}
                                          << QStringList{u"add"_s, u"remove"_s, u"list"_s};
        QTest::newRow("actions of rules")
            << u"pultaro-rates"_s << QStringList{u"rules"_s, u""_s} << QStringList{u"add"_s, u"remove"_s, u"list"_s};
        QTest::newRow("options of a rule") << u"pultaro-rates"_s << QStringList{u"rules"_s, u"add"_s, u"--a"_s}
                                           << QStringList{u"--above"_s, u"--at-least"_s, u"--arg"_s};
        // The value of --command completes as a file name in the working folder.
        QTest::newRow("the command of a rule is a file")
            << u"pultaro-rates"_s << QStringList{u"rules"_s, u"add"_s, u"--command"_s, u"da"_s}
            << QStringList{u"data"_s};
        // After an action nothing more is offered, just as after a command (row "no second
        // command").
        QTest::newRow("no second action")
            << u"pultaro-rates"_s << QStringList{u"watch"_s, u"list"_s, u""_s} << QStringList();
        QTest::newRow("options of history")
            << u"pultaro-rates"_s << QStringList{u"history"_s, u"--s"_s} << QStringList{u"--since"_s};
        QTest::newRow("options of record")
            << u"pultaro-rates"_s << QStringList{u"record"_s, u"--d"_s} << QStringList{u"--dir"_s};
        // Options may come before the command.
        QTest::newRow("a command begun") << u"pultaro-rates"_s << QStringList{u"--dir"_s, dir, u"cu"_s}
                                         << QStringList{u"currencies"_s};
        QTest::newRow("no second command") << u"pultaro-rates"_s << QStringList{u"best"_s, u""_s} << QStringList();
        QTest::newRow("options of alerts") << u"pultaro-rates"_s << QStringList{u"alerts"_s, u"--d"_s}
                                           << QStringList{u"--dir"_s, u"--digits"_s, u"--dry-run"_s};
        QTest::newRow("options of a list")
            << u"pultaro-rates"_s << QStringList{u"exchangers"_s, u"--f"_s} << QStringList{u"--format"_s};
        QTest::newRow("formats") << u"pultaro-rates"_s << QStringList{u"best"_s, u"--format"_s, u""_s}
                                 << QStringList{u"text"_s, u"tsv"_s, u"csv"_s, u"json"_s};
        // bash splits "=" into a word of its own, and the value after it completes as it would
        // after a space.
        QTest::newRow("format after =") << u"pultaro-rates"_s << QStringList{u"best"_s, u"--format"_s, u"="_s, u"j"_s}
                                        << QStringList{u"json"_s};
        QTest::newRow("folders") << u"pultaro-rates"_s << QStringList{u"--dir"_s, u"da"_s} << QStringList{u"data"_s};
        QTest::newRow("currencies of --dir")
            << u"pultaro-rates"_s << QStringList{u"best"_s, u"--dir"_s, dir, u"--from"_s, u"Web"_s} << wm;
        QTest::newRow("currency by a part in another case")
            << u"pultaro-rates"_s << QStringList{u"--dir"_s, u"="_s, dir, u"best"_s, u"--to"_s, u"сбер"_s}
            << QStringList{u"Сбербанк\\ RUB"_s};
        // A name partly typed with an escaped space still completes.
        QTest::newRow("currency typed with a backslash")
            << u"pultaro-rates"_s << QStringList{u"best"_s, u"--dir"_s, dir, u"--from"_s, u"WebMoney\\ W"_s} << wm;
        // Without --dir no currencies are offered.
        QTest::newRow("no currencies without --dir")
            << u"pultaro-rates"_s << QStringList{u"best"_s, u"--from"_s, u"Web"_s} << QStringList();
        QTest::newRow("monitor") << u"pultaro-monitor"_s << QStringList{u"--v"_s} << QStringList{u"--version"_s};
        QTest::newRow("monitor, the demonstration")
            << u"pultaro-monitor"_s << QStringList{u"--d"_s} << QStringList{u"--demo"_s};
        QTest::newRow("monitor, no arguments") << u"pultaro-monitor"_s << QStringList{u""_s} << QStringList();
    }

    void completion()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, words);
        QFETCH(QStringList, offered);
        // Runs from the source folder, so "da" completes to "data".
        QCOMPARE(complete(program, words, QStringLiteral(PULTARO_SOURCE_DIR)), offered);
    }

    // The completion offers every command and option --help lists, and no other.
    void completionFollowsHelp()
    {
        // runRates with no arguments and "--help" as the command runs "pultaro-rates --help".
        const QString help = runRates({}, u"--help"_s).out;
        const QStringList commands = helpWords(help, u"Команды:"_s);
        // Only long options of the form --name count; other words on those lines are dropped.
        QStringList options = helpWords(help, u"Параметры:"_s).filter(QRegularExpression(u"^--[a-z-]+$"_s));
        // Fails at once if the heading search found nothing useful.
        QVERIFY(commands.contains(u"exchangers"_s) && options.contains(u"--format"_s));
        QStringList offeredCommands;
        for (const QString &word : complete(u"pultaro-rates"_s, {u""_s}))
            offeredCommands << word;
        for (const QString &command : offeredCommands)
            QVERIFY2(commands.contains(command), qPrintable(command));
        QSet<QString> offered;
        for (const QString &command : offeredCommands) {
            // A command's options are what completes after "--".
            const QStringList own = complete(u"pultaro-rates"_s, {command, u"--"_s});
            for (const QString &option : own)
                QVERIFY2(options.contains(option), qPrintable(command + u' ' + option));
            offered.unite(QSet<QString>(own.begin(), own.end()));
        }
        // Every option that --help lists is offered by at least one command.
        for (const QString &option : options)
            QVERIFY2(offered.contains(option), qPrintable(option));
        // Before the command, every option.
        QCOMPARE(QSet<QString>(options.begin(), options.end()), [] {
            const QStringList all = complete(u"pultaro-rates"_s, {u"--"_s});
            return QSet<QString>(all.begin(), all.end());
        }());

        QProcess monitor;
        monitor.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-monitor"), {u"--help"_s});
        QVERIFY(monitor.waitForFinished(30000));
        const QString monitorHelp = QString::fromUtf8(monitor.readAllStandardOutput());
        // "-" completes both the short and the long monitor options.
        const QStringList monitorOffered = complete(u"pultaro-monitor"_s, {u"-"_s});
        QVERIFY2(monitorOffered.contains(u"--help"_s) && monitorOffered.contains(u"-v"_s),
                 qPrintable(monitorOffered.join(u' ')));
        // Each option must start a help line or follow other names of the same option, and must be
        // followed by a comma, a space or a newline.
        for (const QString &option : monitorOffered)
            QVERIFY2(QRegularExpression(u"\\n +(-[^ ]+, )*"_s + QRegularExpression::escape(option) + u"[, \\n]"_s)
                         .match(monitorHelp)
                         .hasMatch(),
                     qPrintable(option));
    }

    // The monitor's --help is Russian like the companion's, Qt's own texts included, and so is
    // its answer to an option it does not know.
    void monitorSpeaksRussian()
    {
        QProcess monitor;
        monitor.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-monitor"), {u"--help"_s});
        QVERIFY(monitor.waitForFinished(30000));
        QCOMPARE(monitor.exitCode(), 0);
        const QString help = QString::fromUtf8(monitor.readAllStandardOutput());
        QVERIFY2(help.contains(u"Параметры:"_s) && help.contains(u"--demo"_s), qPrintable(help));
        // Every non-empty help line holds Cyrillic, Qt's own lines included.
        for (const QString &line : help.split(u'\n', Qt::SkipEmptyParts))
            QVERIFY2(line.contains(QRegularExpression(u"[а-яА-Я]"_s)), qPrintable(line));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the monitor start without a display for the unknown option.
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        monitor.setProcessEnvironment(env);
        monitor.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-monitor"), {u"--no-such-option"_s});
        QVERIFY(monitor.waitForFinished(30000));
        // An unknown option exits 1 with Qt's parser message in Russian.
        QCOMPARE(monitor.exitCode(), 1);
        const QString err = QString::fromUtf8(monitor.readAllStandardError());
        QVERIFY2(err.contains(u"неверная командная строка: no-such-option"_s), qPrintable(err));
    }

    void printsTheTable()
    {
        // --format text is the default.
        for (const QStringList &format : {QStringList(), QStringList{u"--format"_s, u"text"_s}}) {
            // No --format and --format text must print the same table.
            const Run r = runRates(
                QStringList{u"--dir"_s, m_dir.path(), u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Сбербанк RUB"_s} +
                format);
            QCOMPARE(r.code, 0);
            // Digit groups are separated by U+00A0.
            const QString nb = QString(QChar(0x00A0));
            // Columns are exchanger, give, receive, reserve and BL. Zero is hidden by the default
            // BL filter, and its reserve of 999 is left out of the sum: 500 + 1234567.891 =
            // 1235067.9 with one decimal.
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
    }

    void optionsChangeTheFilters()
    {
        // Without the BL filter and with a minimum reserve of 600, Zero (100 RUB a WMZ, reserve
        // 999) comes first and Beta (reserve 500) drops out, leaving two rows and three status
        // lines.
        Run r = runRates({u"--dir"_s, m_dir.path(), u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Сбербанк RUB"_s,
                          u"--no-bl-filter"_s, u"--digits"_s, u"1"_s, u"--reserve"_s, u"600"_s});
        QCOMPARE(r.code, 0);
        QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[0].startsWith(u"Zero\t1.0 WMZ\t100.0 RUB\t999.0\t0"_s));
        QVERIFY(lines[1].startsWith(u"Alpha\t"_s));

        // With the BL filter back on, Zero is gone, so Alpha is the only row.
        r = runRates({u"--dir"_s, m_dir.path(), u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Сбербанк RUB"_s,
                      u"--give"_s, u"10"_s, u"--digits"_s, u"2"_s});
        lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        // 10 WMZ at Beta buy 900 RUB, more than its reserve of 500: that row goes.
        QCOMPARE(lines[0],
                 u"Alpha\t10.00 WMZ\t800.00 RUB\t1"_s + QString(QChar(0x00A0)) + u"234"_s + QString(QChar(0x00A0)) +
                     u"567.9\t-"_s);
        QCOMPARE(lines[1], QStringLiteral("Всего курсов: 1"));
        // A comma before the decimals is read as the point is.
        const Run comma = runRates({u"--dir"_s, m_dir.path(), u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s,
                                    u"Сбербанк RUB"_s, u"--give"_s, u"10,0"_s, u"--digits"_s, u"2"_s});
        QCOMPARE(comma.code, 0);
        // The run with the comma must print exactly what the run with the point printed.
        QCOMPARE(comma.out, r.out);
    }

    // An amount whose counterpart overflows is bad usage; everything short of that prints
    // numbers, never "INF".
    void hugeAmounts_data()
    {
        QTest::addColumn<QStringList>("amount");
        QTest::addColumn<int>("code");
        // Alpha's rate of 0.0125 turns 1e308 WMZ into 8e309 RUB, past the largest finite double
        // (about 1.8e308), while 1e306 gives 8e307. An amount received is multiplied by rates
        // below 1 and stays finite.
        QTest::newRow("given, overflows at 0.0125") << QStringList{u"--give"_s, u"1e308"_s} << 2;
        QTest::newRow("given, just fits") << QStringList{u"--give"_s, u"1e306"_s} << 0;
        QTest::newRow("received, rates below 1") << QStringList{u"--receive"_s, u"1e308"_s} << 0;
    }
    void hugeAmounts()
    {
        QFETCH(QStringList, amount);
        QFETCH(int, code);
        const Run r = runRates(QStringList{u"--dir"_s, m_dir.path(), u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s,
                                           u"Сбербанк RUB"_s, u"--no-reserve-filter"_s} +
                               amount);
        QCOMPARE(r.code, code);
        QVERIFY2(!r.out.contains(u"INF"_s) && !r.out.contains(u"NAN"_s), qPrintable(r.out));
        // On overflow, stderr names the amount and nothing is printed.
        if (code == 2)
            QVERIFY2(r.err.contains(amount[1]) && r.out.isEmpty(), qPrintable(r.err));
        else
            QVERIFY2(r.out.contains(u"Всего курсов: "_s), qPrintable(r.out));
    }

    void readsArchives()
    {
        const QByteArray password = "Pw3456789012345678901234x";
        const QString archive = m_dir.filePath(u"data.dat"_s);
        // An archive of m_dir's three data files, made with this password.
        QVERIFY(MakeArchive(archive,
                            {{"1.dat", ReadFile(m_dir.filePath(u"1.dat"_s))},
                             {"2.dat", ReadFile(m_dir.filePath(u"2.dat"_s))},
                             {"3.dat", ReadFile(m_dir.filePath(u"3.dat"_s))}},
                            password));
        Run r = runRates({u"--archive"_s, archive, u"--password"_s, QString::fromLatin1(password), u"--from"_s,
                          u"WebMoney WMZ"_s, u"--to"_s, u"Сбербанк RUB"_s});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.startsWith(u"Beta\t"_s));
        // With a wrong password the run exits 1, prints nothing, and its message names the
        // archive.
        r = runRates({u"--archive"_s, archive, u"--password"_s, u"nope"_s, u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s,
                      u"Сбербанк RUB"_s});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY(r.err.contains(archive));
        QVERIFY2(r.err.contains(u"неверный пароль"_s), qPrintable(r.err));
    }

    // A source or request file that is not there, or a server that has no archive: exit 1 and
    // a message that says what happened.
    void whatWentWrong_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("args"); // "%dir": the test's database, "%url": a server answering 500
        QTest::addColumn<QStringList>("words");
        const QStringList pair{u"--from"_s, u"wmz"_s, u"--to"_s, u"rub"_s};
        QTest::newRow("archive missing") << u"best"_s << QStringList{u"--archive"_s, u"/nonexistent/data.dat"_s} + pair
                                         << QStringList{u"/nonexistent/data.dat"_s, u"файл не найден"_s};
        QTest::newRow("request file missing")
            << u"alerts"_s << QStringList{u"--dir"_s, u"%dir"_s, u"--file"_s, u"/nonexistent/zay.dat"_s}
            << QStringList{u"/nonexistent/zay.dat"_s, u"файл не найден"_s};
        QTest::newRow("server error") << u"best"_s << QStringList{u"--url"_s, u"%url"_s} + pair
                                      << QStringList{u"Невозможно соединиться с сервером"_s, u"ответил 500"_s};
    }
    void whatWentWrong()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, args);
        QFETCH(QStringList, words);
        // A server from the sample data started with an error-status fault, for every row whether
        // used or not; an empty base URL means it did not start.
        ServerProcess server(SampleDir, {u"--fault"_s, u"error-status"_s});
        QVERIFY(!server.baseUrl().isEmpty());
        // The placeholders become the real folder and the server's address.
        args.replaceInStrings(u"%dir"_s, m_dir.path()).replaceInStrings(u"%url"_s, server.baseUrl());
        const Run r = runRates(args, command);
        QCOMPARE(r.code, 1);
        for (const QString &word : words)
            QVERIFY2(r.err.contains(word), qPrintable(r.err));
    }

    void failures()
    {
        // An unknown currency exits 2, naming it.
        Run r = runRates({u"--dir"_s, m_dir.path(), u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Нет такой"_s});
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains(u"Нет такой"_s));

        QTemporaryDir bad;
        QVERIFY(QFile::copy(m_dir.filePath(u"1.dat"_s), bad.filePath(u"1.dat"_s)));
        QVERIFY(QFile::copy(m_dir.filePath(u"2.dat"_s), bad.filePath(u"2.dat"_s)));
        // The second line of 3.dat has only three fields, so the run exits 1, names the file and
        // the line, and prints nothing.
        QVERIFY(WriteFile(bad.filePath(u"3.dat"_s), "1;2;0.0125;10;9\r\n1;2;0.0125\r\n"));
        r = runRates({u"--dir"_s, bad.path(), u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Сбербанк RUB"_s});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(u"3.dat"_s) && r.err.contains(u"строка 2"_s), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());

        // No source at all is bad usage.
        QCOMPARE(runRates({u"--from"_s, u"a"_s, u"--to"_s, u"b"_s}).code, 2);
        // An unknown option is bad usage too, not the parser's own exit status 1.
        r = runRates({u"--dir"_s, m_dir.path(), u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Сбербанк RUB"_s,
                      u"--reserv"_s, u"5"_s});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(u"reserv"_s) && r.out.isEmpty(), qPrintable(r.err));
    }

    // A file named by --history is only ever opened as it is: what is not this program's
    // history is refused and left byte for byte, with nothing made beside it.
    void historyFileIsNeverTakenOver_data()
    {
        QTest::addColumn<QString>("make"); // none, text, foreign, folder, newer, ours
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QStringList pair{u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Сбербанк RUB"_s};
        // Each list starts with its command word, which the test splits off.
        const QStringList history = QStringList{u"history"_s} + pair;
        const QStringList list{u"watch"_s, u"list"_s};
        // watch add gets the m_dir folder as its source for naming the currencies.
        const QStringList add = QStringList{u"watch"_s, u"add"_s, u"--dir"_s, m_dir.path()} + pair;
        const QStringList record{u"record"_s, u"--dir"_s, m_dir.path()};
        const QString notADatabase = u"не является базой данных SQLite; файл не изменен"_s;
        const QString foreign = u"база данных другой программы"_s;
        QTest::newRow("history of a text file") << u"text"_s << history << 1 << notADatabase;
        QTest::newRow("watch list of a text file") << u"text"_s << list << 1 << notADatabase;
        QTest::newRow("record into a text file") << u"text"_s << record << 1 << notADatabase;
        QTest::newRow("history of another database") << u"foreign"_s << history << 1 << foreign;
        QTest::newRow("watch list of another database") << u"foreign"_s << list << 1 << foreign;
        QTest::newRow("watch add to another database") << u"foreign"_s << add << 1 << foreign;
        QTest::newRow("record into another database") << u"foreign"_s << record << 1 << foreign;
        QTest::newRow("history of a folder") << u"folder"_s << history << 1 << u"каталог"_s;
        QTest::newRow("history of a newer program") << u"newer"_s << history << 1 << u"более новой версией"_s;
        QTest::newRow("history of no file") << u"none"_s << history << 1 << u"файл не найден"_s;
        QTest::newRow("watch list of no file") << u"none"_s << list << 1 << u"файл не найден"_s;
        QTest::newRow("watch remove from no file")
            << u"none"_s << QStringList{u"watch"_s, u"remove"_s} + pair << 1 << u"файл не найден"_s;
        // With no file, record and watch add create one, while history, watch list and watch
        // remove refuse.
        QTest::newRow("record makes a new file") << u"none"_s << record << 0 << QString();
        QTest::newRow("watch add makes a new file") << u"none"_s << add << 0 << QString();
        QTest::newRow("history of ours") << u"ours"_s << history << 0 << QString();
    }

    void historyFileIsNeverTakenOver()
    {
        QFETCH(QString, make);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        // Each row gets a fresh folder, so the listing before and after sees only this row's file.
        QTemporaryDir folder;
        const QString path = folder.filePath(u"notes.txt"_s);
        if (make == u"text") {
            QVERIFY(WriteFile(path, "my notes\n"));
        } else if (make == u"folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (make == u"foreign") {
            // Another program's database, in SQLite's own journal mode.
            SqliteDb db;
            // Another program's database, with its own table, made without HistoryStore.
            QVERIFY(!db.open(path, SqliteDb::ReadWrite | SqliteDb::Create).failed());
            QVERIFY(!db.exec("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT)").failed());
        } else if (make != u"none") {
            // ours and newer start from a history made by HistoryStore; newer then sets
            // user_version to 99, which the program reports as a file of a newer version.
            HistoryStore store;
            store.open(path);
            store.close();
            if (make == u"newer") {
                SqliteDb db;
                QVERIFY(!db.open(path, SqliteDb::ReadWrite).failed());
                QVERIFY(!db.exec("PRAGMA user_version=99").failed());
            }
        }
        // The bytes and the folder listing are taken before the run.
        const QByteArray before = ReadFile(path);
        const QStringList filesBefore = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const Run r = runRates(args.mid(1) + QStringList{u"--history"_s, path}, args.first());
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // On refusal, the error names the path, the file is unchanged and no file has appeared
        // beside it.
        if (code != 0) {
            QVERIFY2(r.err.contains(path), qPrintable(r.err));
            QCOMPARE(ReadFile(path), before);
            QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), filesBefore);
        } else if (make == u"none") {
            HistoryStore store;
            store.open(path);
            QCOMPARE(HistoryStore::inspect(path).kind, HistoryFileCheck::Ours);
        }
    }

    // No file name, or SQLite's name for a database in memory: nothing would be kept.
    void historyNeedsAFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("in memory") << u":memory:"_s;
    }

    void historyNeedsAFileName()
    {
        QFETCH(QString, name);
        // For both watch list and record, an empty name or ":memory:" is bad usage that names
        // --history.
        for (const QStringList &args :
             {QStringList{u"watch"_s, u"list"_s}, QStringList{u"record"_s, u"--dir"_s, m_dir.path()}}) {
            const Run r = runRates(args.mid(1) + QStringList{u"--history"_s, name}, args.first());
            QCOMPARE(r.code, 2);
            QVERIFY2(r.err.contains(u"--history"_s), qPrintable(r.err));
        }
    }

    // watch add keeps the pair as a database names it: the one given, or the monitor's last
    // archive; a name no database knows is refused, never stored as typed.
    void watchAddNamesCurrenciesAsADatabase_data()
    {
        QTest::addColumn<QStringList>("source");
        QTest::addColumn<bool>("monitorArchive");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("code");
        QTest::newRow("parts of names, by a folder") << QStringList{u"--dir"_s, m_dir.path()} << false << u"wmz"_s << 0;
        // The source is the monitor's archive, found through XDG_CACHE_HOME and opened with
        // --password alone.
        QTest::newRow("parts of names, by the monitor's archive") << QStringList() << true << u"wmz"_s << 0;
        QTest::newRow("no database at all") << QStringList() << false << u"wmz"_s << 2;
        QTest::newRow("a name the database does not know")
            << QStringList{u"--dir"_s, m_dir.path()} << false << u"wmx"_s << 2;
    }

    void watchAddNamesCurrenciesAsADatabase()
    {
        QFETCH(QStringList, source);
        QFETCH(bool, monitorArchive);
        QFETCH(QString, from);
        QFETCH(int, code);
        // A fresh home per row keeps the cache and the history apart.
        QTemporaryDir home;
        const QString history = home.filePath(u"history.sqlite"_s);
        // The archive goes to cache/pultaro-monitor/kept.dat under the temporary home, where a run
        // with only --password finds it.
        if (monitorArchive) {
            QList<ZipMember> members;
            for (const char *name : {"1.dat", "2.dat", "3.dat"})
                members.push_back({name, ReadFile(m_dir.filePath(QLatin1String(name)))});
            QVERIFY(QDir().mkpath(home.filePath(u"cache/pultaro-monitor"_s)));
            QVERIFY(MakeArchive(home.filePath(u"cache/pultaro-monitor/kept.dat"_s), members, "secret"));
            source = {u"--password"_s, u"secret"_s};
        }
        // Every run uses the temporary cache folder and the temporary history.
        auto run = [&](const QStringList &args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates"), args + QStringList{u"--history"_s, history});
            p.waitForFinished(30000);
            return Run{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                       QString::fromUtf8(p.readAllStandardError())};
        };
        // "wmz" and "сбер" are parts of names and are resolved through the source.
        const Run added = run(QStringList{u"watch"_s, u"add"_s, u"--from"_s, from, u"--to"_s, u"сбер"_s} + source);
        QVERIFY2(added.code == code, qPrintable(added.err));
        // A refused add must not create the history file.
        if (code != 0) {
            QVERIFY(!QFile::exists(history));
            return;
        }
        // The pair is stored under the database's full names, tab-separated.
        QCOMPARE(run({u"watch"_s, u"list"_s}).out, u"WebMoney WMZ\tСбербанк RUB\n"_s);
    }

    // --digits takes the range of the monitor's setting, in both commands.
    void digitsRange_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");
        // Both commands get rows for the limits 0 and 10 and for values just outside them or not
        // numbers.
        for (const QString &command : {u"best"_s, u"alerts"_s}) {
            const QByteArray c = command.toUtf8();
            QTest::addRow("%s: 0", c.constData()) << command << u"0"_s << 0 << QString();
            QTest::addRow("%s: 10", c.constData()) << command << u"10"_s << 0 << QString();
            QTest::addRow("%s: 11", c.constData())
                << command << u"11"_s << 2 << u"Параметр --digits принимает число от 0 до 10"_s;
            QTest::addRow("%s: -1", c.constData())
                << command << u"-1"_s << 2 << u"Параметр --digits принимает число от 0 до 10"_s;
            QTest::addRow("%s: not a number", c.constData())
                << command << u"x"_s << 2 << u"Параметр --digits принимает число от 0 до 10"_s;
        }
    }

    void digitsRange()
    {
        QFETCH(QString, command);
        QFETCH(QString, digits);
        QFETCH(int, code);
        QFETCH(QString, error);
        QTemporaryDir home;
        const QString zay = home.filePath(u"zay.dat"_s);
        // An empty request file, so alerts has nothing to report.
        QVERIFY(WriteFile(zay, QByteArray()));
        QStringList args{u"--dir"_s, m_dir.path(), u"--digits"_s, digits};
        args += command == u"best"_s ? QStringList{u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Сбербанк RUB"_s}
                                     : QStringList{u"--file"_s, zay, u"--dry-run"_s};
        const Run r = runRates(args, command);
        QCOMPARE(r.code, code);
        // An accepted value leaves stderr empty.
        QVERIFY2(error.isEmpty() ? r.err.isEmpty() : r.err.contains(error), qPrintable(r.err));
    }

    void helpAndVersion()
    {
        const Run version = runRates({}, QStringLiteral("--version"));
        QCOMPARE(version.code, 0);
        // The version string comes from the build's PULTARO_VERSION.
        QCOMPARE(version.out, QStringLiteral("pultaro-rates " PULTARO_VERSION "\n"));
        const Run help = runRates({}, QStringLiteral("--help"));
        QCOMPARE(help.code, 0);
        for (const char *option : {"--dir", "--archive", "--url", "--from", "--to", "--give", "--file", "--version"})
            QVERIFY2(help.out.contains(QLatin1String(option)), option);
        // Both commands are described, whichever is named with --help.
        for (const QString &command : {u"best"_s, u"alerts"_s}) {
            // --help after either command prints both commands' descriptions.
            const Run named = runRates({u"--help"_s}, command);
            QCOMPARE(named.code, 0);
            QVERIFY2(named.out.contains(u"лучшие курсы пары валют"_s) &&
                         named.out.contains(u"проверка заявок на оповещение"_s),
                     qPrintable(named.out));
        }
    }

    void checksAlerts()
    {
        QTemporaryDir work;
        const QString zay = work.filePath(QStringLiteral("zay.dat"));
        // Met by Zero (100) and Beta (90) against the 85 asked.
        const QByteArray met = "1;2;20.12.2024 12:00:00;85.00;100.00;1";
        // "85,00" in the file makes a bad line, though a comma on the command line is accepted.
        const QByteArray bad = "1;2;20.12.2024 12:00:00;85,00;100.00;1";
        // Lapsed one second before --now.
        const QByteArray lapsed = "1;2;15.12.2024 11:59:59;85.00;100.00;1";
        // Asks 200 RUB, more than any offer gives, with a date and no time.
        const QByteArray pending = "1;2;20.12.2024;200.00;0.00;1";
        // The line ends are mixed: CRLF, LF, and none after the last line.
        const QByteArray before = met + "\r\n" + bad + "\r\n" + lapsed + "\n" + pending;
        QVERIFY(WriteFile(zay, before));
        const QStringList args{u"--dir"_s, m_dir.path(), u"--file"_s, zay, u"--now"_s, u"15.12.2024 12:00:00"_s};

        // Zero gives 100 and Beta 90 for one WMZ, Alpha only 80.
        const QString expected = QStringLiteral(
            "Вы подавали заявку на оповещение:обменять валюту по курсу 1.00 WebMoney WMZ за 85.00 Сбербанк RUB "
            "с необходимым резервом 100.00 Сбербанк RUB.\n"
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

        // A real run prints with one decimal, then rewrites the file. The met and lapsed lines go,
        // the bad and pending lines stay, and each now ends in CRLF. The exit code stays 1.
        r = runRates(args + QStringList{u"--digits"_s, u"1"_s}, QStringLiteral("alerts"));
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.contains(QStringLiteral("Zero\t1.0 WebMoney WMZ->100.0 Сбербанк RUB\t999.0\n")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bad + "\r\n" + pending + "\r\n");
        f.close();

        // Mended, nothing more to report; later than every deadline, nothing is left.
        QVERIFY(WriteFile(zay, pending + "\r\n"));
        // With only the pending request left, nothing is printed and the run exits 0.
        r = runRates(args, QStringLiteral("alerts"));
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.isEmpty());
        // After its deadline the pending request lapses, and the file is emptied.
        r = runRates({u"--dir"_s, m_dir.path(), u"--file"_s, zay, u"--now"_s, u"21.12.2024 00:00:01"_s},
                     QStringLiteral("alerts"));
        QCOMPARE(r.code, 0);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray());
        f.close();

        // No --file, or an unreadable --now, is bad usage; a data folder that does not exist is a
        // failure.
        QCOMPARE(runRates({u"--dir"_s, m_dir.path()}, QStringLiteral("alerts")).code, 2);
        QCOMPARE(
            runRates({u"--dir"_s, m_dir.path(), u"--file"_s, zay, u"--now"_s, u"завтра"_s}, QStringLiteral("alerts"))
                .code,
            2);
        QCOMPARE(runRates({u"--dir"_s, work.filePath(u"none"_s), u"--file"_s, zay}, QStringLiteral("alerts")).code, 1);
    }

    // The monitor appends while the companion checks the same file in a loop: every append
    // that returned must be in the file at the end. Each append also adds a lapsed request, so
    // that every check has something to remove and rewrites the file.
    void appendsSurviveAConcurrentCheck()
    {
        QTemporaryDir work;
        const QString zay = work.filePath(u"zay.dat"_s);
        const QString stop = work.filePath(u"stop"_s);
        // A lapsed request that the first check removes.
        QVERIFY(WriteFile(zay, "1;2;01.01.2000;1.00;0.00;1\r\n"));
        QProcess checker;
        checker.setProgram(u"sh"_s);
        // sh runs alerts again and again until the stop file exists, discarding the output. $1 is
        // the stop file, $2 the program, $3 the data folder and $4 the request file.
        checker.setArguments({u"-c"_s,
                              u"while [ ! -e \"$1\" ]; do \"$2\" alerts --dir \"$3\" --file \"$4\" "
                              "--now '15.12.2024 12:00:00' >/dev/null 2>&1; done"_s,
                              u"sh"_s, stop, QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates"), m_dir.path(), zay});
        checker.start();
        QVERIFY(checker.waitForStarted());
        // The checker has run once it has emptied the file.
        QTRY_VERIFY_WITH_TIMEOUT(ReadFile(zay).isEmpty(), 30000);

        constexpr int Appends = 300;
        for (int i = 0; i < Appends; ++i) {
            // Each pending line differs by its reserve i, so all 300 can be told apart; the lapsed
            // line is the same each time.
            QVERIFY(appendZayLine(zay, QByteArray("1;2;20.12.2024;500.00;") + QByteArray::number(i) + ".00;1"));
            QVERIFY(appendZayLine(zay, "1;2;01.01.2000;1.00;0.00;1"));
        }
        // The stop file ends the loop once the current check returns.
        QVERIFY(WriteFile(stop, "x"));
        QVERIFY(checker.waitForFinished(30000));

        // Splitting on '\n' leaves a CR at the end of a line, which trimmed() removes from the
        // pending lines.
        const QList<QByteArray> lines = ReadFile(zay).split('\n');
        int lapsed = 0;
        QSet<QByteArray> pending;
        for (const QByteArray &line : lines) {
            if (line.startsWith("1;2;01.01.2000;"))
                ++lapsed;
            else if (!line.isEmpty())
                pending << line.trimmed();
        }
        // The checker did remove lapsed requests while the appends ran...
        QVERIFY2(lapsed < Appends, qPrintable(QString::number(lapsed)));
        // ...and lost none of the others.
        for (int i = 0; i < Appends; ++i)
            QVERIFY2(pending.contains(QByteArray("1;2;20.12.2024;500.00;") + QByteArray::number(i) + ".00;1"),
                     qPrintable(QString::number(i)));
        // Exactly the 300 pending lines and no other distinct line, such as a torn one.
        QCOMPARE(pending.size(), Appends);
    }
};

QTEST_GUILESS_MAIN(TstCompanion)
#include "tst_companion.moc"
