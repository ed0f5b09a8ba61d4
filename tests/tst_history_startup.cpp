// A history that cannot be opened at start-up holds neither the window nor the first reload:
// its message comes once the first reload has started.
#include "app/application.h"
#include "app/mainform.h"
#include "app/ui.h"
#include "history/historystore.h"
#include "history/sqlitedb.h"
#include "deploymentoverride.h"
#include "isolatedhome.h"
#include "mainformcontrols.h"
#include "sampleserver.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// Holds one sample server for every row of the data-driven test below, so each row's first reload
// has a source to read from.
class TstHistoryStartup : public QObject {
    Q_OBJECT
    std::unique_ptr<ServerProcess> m_server;
    const DeploymentOverride m_deployment;

private slots:
    void initTestCase()
    {
        // Started once for the whole run; if it fails to start, QVERIFY stops every test in the
        // case.
        m_server = startSampleServer();
        QVERIFY(m_server);
    }

    // Each row names a way to spoil the history file and a fragment the first message must
    // contain. Three rows share one fragment; the newer schema and the folder each expect their
    // own.
    void badHistoryWaitsForTheFirstReload_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("expected"); // in the message
        QTest::newRow("random bytes") << u"bytes"_s << u"сохранен как"_s;
        QTest::newRow("truncated") << u"truncated"_s << u"сохранен как"_s;
        QTest::newRow("newer version") << u"newer"_s << u"более новой версией"_s;
        QTest::newRow("another program's database") << u"foreign"_s << u"сохранен как"_s;
        QTest::newRow("a folder in its place") << u"folder"_s << u"каталог"_s;
    }

    void badHistoryWaitsForTheFirstReload()
    {
        QFETCH(QString, make);
        QFETCH(QString, expected);
        // The history folder is removed and made again, so no row sees a file left by the one
        // before.
        RemoveSettingsAndWorkingFiles();
        const QString path = historyFilePath();
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (make == u"bytes") {
            // Repeating the pattern 500 times fills the file with bytes that are not an SQLite
            // header.
            QVERIFY(WriteFile(path, QByteArray("\x13\x99\xfe random \x01").repeated(500)));
        } else if (make == u"folder") {
            QVERIFY(QDir().mkpath(path));
        } else {
            {
                // Braces end the store before SqliteDb reopens the same file, so the two never
                // hold it at once.
                HistoryStore store;
                store.open(path);
            }
            SqliteDb db;
            QVERIFY(!db.open(path, SqliteDb::ReadWrite).failed());
            if (make == u"newer")
                QVERIFY(!db.exec(u"PRAGMA user_version=%1"_s.arg(HistoryStore::SchemaVersion + 1)).failed());
            if (make == u"foreign")
                QVERIFY(!db.exec("DROP TABLE watched; CREATE TABLE notes(x)").failed());
            // Closed before the resize, so the truncation is not written back over by the open
            // connection.
            db.close();
            if (make == u"truncated") {
                QFile f(path);
                QVERIFY(f.resize(5000)); // the first page and a part of the second
            }
        }

        // Each message is kept with whether a reload had begun or already finished by the time it
        // appeared.
        struct Shown {
            QString text;
            bool reloadStarted;
        };
        QList<Shown> shown;
        auto form = std::make_unique<TMainForm>();
        const MainFormControls c(form.get());
        const MessageBoxHook before = messageBoxHandler();
        // Questions are answered "no"; every other message is recorded instead of being shown.
        messageBoxHandler() = [&](MessageKind kind, const QString &text) {
            if (kind == MessageKind::Question)
                return false;
            shown.push_back({text, form->reloading() || c.StatusPanels[0]->text().startsWith(u"База от "_s)});
            return true;
        };
        // The events of the start, before the window is shown, as the program's loop runs them.
        QTest::qWait(200);
        form->show();
        form->activateWindow();
        // Waits for the first reload to finish before looking at the messages.
        QTRY_VERIFY(c.StatusPanels[0]->text().startsWith(u"База от "_s) && !form->reloading());
        QTRY_VERIFY(!shown.isEmpty());
        // Any message raised before the reload started fails the row.
        for (const Shown &s : std::as_const(shown))
            QVERIFY2(s.reloadStarted, qPrintable(s.text));
        QVERIFY2(shown[0].text.contains(expected), qPrintable(shown[0].text));
        QVERIFY2(shown[0].text.contains(u"history"_s), qPrintable(shown[0].text));
        // Restored before the window closes, so later tests get the previous handler back.
        messageBoxHandler() = before;
        CloseWindows(form);
    }
};

int main(int argc, char **argv)
{
    // Runs before the Application is constructed, so its setting is already in place when the
    // program starts.
    UseIsolatedHome();
    Application app(argc, argv);
    TstHistoryStartup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_history_startup.moc"
