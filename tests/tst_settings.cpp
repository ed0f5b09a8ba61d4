/*
 * Tests how Settings are loaded from and saved to a registry-export text file. The file has a
 * REGEDIT4 header, one key, and typed value lines (dword, hex binary, quoted string). Each test
 * writes a file, either by hand or with SaveSettings, then reads it back with LoadSettings into a
 * Settings, or with RegKeyFile to inspect each stored value's type and raw content. The only
 * shared state is the temporary directory m_dir: data rows of one test reuse the same file name,
 * and each row overwrites what the previous row wrote. The cases cover a first start, missing and
 * wrongly typed values, range limits, a saturating run counter, a file size bound, parsing the
 * threshold from text, and a failing write that must leave the old file intact.
 */
#include "settings/setupvalues.h"
#include "settings/regfile.h"
#include "settings/settings.h"
#include "testfiles.h"
#include "util/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <limits>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

class TstSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Every test file lives in m_dir, which QTemporaryDir removes with its contents when the test
    // object is destroyed.
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    // Reads the program's key back independently of LoadSettings, so tests can check how each
    // value was stored (its type, dword or bytes) and not only what it loads as.
    static RegKeyFile readKey(const QString &file)
    {
        RegKeyFile key;
        key.open(file, SettingsKeyName);
        return key;
    }
    // The settings read from a key written by hand with these value lines.
    static Settings loadedFrom(const QString &file, const QByteArray &lines)
    {
        // Default-constructed rather than Settings::Defaults(), so any field LoadSettings skips
        // keeps the constructor's start value, which the tests compare against.
        Settings s;
        // The caller's value lines follow the key line, with one final CRLF appended. A write
        // failure only warns, and the test then checks whatever LoadSettings makes of the file.
        if (!WriteFile(file, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Zirmon]\r\n" + lines + "\r\n"))
            qWarning("cannot write %s", qPrintable(file));
        LoadSettings(s, file);
        return s;
    }

private slots:
    void firstStartWritesDefaults()
    {
        // The file sits in a subdirectory that does not exist yet; the key checks below show the
        // defaults still end up written there.
        const QString file = path("first/Zirmon.reg");
        Settings s;
        LoadSettings(s, file);
        QCOMPARE(s.reserve, 1.0);
        QVERIFY(s.reservechecked);
        QCOMPARE(s.digits, 3);
        QVERIFY(s.filtrblchecked);
        // In memory the count stays 0, while the file gets 1 (checked below): the count written is
        // one more than the count held.
        QCOMPARE(s.run_count, 0);
        QVERIFY(!s.refresh5);
        QVERIFY(s.show_banner);
        QCOMPARE(s.no_used_valutas, QString());
        QVERIFY(s.desktop_notifications);

        // A first start writes every field, including the two item indexes that Settings tests do
        // not read here.
        const RegKeyFile key = readKey(file);
        for (const char *name :
             {"valuta1itemindex", "valuta2itemindex", "reserve", "reservechecked", "digits", "filtrblchecked",
              "run_count", "refresh5", "show_banner", "no_used_valutas", "desktop_notifications"})
            QVERIFY2(key.has(QLatin1String(name)), name);
        QCOMPARE(key.value(u"run_count"_s)->dword, 1u);
        // The indexes are stored as dword ffffffff and only read as -1 after a cast to a signed
        // 32-bit value.
        QCOMPARE(qint32(key.value(u"valuta1itemindex"_s)->dword), -1);
        QCOMPARE(qint32(key.value(u"valuta2itemindex"_s)->dword), -1);
        // The threshold is stored as the double's eight raw bytes in a binary value, not as text
        // or a dword.
        QCOMPARE(key.value(u"reserve"_s)->binary, QByteArray::fromHex("000000000000f03f"));
        QCOMPARE(key.value(u"reserve"_s)->type, RegValue::Binary);
        QCOMPARE(key.value(u"no_used_valutas"_s)->type, RegValue::String);
        QCOMPARE(key.value(u"desktop_notifications"_s)->type, RegValue::Dword);
        QCOMPARE(key.value(u"desktop_notifications"_s)->dword, 1u);
    }

    void missingValueKeepsStartValue()
    {
        // The file exists, so this is not a first start: absent values keep the
        // default-constructed start values, e.g. digits 0 and reserve 0.0, not the Defaults() 3
        // and 1.0.
        const QString file = path("missing.reg");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Zirmon]\r\n\"reservechecked\"=dword:00000001\r\n");
        f.close();
        Settings s;
        LoadSettings(s, file);
        QCOMPARE(s.digits, 0);
        QVERIFY(s.reservechecked);
        QCOMPARE(s.reserve, 0.0);
        // A key written before desktop notifications existed: they are on.
        QVERIFY(s.desktop_notifications);
    }

    // Turned off, they stay off; stored with another type, the value counts as missing.
    void desktopNotificationsStored_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("on");
        QTest::newRow("off") << QByteArray("dword:00000000") << false;
        QTest::newRow("on") << QByteArray("dword:00000001") << true;
        // A quoted string where a dword is expected counts as missing, so the start value true
        // stands.
        QTest::newRow("a string") << QByteArray("\"0\"") << true;
    }
    void desktopNotificationsStored()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, on);
        const QString file = path("notifications.reg");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Zirmon]\r\n\"desktop_notifications\"=" + stored +
                "\r\n");
        f.close();
        Settings s;
        LoadSettings(s, file);
        QCOMPARE(s.desktop_notifications, on);
        // Flipping and saving, then loading into a fresh Settings, checks that both true and false
        // survive a save; the 0 and 1 are the two item indexes written.
        s.desktop_notifications = !on;
        QVERIFY(SaveSettings(s, file, 0, 1));
        Settings back;
        LoadSettings(back, file);
        QCOMPARE(back.desktop_notifications, !on);
    }

    void wrongTypeCountsAsMissing()
    {
        const QString file = path("types.reg");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Each value here has a type other than the one its field expects, except show_banner,
        // whose dword 2 has the right type. refresh5 has the right type but a dword body that does
        // not parse.
        f.write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Zirmon]\r\n"
                "\"digits\"=\"5\"\r\n\"reserve\"=dword:00000002\r\n\"no_used_valutas\"=dword:00000003\r\n"
                "\"run_count\"=hex:04,00,00,00\r\n\"show_banner\"=dword:00000002\r\n\"refresh5\"=dword:xyz\r\n");
        f.close();
        Settings s;
        LoadSettings(s, file);
        QCOMPARE(s.digits, 0);
        QCOMPARE(s.reserve, 0.0);
        QCOMPARE(s.no_used_valutas, QString());
        QCOMPARE(s.run_count, 0);
        // Only 0 reads as false, so dword 2 loads as true rather than counting as missing.
        QVERIFY(s.show_banner); // any value other than 0 is true
        // The unparseable dword counts as missing and keeps the start value false.
        QVERIFY(!s.refresh5);
    }

    void roundTripAndRunCount()
    {
        const QString file = path("round.reg");
        Settings s = Settings::Defaults();
        s.run_count = 4;
        s.reserve = 1234.5;
        s.digits = 7;
        s.refresh5 = true;
        s.no_used_valutas = QStringLiteral("12-40-7");
        // Saving twice from the same in-memory count of 4 stores 5 both times: each save writes
        // the held count plus one, not the file's count plus one.
        QVERIFY(SaveSettings(s, file, 3, 5));
        QVERIFY(SaveSettings(s, file, 3, 5));
        QCOMPARE(readKey(file).value(u"run_count"_s)->dword, 5u);

        Settings back;
        LoadSettings(back, file);
        QCOMPARE(back.run_count, 5);
        QCOMPARE(back.reserve, 1234.5);
        QCOMPARE(back.digits, 7);
        QVERIFY(back.refresh5);
        // The two index arguments of SaveSettings come back as valuta1itemindex and
        // valuta2itemindex.
        QCOMPARE(back.valuta1itemindex, 3);
        QCOMPARE(back.valuta2itemindex, 5);
        QCOMPARE(back.no_used_valutas, QStringLiteral("12-40-7"));
    }

    // The main window's values: none written until the window has been closed once, then read
    // back as written; the original values keep their form.
    void windowValuesRoundTrip()
    {
        const QString file = path("window.reg");
        const QStringList names = {u"main_window"_s, u"lv_columns"_s, u"lv_sort_column"_s, u"lv_sort_direction"_s};
        Settings s = Settings::Defaults();
        // Defaults hold an empty geometry and no column layout, and the loop shows nothing is
        // written for them.
        QVERIFY(SaveSettings(s, file, 0, 1));
        for (const QString &name : names)
            QVERIFY2(!readKey(file).has(name), qPrintable(name));
        Settings back;
        LoadSettings(back, file);
        QVERIFY(back.main_window.isEmpty());
        // When missing, the sort column loads as -1 and the direction as 1.
        QCOMPARE(back.lv_sort_column, -1);
        QCOMPARE(back.lv_sort_direction, 1);

        // Geometry bytes include 0xff and NUL bytes, so the check proves the binary value survives
        // byte for byte.
        s.main_window = QByteArray::fromHex("01d9d0cb0003") + QByteArray(60, '\xff') + QByteArray(3, '\0');
        s.lv_columns = u"783 230 196 196 70 55"_s;
        s.lv_sort_column = 3;
        s.lv_sort_direction = -1;
        QVERIFY(SaveSettings(s, file, 0, 1));
        Settings again;
        LoadSettings(again, file);
        QCOMPARE(again.main_window, s.main_window);
        QCOMPARE(again.lv_columns, s.lv_columns);
        QCOMPARE(again.lv_sort_column, 3);
        QCOMPARE(again.lv_sort_direction, -1);
        QCOMPARE(again.digits, s.digits);
        // Adding the window values leaves the older values in their stored forms: digits as a
        // dword, the threshold as eight bytes.
        QCOMPARE(readKey(file).value(u"digits"_s)->type, RegValue::Dword);
        QCOMPARE(readKey(file).value(u"reserve"_s)->binary.size(), 8);
    }

    // Hand-made or damaged values of the window count as missing.
    void oddWindowValues_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("geometry");
        // Together the rows show the accepted ranges: a sort column from -1 to 4 and a direction
        // of only 1 or -1. Anything else reads as missing (-1 and 1).
        QTest::newRow("last column") << QByteArray("\"lv_sort_column\"=dword:00000004") << 4 << 1 << false;
        QTest::newRow("cheapest first") << QByteArray("\"lv_sort_column\"=dword:ffffffff") << -1 << 1 << false;
        QTest::newRow("column 5") << QByteArray("\"lv_sort_column\"=dword:00000005") << -1 << 1 << false;
        QTest::newRow("column -2") << QByteArray("\"lv_sort_column\"=dword:fffffffe") << -1 << 1 << false;
        QTest::newRow("descending") << QByteArray("\"lv_sort_direction\"=dword:ffffffff") << -1 << -1 << false;
        QTest::newRow("direction 0") << QByteArray("\"lv_sort_direction\"=dword:00000000") << -1 << 1 << false;
        QTest::newRow("direction 2") << QByteArray("\"lv_sort_direction\"=dword:00000002") << -1 << 1 << false;
        // Geometry as hex bytes is kept whatever its length, even two bytes; the same content as a
        // quoted string counts as missing.
        QTest::newRow("geometry") << QByteArray("\"main_window\"=hex:01,d9") << -1 << 1 << true;
        QTest::newRow("geometry as text") << QByteArray("\"main_window\"=\"01d9\"") << -1 << 1 << false;
    }
    void oddWindowValues()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, column);
        QFETCH(int, direction);
        QFETCH(bool, geometry);
        // loadedFrom wraps the single line in the file header; every row rewrites the same
        // oddwindow.reg.
        const Settings s = loadedFrom(path("oddwindow.reg"), line);
        QCOMPARE(s.lv_sort_column, column);
        QCOMPARE(s.lv_sort_direction, direction);
        QCOMPARE(!s.main_window.isEmpty(), geometry);
    }

    void stringsKeepQuotesAndCyrillic()
    {
        const QString file = path("text.reg");
        Settings s = Settings::Defaults();
        // A quote, a backslash and Cyrillic letters are the characters the quoted string form of
        // the file must escape or encode and then decode again.
        s.no_used_valutas = QStringLiteral("a\"b\\c Юж");
        QVERIFY(SaveSettings(s, file, 0, 1));
        Settings back;
        LoadSettings(back, file);
        QCOMPARE(back.no_used_valutas, s.no_used_valutas);
    }

    void digitsOutsideTheDialogsRangeCountAsMissing_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("digits");
        // The accepted range is 0 to 10, the same as the dialog's digits spin box. A value beyond
        // it, whether 11, 10^9, 2^31-1 or ffffffff read as -1, keeps the start value 0.
        QTest::newRow("0") << QByteArray("00000000") << 0;
        QTest::newRow("10") << QByteArray("0000000a") << 10;
        QTest::newRow("11") << QByteArray("0000000b") << 0;
        QTest::newRow("10^9") << QByteArray("3b9aca00") << 0;
        QTest::newRow("2^31-1") << QByteArray("7fffffff") << 0;
        QTest::newRow("-1") << QByteArray("ffffffff") << 0;
    }
    void digitsOutsideTheDialogsRangeCountAsMissing()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, digits);
        const QString file = path("digits.reg");
        QVERIFY(WriteFile(
            file, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Zirmon]\r\n\"digits\"=dword:" + stored + "\r\n"));
        Settings s;
        LoadSettings(s, file);
        QCOMPARE(s.digits, digits);
    }

    void runCountSaturates()
    {
        const QString file = path("count.reg");
        Settings s = Settings::Defaults();
        // Saving the largest int must not wrap the plus-one increment to a negative count; the
        // stored and reloaded value stays at the maximum.
        s.run_count = std::numeric_limits<int>::max();
        QVERIFY(SaveSettings(s, file, 0, 0));
        QCOMPARE(readKey(file).value(u"run_count"_s)->dword, quint32(std::numeric_limits<int>::max()));
        Settings back;
        LoadSettings(back, file);
        QCOMPARE(back.run_count, std::numeric_limits<int>::max());
    }

    // Values a damaged or hand-made file may hold: what they read as, and what the next save
    // writes. A non-finite threshold is missing; a count beyond the int range must not come
    // back as 0, which would be a first run again.
    void oddStoredValues_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<double>("reserve");
        QTest::addColumn<int>("runCount");
        QTest::addColumn<quint32>("savedRunCount");
        const int top = std::numeric_limits<int>::max();
        // A non-finite threshold loads as 0.0, as if missing. run_count is absent, so it loads as
        // 0 and the next save writes 1.
        QTest::newRow("reserve NaN") << QByteArray("\"reserve\"=hex:00,00,00,00,00,00,f8,7f") << 0.0 << 0 << 1u;
        QTest::newRow("reserve +inf") << QByteArray("\"reserve\"=hex:00,00,00,00,00,00,f0,7f") << 0.0 << 0 << 1u;
        QTest::newRow("reserve -inf") << QByteArray("\"reserve\"=hex:00,00,00,00,00,00,f0,ff") << 0.0 << 0 << 1u;
        // The largest finite double is accepted unchanged.
        QTest::newRow("reserve largest") << QByteArray("\"reserve\"=hex:ff,ff,ff,ff,ff,ff,ef,7f")
                                         << std::numeric_limits<double>::max() << 0 << 1u;
        // ffffffff and 80000000 exceed the int range and load as the int maximum, not as a
        // negative number or 0. The save then stays at the maximum.
        QTest::newRow("run_count 2^32-1") << QByteArray("\"run_count\"=dword:ffffffff") << 0.0 << top << quint32(top);
        QTest::newRow("run_count 2^31") << QByteArray("\"run_count\"=dword:80000000") << 0.0 << top << quint32(top);
        // One below the maximum loads as is and becomes the maximum on save through the plus-one
        // increment.
        QTest::newRow("run_count 2^31-2")
            << QByteArray("\"run_count\"=dword:7ffffffe") << 0.0 << top - 1 << quint32(top);
    }
    void oddStoredValues()
    {
        QFETCH(QByteArray, line);
        QFETCH(double, reserve);
        QFETCH(int, runCount);
        QFETCH(quint32, savedRunCount);
        const QString file = path("odd.reg");
        Settings s = loadedFrom(file, line);
        QCOMPARE(s.reserve, reserve);
        QCOMPARE(s.run_count, runCount);
        QVERIFY(SaveSettings(s, file, 0, 0));
        QCOMPARE(readKey(file).value(u"run_count"_s)->dword, savedRunCount);
    }

    // A settings file is a few hundred bytes; a huge one is read as no settings at all (the
    // defaults, saved over it), never into memory whole.
    void fileSizeBound_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("read");
        // The bound is inclusive: a file of exactly MaxFileBytes is still read, and one byte more
        // is not.
        QTest::newRow("just under") << RegKeyFile::MaxFileBytes - 1 << true;
        QTest::newRow("at") << RegKeyFile::MaxFileBytes << true;
        QTest::newRow("over") << RegKeyFile::MaxFileBytes + 1 << false;
        QTest::newRow("far over") << RegKeyFile::MaxFileBytes * 2 << false;
    }
    void fileSizeBound()
    {
        QFETCH(qint64, size);
        QFETCH(bool, read);
        const QString file = path("big.reg");
        QByteArray bytes = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Zirmon]\r\n\"digits\"=dword:00000006\r\n";
        // Filler the reader skips: lines that are no value.
        const QByteArray filler(size - bytes.size() - 2, ';');
        bytes += filler + "\r\n";
        QCOMPARE(qint64(bytes.size()), size);
        QVERIFY(WriteFile(file, bytes));
        Settings s;
        LoadSettings(s, file);
        // An unread file behaves like a first start: Defaults() are loaded, not the stored digits
        // of 6.
        QCOMPARE(s.digits, read ? 6 : Settings::Defaults().digits);
        if (!read)
            QVERIFY(QFileInfo(file).size() < 1024); // the defaults took its place
    }

    // The dialog's threshold as typed: blanks around it are no error; a bad one names the field.
    void reserveFromTextCases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("reserve");
        QTest::addColumn<QString>("message");
        // The rows show the parser trims blanks, tabs and no-break spaces, accepts a comma as the
        // decimal separator and an exponent, and rejects letters, inner blanks, overflow and
        // infinity.
        QTest::newRow("blank before") << u" 5"_s << 5.0 << QString();
        QTest::newRow("blanks, tab, no-break space, comma") << u"\t1,5\u00a0 "_s << 1.5 << QString();
        QTest::newRow("exponent") << u"2e3"_s << 2000.0 << QString();
        QTest::newRow("letters") << u"1.5x"_s << 0.0 << u"Величина резерва: '1.5x' не является числом"_s;
        QTest::newRow("blank inside") << u"1 000"_s << 0.0 << u"Величина резерва: '1 000' не является числом"_s;
        // The message quotes the trimmed text, so only blanks appear as ''.
        QTest::newRow("only blanks") << u"  "_s << 0.0 << u"Величина резерва: '' не является числом"_s;
        QTest::newRow("overflow") << u"1e999"_s << 0.0 << u"Величина резерва: '1e999' не является числом"_s;
        QTest::newRow("infinity") << u"inf"_s << 0.0 << u"Величина резерва: 'inf' не является числом"_s;
    }
    void reserveFromTextCases()
    {
        QFETCH(QString, text);
        QFETCH(double, reserve);
        QFETCH(QString, message);
        QString error;
        // Starts at 0 so that a throw leaves 0, which the rejecting rows expect.
        double read = 0;
        try {
            read = reserveFromText(text);
        } catch (const ConversionError &e) {
            error = e.text();
        }
        QCOMPARE(error, message);
        QCOMPARE(read, reserve);
    }

    // A full disk, made real with the file size limit: the write fails part way, at the flush
    // of Qt's buffer inside the save. The old settings must survive and the save say false.
    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("limit");
        // Both limits are below the old file's size, which is checked to exceed 200 bytes, so the
        // new file can never be written whole.
        QTest::newRow("nothing fits") << 0;
        QTest::newRow("part fits") << 100;
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(int, limit);
        // A directory of its own, so the listing below sees only what this save produced.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Zirmon.reg"));
        Settings old = Settings::Defaults();
        old.run_count = 4;
        old.digits = 6;
        QVERIFY(SaveSettings(old, file, 2, 3));
        const QByteArray before = ReadFile(file);
        QVERIFY(before.size() > 200);

        Settings changed = old;
        changed.digits = 1;
        changed.no_used_valutas = QStringLiteral("1-2-3");
        bool saved = true;
        {
            rlimit saved_limit{};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
            // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending
            // the test process.
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved_limit;
            // Only the soft limit is lowered, so the saved limit can be restored afterwards
            // without privileges.
            small.rlim_cur = rlim_t(limit);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
            saved = SaveSettings(changed, file, 2, 3);
            // The limit and the signal handler are restored right after the save and before any
            // check, so a failing check's early return cannot leave them in place.
            setrlimit(RLIMIT_FSIZE, &saved_limit);
            std::signal(SIGXFSZ, previous);
        }
        QVERIFY(!saved);
        QCOMPARE(ReadFile(file), before);
        // Hidden files are listed too: the failed save leaves no extra file behind, only the
        // original.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Zirmon.reg")});
        Settings back;
        LoadSettings(back, file);
        QCOMPARE(back.digits, 6);
        // The old save's count of 4 was stored as 5, which shows the surviving file is the old
        // one.
        QCOMPARE(back.run_count, 5);
    }

    void unwritableKeyIsSkipped()
    {
        // A regular file named blocker cannot serve as a directory, so the path below cannot be
        // created, and SaveSettings must return false.
        QFile blocker(path("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!SaveSettings(Settings::Defaults(), path("blocker/Zirmon.reg"), 0, 0));
    }
};

QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
