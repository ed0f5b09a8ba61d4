// A file that cannot be written or read is told in Russian, with the file named: the atomic
// write under the settings, the saved table and the request files, and the loaders of the data
// files and the request files.
#include "alerts/zay.h"
#include "alerts/zayreports.h"
#include "fulldisk.h"
#include "history/errortext.h"
#include "ratesdb/datafiles.h"
#include "settings/regfile.h"
#include "testfiles.h"
#include "util/errors.h"
#include "util/savefile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// No English of Qt's or the system's once the names of files and folders are taken out.
bool russianOnly(const QString &message)
{
    static const QRegularExpression path(u"/[^\\s:]+"_s);
    static const QRegularExpression latinWord(u"[A-Za-z]{3,}"_s);
    return !QString(message).remove(path).contains(latinWord);
}

} // namespace

class TstFileFailures : public QObject {
    Q_OBJECT

    // Puts the case's obstacle in place under dir; the path of the file to write or read.
    static QString prepare(const QString &setup, const QTemporaryDir &dir)
    {
        if (setup == u"missing folder")
            return dir.filePath(u"no/such/folder/file.dat"_s);
        if (setup == u"folder in the file's place") {
            QDir().mkpath(dir.filePath(u"file.dat"_s));
            return dir.filePath(u"file.dat"_s);
        }
        if (setup == u"file in the folder's place") {
            WriteFile(dir.filePath(u"plain"_s), "x");
            return dir.filePath(u"plain/file.dat"_s);
        }
        if (setup == u"read-only folder") {
            QDir().mkpath(dir.filePath(u"locked"_s));
            QFile::setPermissions(dir.filePath(u"locked"_s), QFile::ReadOwner | QFile::ExeOwner);
            return dir.filePath(u"locked/file.dat"_s);
        }
        return dir.filePath(u"file.dat"_s);
    }

private slots:
    void writesAreToldInRussian_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder in the file's place")
            << u"folder in the file's place"_s << u"на месте файла находится каталог"_s;
        QTest::newRow("file in the folder's place") << u"file in the folder's place"_s << u"не является каталогом"_s;
        QTest::newRow("read-only folder") << u"read-only folder"_s << u"нет доступа"_s;
        QTest::newRow("no file may grow") << u"full"_s << u"файл слишком большой"_s;
    }
    void writesAreToldInRussian()
    {
        QFETCH(QString, setup);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = prepare(setup, dir);
        if (setup == u"read-only folder" &&
            ::access(QFile::encodeName(dir.filePath(u"locked"_s)).constData(), W_OK) == 0)
            QSKIP("this user writes into read-only folders (root)");
        const QByteArray data(100000, 'x');

        QString reason;
        if (setup == u"full")
            OnAFullDisk([&] { QVERIFY(!writeFileAtomically(path, data, &reason)); });
        else
            QVERIFY(!writeFileAtomically(path, data, &reason));
        QVERIFY2(reason.contains(expected), qPrintable(reason));
        QVERIFY2(russianOnly(reason), qPrintable(reason));

        // The callers name the file.
        QString zayError;
        const auto write = [&] { return writeZayFile(path, {QByteArray(100000, '1')}, &zayError); };
        if (setup == u"full")
            OnAFullDisk([&] { QVERIFY(!write()); });
        else
            QVERIFY(!write());
        QVERIFY2(zayError.contains(path) && zayError.contains(expected), qPrintable(zayError));
        QVERIFY2(russianOnly(zayError), qPrintable(zayError));
        RegKeyFile key;
        QString settingsError;
        key.setDword(u"digits"_s, 4);
        const auto save = [&] { return key.save(path, u"Software\\Test"_s, &settingsError); };
        if (setup != u"full") {
            QVERIFY(!save());
            QVERIFY2(settingsError.contains(QDir::toNativeSeparators(path)) && settingsError.contains(expected),
                     qPrintable(settingsError));
        }
    }

    void readsAreToldInRussian_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing folder") << u"missing folder"_s << u"файл не найден"_s;
        QTest::newRow("folder in the file's place")
            << u"folder in the file's place"_s << u"на месте файла находится каталог"_s;
        QTest::newRow("file in the folder's place") << u"file in the folder's place"_s << u"не является каталогом"_s;
    }
    void readsAreToldInRussian()
    {
        QFETCH(QString, setup);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = prepare(setup, dir);
        QString message;
        try {
            LoadValutas(path);
        } catch (const PultaroError &e) {
            message = e.text();
        }
        QVERIFY2(message.contains(path) && message.contains(expected), qPrintable(message));
        QVERIFY2(russianOnly(message), qPrintable(message));
        // A request file that is not there is no request file; one that cannot be read is told.
        if (setup == u"folder in the file's place") {
            const ZayFile zay = readZayFile(path);
            QVERIFY2(zay.error.contains(path) && zay.error.contains(expected), qPrintable(zay.error));
            QVERIFY2(russianOnly(zay.error), qPrintable(zay.error));
        }
    }

    // A device with no room says what a full disk says; words the system's reasons do not hold
    // stay as a suffix of Qt's kind of failure.
    void deviceReasons()
    {
        QFile full(u"/dev/full"_s);
        if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            QSKIP("no /dev/full here");
        QCOMPARE(full.write("x", 1), qint64(-1));
        QCOMPARE(fileErrorText(full), u"диск заполнен"_s);

        const QString unknown = systemErrorText(EPROTO);
        QVERIFY2(unknown.startsWith(u"системная ошибка %1: "_s.arg(EPROTO)) &&
                     unknown.contains(qt_error_string(EPROTO)),
                 qPrintable(unknown));
    }
};

QTEST_GUILESS_MAIN(TstFileFailures)
#include "tst_filefailures.moc"
