/*
 * Checks the text, number, date, e-mail, proxy, network and file-lookup helpers, one Qt Test slot
 * per helper. Each data-driven slot pairs a _data method, which fills named columns row by row,
 * with a method that fetches each row and compares the helper's result. Several number tests set
 * the process-wide decimal separator and loop over both ',' and '.', so each expectation must hold
 * whichever one is active. systemProxyFromEnvironment changes the process environment and removes
 * its variable again before returning. The file tests work inside QTemporaryDir folders, which are
 * deleted when they go out of scope.
 */
#include "util/deployment.h"
#include "util/errors.h"
#include "util/textutil.h"
#include "util/tolvik.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

class TstTextUtil : public QObject {
    Q_OBJECT
private slots:
    // Fields end at each separator. A trailing separator adds no empty field, but an empty field
    // between two separators is kept. ';' alone gives one empty field and ';;' gives two. Empty
    // text gives no fields, a separator may be several characters long, and no field is trimmed.
    void splitStr_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("empty") << ""
                               << ";" << QStringList{};
        QTest::newRow("one") << u"abc"_s << u";"_s << QStringList{u"abc"_s};
        QTest::newRow("two") << u"a;b"_s << u";"_s << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("trailing sep") << u"a;b;"_s << u";"_s << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("empty middle") << u"a;;b"_s << u";"_s << QStringList{u"a"_s, u""_s, u"b"_s};
        QTest::newRow("only sep") << u";"_s << u";"_s << QStringList{u""_s};
        QTest::newRow("sep twice") << u";;"_s << u";"_s << QStringList{u""_s, u""_s};
        QTest::newRow("dashes") << u"1-22-333"_s << u"-"_s << QStringList{u"1"_s, u"22"_s, u"333"_s};
        QTest::newRow("long sep") << u"a<>b<>"_s << u"<>"_s << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("not trimmed") << u" a ; b"_s << u";"_s << QStringList{u" a "_s, u" b"_s};
    }
    void splitStr()
    {
        QFETCH(QString, text);
        QFETCH(QString, sep);
        QFETCH(QStringList, fields);
        QCOMPARE(SplitStr(text, sep), fields);
    }

    void delSpaces()
    {
        QCOMPARE(DelSpaces(QStringLiteral("1\u00A0234,5")), QStringLiteral("1234,5"));
        QCOMPARE(DelSpaces(QStringLiteral(" 1 234\u00A0567.9 ")), QStringLiteral("1234567.9"));
    }

    void strToFloatAnySep()
    {
        // On each pass both '0,5' and '0.5' must read as 0.5. The process separator must be
        // unchanged afterwards, even after the calls that threw ConversionError.
        for (QChar current : {QChar(u','), QChar(u'.')}) {
            setDecimalSeparator(current);
            QCOMPARE(StrToFloatAnySep(u"0,5"_s), 0.5);
            QCOMPARE(StrToFloatAnySep(u"0.5"_s), 0.5);
            QCOMPARE(StrToFloatAnySep(u"5"_s), 5.0);
            QCOMPARE(decimalSeparator(), current);
            QVERIFY_THROWS_EXCEPTION(ConversionError, StrToFloatAnySep(u"1.2.3"_s));
            QVERIFY_THROWS_EXCEPTION(ConversionError, StrToFloatAnySep(u"abc"_s));
            QCOMPARE(decimalSeparator(), current);
        }
    }

    // What the user types, in the calculator and in the alert dialog alike.
    void userAmounts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<double>("value");
        // Rows with reads false carry 0.0 only to fill the column, and their value is never
        // compared. Accepted are either separator, blanks anywhere, an exponent, a sign and a
        // subnormal. Refused are both separators together, two commas, an overflow like 1e999,
        // 'inf', empty text and letters.
        QTest::newRow("comma") << u"70,5"_s << true << 70.5;
        QTest::newRow("point") << u"70.5"_s << true << 70.5;
        QTest::newRow("blanks and a no-break space") << u" 1 234\u00A0567,25 "_s << true << 1234567.25;
        QTest::newRow("exponent") << u"1,5e3"_s << true << 1500.0;
        QTest::newRow("negative") << u"-0,5"_s << true << -0.5;
        QTest::newRow("subnormal") << u"1e-309"_s << true << 1e-309;
        QTest::newRow("both separators") << u"1,234.5"_s << false << 0.0;
        QTest::newRow("two commas") << u"1,2,3"_s << false << 0.0;
        QTest::newRow("beyond a double") << u"1e999"_s << false << 0.0;
        QTest::newRow("infinity") << u"inf"_s << false << 0.0;
        QTest::newRow("empty") << QString() << false << 0.0;
        QTest::newRow("Cyrillic") << u"сто"_s << false << 0.0;
    }
    void userAmounts()
    {
        QFETCH(QString, text);
        QFETCH(bool, reads);
        QFETCH(double, value);
        // Whatever separator the process converts with.
        for (QChar current : {QChar(u','), QChar(u'.')}) {
            setDecimalSeparator(current);
            // No row expects -7, so a failed parse that still wrote to out would fail the
            // comparison with -7.0.
            double out = -7;
            QCOMPARE(parseUserAmount(text, out), reads);
            if (reads) {
                QCOMPARE(out, value);
                // The throwing form must agree with the boolean one on every row.
                QCOMPARE(userAmount(text), value);
            } else {
                QCOMPARE(out, -7.0);
                QVERIFY_THROWS_EXCEPTION(ConversionError, userAmount(text));
            }
        }
    }

    void strictConversions()
    {
        // strToFloat is checked below with '.' active, which is why '1,5' is among the refused
        // texts.
        setDecimalSeparator(u'.');
        // The data files' and the request file's integer fields.
        const auto toInt = [](QByteArrayView text) {
            int value = 0;
            return parseIntBytes(text, value) ? std::optional<int>(value) : std::nullopt;
        };
        QCOMPARE(toInt("-42"), -42);
        QCOMPARE(toInt("+7"), 7);
        // Both int limits are accepted, while 2147483648, one past the maximum, is refused below,
        // so overflow is reported and not wrapped. The minimum goes through long long because
        // 2147483648 does not fit an int before it is negated.
        QCOMPARE(toInt("2147483647"), 2147483647);
        QCOMPARE(toInt("-2147483648"), int(-2147483648LL));
        // Refused: empty text, a lone sign, a character after or before the digits (a blank
        // included) and a decimal point.
        for (const char *bad : {"", "-", "1x", " 1", "2147483648", "1.0"})
            QCOMPARE(toInt(bad), std::nullopt);
        // An exponent and a point with digits on one side only are read. A bare point, a comma,
        // 'inf', 'nan', hexadecimal, a dangling exponent and a doubled sign throw.
        QCOMPARE(strToFloat(u"1e3"_s), 1000.0);
        QCOMPARE(strToFloat(u"1."_s), 1.0);
        QCOMPARE(strToFloat(u".5"_s), 0.5);
        for (const QString &bad : {u""_s, u"."_s, u"1,5"_s, u"inf"_s, u"nan"_s, u"0x10"_s, u"1e"_s, u"--1"_s})
            QVERIFY_THROWS_EXCEPTION(ConversionError, strToFloat(bad));
    }

    // A huge bad text must not make a huge message box: only its start is quoted.
    void conversionErrorsQuoteAShortPrefix()
    {
        // start holds exactly MaxQuotedChars characters, two of them Cyrillic, so the cut counts
        // characters and not UTF-8 bytes.
        const QString start = QStringLiteral("Юж") + QString(MaxQuotedChars - 2, u'7');
        const QString huge = start + QString(1 << 20, u'x');
        QString message;
        try {
            strToFloat(huge);
        } catch (const ConversionError &e) {
            message = e.text();
        }
        // The message must open with the quoted start, an ellipsis marking the cut, and the
        // closing quote, and it must stay under 100 characters despite the mebibyte of input.
        QVERIFY2(message.startsWith(u'\'' + start + u'…' + u'\''), qPrintable(message.left(200)));
        QVERIFY2(message.size() < 100, qPrintable(message.left(200)));
        // Text of at most MaxQuotedChars characters is quoted whole with no ellipsis. The second
        // comparison checks this at exactly that length.
        QCOMPARE(quotedPrefix(QStringLiteral("1,5")), QStringLiteral("'1,5'"));
        QCOMPARE(quotedPrefix(start), u'\'' + start + u'\'');
    }

    // Bytes a message cannot show are written out, so that what is quoted is what was read.
    void conversionErrorsEscapeControlCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // fromUtf8 with an explicit length of 2 keeps the NUL inside the string instead of ending
        // the string there.
        QTest::newRow("NUL") << QString::fromUtf8("3\0", 2) << u"'3\\0' не является числом"_s;
        QTest::newRow("tab and line ends") << u"1\t2\r\n"_s << u"'1\\t2\\r\\n' не является числом"_s;
        // ESC, DEL and the C1 control U+0085 are written as \x with two hex digits. NUL, tab, CR
        // and LF get their short escapes.
        QTest::newRow("other controls") << u"\x1b[1m\x7f"_s << u"'\\x1b[1m\\x7f' не является числом"_s;
        QTest::newRow("C1 control") << QString(QChar(0x85)) << u"'\\x85' не является числом"_s;
        // A backslash is doubled, so a literal backslash-zero cannot be mistaken for an escaped
        // NUL.
        QTest::newRow("backslash doubled") << u"3\\0"_s << u"'3\\\\0' не является числом"_s;
        QTest::newRow("Cyrillic and no-break space as they are") << u"Юж\u00a0"_s << u"'Юж\u00a0' не является числом"_s;
    }
    void conversionErrorsEscapeControlCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QString shown;
        try {
            strToFloat(text);
        } catch (const ConversionError &e) {
            shown = e.text();
        }
        QCOMPARE(shown, message);
        // The cut counts the characters read, not their escapes.
        const QString zeros(MaxQuotedChars + 5, QChar(0));
        // MaxQuotedChars+5 NULs are cut after MaxQuotedChars characters, and each kept NUL becomes
        // a two-character escape, so the quoted part is twice the cut's length.
        QCOMPARE(quotedPrefix(zeros), u'\'' + QString(u"\\0"_s).repeated(MaxQuotedChars) + u'…' + u'\'');
    }

    void timeZoneHours_data()
    {
        // bias is in minutes, with the sign opposite to the hour offset (-180 gives 3). A half
        // hour is dropped toward zero, so -330 gives 5 and 90 gives -1, as integer division of -90
        // by 60 does.
        QTest::addColumn<int>("bias");
        QTest::addColumn<int>("hours");
        QTest::newRow("moscow") << -180 << 3;
        QTest::newRow("india") << -330 << 5;
        QTest::newRow("new york") << 300 << -5;
        QTest::newRow("ninety") << 90 << -1;
        QTest::newRow("utc") << 0 << 0;
    }
    void timeZoneHours()
    {
        QFETCH(int, bias);
        QFETCH(int, hours);
        QCOMPARE(timeZoneHoursFromBias(bias), hours);
    }

    void fileDateTimeHasTwoSecondStamp()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"f"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        // QFileDevice::setFileTime needs an open file, so the file is reopened after the write has
        // been closed.
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QDateTime odd(QDate(2024, 12, 15), QTime(16, 5, 9, 500));
        QVERIFY(f.setFileTime(odd, QFileDevice::FileModificationTime));
        f.close();
        // 16:05:09.500 reads back as 16:05:08: the seconds are rounded down to an even number and
        // the milliseconds are dropped.
        QCOMPARE(GetFileDateTime(path), QDateTime(QDate(2024, 12, 15), QTime(16, 5, 8)));
        // A missing file gives an invalid QDateTime instead of throwing.
        QVERIFY(!GetFileDateTime(dir.filePath(u"missing"_s)).isValid());
    }

    void dateTimeText()
    {
        QCOMPARE(dateTimeToStr(QDateTime(QDate(2024, 12, 15), QTime(16, 5, 9))), QStringLiteral("15.12.2024 16:05:09"));
        // At midnight only the date is written.
        QCOMPARE(dateTimeToStr(QDateTime(QDate(2024, 1, 2), QTime(0, 0))), QStringLiteral("02.01.2024"));
    }

    void email_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        // Row names give the rules. At least two characters must follow the last dot. The local
        // part can't be empty or hold a space or Cyrillic letters. Only one '@' is allowed. '.',
        // '-' and '_' are accepted on both sides.
        QTest::newRow("domain too short") << "ab@b.cd" << false;
        QTest::newRow("ok") << "ab@host.xy" << true;
        QTest::newRow("nothing after dot") << "ab@hostxy." << false;
        QTest::newRow("one after dot") << "ab@hostx.y" << false;
        QTest::newRow("two dots") << "ab@ho.st.x" << true;
        QTest::newRow("space in local") << "a b@host.xy" << false;
        QTest::newRow("empty local") << "@host.xy" << false;
        QTest::newRow("second at") << "ab@ho@st.xy" << false;
        QTest::newRow("no at") << "abhost.xy" << false;
        QTest::newRow("no dot") << "ab@hostxy" << false;
        QTest::newRow("cyrillic") << "ящик@host.xy" << false;
        QTest::newRow("allowed marks") << "a.b-c_d@x-y.example" << true;
    }
    void email()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(IsValidEmail(address), valid);
    }

    void proxyText_data()
    {
        QTest::addColumn<bool>("named");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("use");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // With named true, the http= entry of a per-protocol list is used wherever it stands. A
        // missing or non-numeric port becomes 0 and the host is still used. With named false the
        // text is ignored.
        QTest::newRow("per protocol") << true << "http=proxy1:3128;https=proxy2:443" << true << "proxy1" << 3128;
        QTest::newRow("https first") << true << "https=proxy2:443;http=proxy1:3128" << true << "proxy1" << 3128;
        QTest::newRow("host and port") << true << "proxy1:8080" << true << "proxy1" << 8080;
        QTest::newRow("host only") << true << "proxy1" << true << "proxy1" << 0;
        QTest::newRow("bad port") << true << "proxy1:abc" << true << "proxy1" << 0;
        QTest::newRow("direct") << false << "proxy1:8080" << false << "" << 0;
    }
    void proxyText()
    {
        QFETCH(bool, named);
        QFETCH(QString, text);
        QFETCH(bool, use);
        QFETCH(QString, host);
        QFETCH(int, port);
        const SystemProxy p = parseProxyText(named, text);
        QCOMPARE(p.use, use);
        if (use) {
            QCOMPARE(p.host, host);
            QCOMPARE(p.port, port);
        }
    }

    void internetConnected_data()
    {
        using F = QNetworkInterface::InterfaceFlag;
        // down lacks IsUp and IsRunning, and loopback is excluded, so neither counts as a network.
        const QFlags<F> loopback = QFlags<F>(F::IsUp) | F::IsRunning | F::IsLoopBack;
        const QFlags<F> ethernet = QFlags<F>(F::IsUp) | F::IsRunning | F::CanBroadcast;
        const QFlags<F> down = QFlags<F>(F::CanBroadcast);
        QTest::addColumn<QList<QFlags<F>>>("interfaces");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("connected");
        QTest::newRow("loopback only") << QList<QFlags<F>>{loopback, down} << "http://rates.example.com" << false;
        QTest::newRow("a network") << QList<QFlags<F>>{loopback, ethernet} << "http://rates.example.com" << true;
        QTest::newRow("server on loopback") << QList<QFlags<F>>{loopback} << "http://127.0.0.1:8765" << true;
        QTest::newRow("server on localhost") << QList<QFlags<F>>{} << "http://LocalHost:8765" << true;
        QTest::newRow("server on ::1") << QList<QFlags<F>>{down} << "http://[::1]:8765" << true;
    }
    void internetConnected()
    {
        using F = QNetworkInterface::InterfaceFlag;
        QFETCH(QList<QFlags<F>>, interfaces);
        QFETCH(QString, server);
        QFETCH(bool, connected);
        QCOMPARE(internetConnectedGiven(interfaces, server), connected);
    }

    void systemProxyFromEnvironment()
    {
        // Host and port come from the URL in http_proxy. The variable is removed again so later
        // slots see the environment as before.
        qputenv("http_proxy", "http://proxy9.example:3129");
        SystemProxy p = GetSystemProxy();
        QVERIFY(p.use);
        QCOMPARE(p.host, QStringLiteral("proxy9.example"));
        QCOMPARE(p.port, 3129);
        qunsetenv("http_proxy");
        QVERIFY(!GetSystemProxy().use);
    }

    // Beside the executable wins over the installed place; a directory of that name is no file.
    void firstExistingCases_data()
    {
        QTest::addColumn<QStringList>("holders"); // which of "beside", "installed" hold the file
        QTest::addColumn<QString>("found");
        QTest::newRow("both") << QStringList{u"beside"_s, u"installed"_s} << u"beside"_s;
        QTest::newRow("installed only") << QStringList{u"installed"_s} << u"installed"_s;
        QTest::newRow("beside only") << QStringList{u"beside"_s} << u"beside"_s;
        QTest::newRow("neither") << QStringList{} << "";
        // 'beside/' creates a directory named help.pdf, which must be passed over for the real
        // file in installed.
        QTest::newRow("directory beside") << QStringList{u"installed"_s, u"beside/"_s} << u"installed"_s;
    }
    void firstExistingCases()
    {
        QFETCH(QStringList, holders);
        QFETCH(QString, found);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QStringList dirs{root.filePath(QStringLiteral("beside")), root.filePath(QStringLiteral("installed"))};
        for (const QString &dir : dirs)
            QVERIFY(QDir().mkpath(dir));
        for (const QString &holder : holders) {
            // chopped drops the '/' marker, so both kinds of holder resolve to
            // <root>/<dir>/help.pdf.
            const QString path =
                root.filePath(holder.chopped(holder.endsWith(u'/') ? 1 : 0)) + QStringLiteral("/help.pdf");
            if (holder.endsWith(u'/')) {
                QVERIFY(QDir().mkpath(path));
            } else {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        // The first entry of dirs holding a regular file wins, beside before installed. When none
        // holds one, the result is an empty QString.
        const QString expected = found.isEmpty() ? QString() : root.filePath(found) + QStringLiteral("/help.pdf");
        QCOMPARE(firstExisting(QStringLiteral("help.pdf"), dirs), expected);
    }
};

QTEST_GUILESS_MAIN(TstTextUtil)
#include "tst_textutil.moc"
