// The stored requests as the requests window lists and removes them: a removal takes out one
// line and its end and leaves every other byte of zay.dat, odd lines included, as it was.
#include "alerts/newrequest.h"
#include "alerts/zayrequests.h"
#include "fulldisk.h"
#include "testfiles.h"
#include "util/textutil.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QByteArray A = "12;40;20.12.2030 10:00:00;95.50;1500.00;1";
const QByteArray B = "40;12;21.12.2030 11:30:00;2.00;10.00;2";
const QByteArray C = "5;40;22.12.2030 00:00:00;4100000.00;0.00;1";

} // namespace

class TstZayRequests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setDecimalSeparator(u'.'); }

    void entriesListEveryLine()
    {
        const QVector<ZayEntry> entries = zayEntries({A, "12;40;bad;30.00;1500.00;1", QByteArray(), B});
        QCOMPARE(entries.size(), 4);
        QVERIFY(entries[0].readable);
        QCOMPARE(entries[0].request.first, 12);
        QCOMPARE(entries[0].request.change, 40);
        QCOMPARE(entries[0].request.need, 95.5);
        QCOMPARE(entries[0].request.rezerv, 1500.0);
        QCOMPARE(entries[0].request.srok, QDateTime(QDate(2030, 12, 20), QTime(10, 0)));
        for (int i : {1, 2}) {
            QVERIFY(!entries[i].readable);
            QVERIFY(!entries[i].error.isEmpty());
        }
        QCOMPARE(entries[1].line, "12;40;bad;30.00;1500.00;1");
        QVERIFY(entries[3].readable);
        QCOMPARE(entries[3].request.px, 2);
    }

    void remove_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QByteArray>("after");
        const auto row = [](const char *name, bool exists, const QByteArray &before, const QByteArray &line,
                            ZayRemoval outcome, const QByteArray &after) {
            QTest::newRow(name) << exists << before << line << int(outcome) << after;
        };
        const auto removed = ZayRemoval::Removed;
        const auto missing = ZayRemoval::Missing;
        const QByteArray three = A + "\r\n" + B + "\r\n" + C + "\r\n";
        row("first of three", true, three, A, removed, B + "\r\n" + C + "\r\n");
        row("middle of three", true, three, B, removed, A + "\r\n" + C + "\r\n");
        row("last of three", true, three, C, removed, A + "\r\n" + B + "\r\n");
        // Ends other than the program's own CR LF stay as they were written.
        row("mixed line ends", true, A + "\n" + B + "\r" + C, B, removed, A + "\n" + C);
        row("last line without an end", true, A + "\r\n" + C, C, removed, A + "\r\n");
        row("odd lines kept", true, "garbage;;\r\n\r\n" + B + "\r\n12;40;bad;1;1;1\n", B, removed,
            "garbage;;\r\n\r\n12;40;bad;1;1;1\n");
        row("an odd line itself", true, A + "\r\ngarbage\xE9;\r\n" + B, "garbage\xE9;", removed, A + "\r\n" + B);
        row("the first of two alike", true, A + "\r\n" + B + "\n" + A + "\r", A, removed, B + "\n" + A + "\r");
        row("vanished meanwhile", true, A + "\r\n" + C + "\r\n", B, missing, A + "\r\n" + C + "\r\n");
        // A line is the whole line, not a part of one.
        row("a prefix is no line", true, A + "\r\n", A.first(10), missing, A + "\r\n");
        row("empty file", true, QByteArray(), A, missing, QByteArray());
        row("missing file", false, QByteArray(), A, missing, QByteArray());
    }

    void remove()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, line);
        QFETCH(int, outcome);
        QFETCH(QByteArray, after);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"zay.dat"_s);
        if (exists)
            QVERIFY(WriteFile(path, before));
        const ZayRemoveResult result = removeZayRequest(path, line, 0);
        QCOMPARE(int(result.outcome), outcome);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        if (exists)
            QCOMPARE(ReadFile(path), after);
        // Nothing is left beside the file: no lock, no temporary copy, and no file made up.
        QCOMPARE(filesUnder(dir.path()), exists ? QStringList{u"zay.dat"_s} : QStringList());
    }

    // Another holder keeps the lock past the wait: nothing is written and the reason says so.
    void lockNotHadLeavesTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"zay.dat"_s);
        const QByteArray before = A + "\r\n" + B + "\r\n";
        QVERIFY(WriteFile(path, before));
        const ZayLock held(path);
        QVERIFY(held.error().isEmpty());
        const ZayRemoveResult result = removeZayRequest(path, A, 50);
        QCOMPARE(int(result.outcome), int(ZayRemoval::Failed));
        QVERIFY2(result.error.contains(u"занят"_s), qPrintable(result.error));
        QCOMPARE(ReadFile(path), before);
    }

    // A disk that takes nothing: the old file stays whole and the reason names it.
    void fullDiskLeavesTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"zay.dat"_s);
        const QByteArray before = A + "\r\n" + B + "\r\n";
        QVERIFY(WriteFile(path, before));
        ZayRemoveResult result;
        OnAFullDisk([&] { result = removeZayRequest(path, A, 0); });
        QCOMPARE(int(result.outcome), int(ZayRemoval::Failed));
        QVERIFY2(result.error.contains(path), qPrintable(result.error));
        QCOMPARE(ReadFile(path), before);
    }

    // The notes of requests sent by e-mail: the request as the server took it, then the address;
    // a new note drops those whose deadline has passed and keeps what does not read.
    void mailNotes()
    {
        const QDateTime now(QDate(2030, 12, 20), QTime(9, 0));
        NotifyForm form;
        form.first = 1;
        form.change = 9;
        form.account = u"user;x@mail.example"_s;
        form.rezervText = u"5"_s + QChar(0x00A0) + u"000.5"_s;
        form.srokIndex = 0; // 6 hours
        form.wanted = {2, 0.25};
        const QByteArray note = zayMailLine(sentZay(form, now), form.account);
        QCOMPARE(note, "1;9;20.12.2030 15:00:00;0.25;5000.50;2;user;x@mail.example");
        form.rezervText = u"много"_s; // sent as typed; the note shows no reserve
        QCOMPARE(sentZay(form, now).rezerv, 0.0);

        QTemporaryDir dir;
        const QString path = zayMailPath(dir.filePath(u"zay.dat"_s));
        QCOMPARE(QFileInfo(path).fileName(), u"zay-mail.dat"_s);
        const QByteArray lapsed = "1;9;20.12.2030 08:59:59;2.00;0.00;1;old@mail.example";
        QVERIFY(WriteFile(path, lapsed + "\n" + A + "\n" + C + ";c@mail.example\n"));
        QString error;
        QVERIFY2(noteZayMail(path, note, now, &error), qPrintable(error));
        QCOMPARE(ReadFile(path), A + "\r\n" + C + ";c@mail.example\r\n" + note + "\r\n");

        const QVector<ZayEntry> entries = zayMailEntries(splitZayLines(ReadFile(path)));
        QCOMPARE(entries.size(), 3);
        QVERIFY(!entries[0].readable); // a request without an address is no note
        QCOMPARE(entries[1].address, u"c@mail.example"_s);
        QCOMPARE(entries[1].request.need, 4100000.0);
        QCOMPARE(entries[2].address, u"user;x@mail.example"_s);
        QCOMPARE(entries[2].request.rezerv, 5000.5);
    }
};

QTEST_GUILESS_MAIN(TstZayRequests)
#include "tst_zayrequests.moc"
