// The whole reload of the real window against the reference server on loopback, on a generated
// database of 300,000 offers, next to its floor and to the cost of just reading the files.
//
// Every figure is measured in the same run, the compared ones alternately, and reported as the
// median of the runs with the spread beside it: the machine is shared, so ratios taken in one
// run are what can be compared between runs.
//
//   pultaro-bench-reload [--runs N] [--disk-stages]
//
// Reported:
//  - each stage of the reload (download, unpack, parse, index, cleanup, the window's part; the
//    parse overlaps the unpack, so also the parse's working time and the unpack's waits), the
//    whole reload from the request to the rebuilt table, and the floor: the bare transfer of the
//    same archive into memory plus unpacking it with the same library, nothing else;
//  - the CPU time of this process during the reload and during the floor, and the minor page
//    faults of a reload, which a busy machine disturbs less than wall times;
//  - the longest gap between the ticks of a 1 ms timer during the reload (the window's longest
//    stall), and the same with no reload running (what the machine itself adds);
//  - the reload's disk stages alone (reloadFromDisk: 3.dat parsed on a thread of its own as it
//    unpacks) against the unpack followed by a plain parse in one pass (--disk-stages: only
//    these);
//  - LoadKurses (the reload's block stream fed from the file, the parse shared by two threads)
//    against reading 3.dat and counting its lines, in this process (warm, with its CPU time) and
//    each in a fresh process (cold);
//  - the companion in a fresh process against wc -l on 3.dat and against unzip of the archive,
//    wall and CPU times, and the companion's start-up alone (--help).
#include "app/application.h"
#include "app/mainform.h"
#include "widgets/valutacombo.h"
#include "gendb.h"
#include "ratesdb/ratesdb.h"
#include "serverprocess.h"
#include "stallmeter.h"
#include "util/deployment.h"
#include "ratesdb/ratesservice.h"
#include "app/ui.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const QString Password = QStringLiteral("BenchPassword0123456789ab");

double ms(qint64 ns) { return double(ns) / 1e6; }

// Median and spread of one figure over the runs.
struct Series {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double at(double q) const
    {
        if (v.empty())
            return 0;
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s[size_t(q * double(s.size() - 1) + 0.5)];
    }
    double median() const { return at(0.5); }
};

// The figures by name, in the order they were first reported.
class Report {
public:
    void add(const std::string &name, double value)
    {
        if (!m_series.count(name))
            m_order.push_back(name);
        m_series[name].add(value);
    }
    const Series &operator[](const std::string &name) const { return m_series.at(name); }
    bool has(const std::string &name) const { return m_series.count(name) != 0; }
    void print(const char *unit) const
    {
        std::printf("%-44s %10s %10s %10s  (%s)\n", "", "median", "min", "max", unit);
        for (const std::string &name : m_order) {
            const Series &s = m_series.at(name);
            std::printf("%-44s %10.2f %10.2f %10.2f\n", name.c_str(), s.median(), s.at(0), s.at(1));
        }
    }

private:
    std::vector<std::string> m_order;
    std::map<std::string, Series> m_series;
};

// ---- What a fresh process measures of itself -------------------------------------------

qint64 coldCount(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = f.readAll();
    volatile qsizetype lines = std::count(bytes.begin(), bytes.end(), '\n');
    (void)lines;
    return clock.nsecsElapsed();
}

qint64 coldKurses(const QString &dir)
{
    const QVector<TRecObmenniks> obmenniks = LoadObmenniks(dir + QStringLiteral("/2.dat"));
    QElapsedTimer clock;
    clock.start();
    const QVector<TRecKurses> kurses = LoadKurses(dir + QStringLiteral("/3.dat"), obmenniks);
    const qint64 ns = clock.nsecsElapsed();
    return kurses.isEmpty() ? -1 : ns;
}

// This process's CPU time (all threads) and minor page faults so far.
struct Usage {
    qint64 cpuNs = 0;
    long faults = 0;
};
Usage usage(int who = RUSAGE_SELF)
{
    rusage u{};
    getrusage(who, &u);
    const auto ns = [](const timeval &t) { return qint64(t.tv_sec) * 1000000000 + qint64(t.tv_usec) * 1000; };
    return {ns(u.ru_utime) + ns(u.ru_stime), u.ru_minflt};
}

// CPU time of the last program wallTime ran (user and system), in ns.
qint64 g_childCpu = 0;

// Runs a program to its end; its wall time in ns, or -1 when it failed.
qint64 wallTime(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    const qint64 childCpuBefore = usage(RUSAGE_CHILDREN).cpuNs;
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    const qint64 ns = clock.nsecsElapsed();
    g_childCpu = usage(RUSAGE_CHILDREN).cpuNs - childCpuBefore;
    if (out)
        *out = p.readAllStandardOutput();
    return ns;
}

// ---- The floor ---------------------------------------------------------------------------

QByteArray bareTransfer(QNetworkAccessManager &network, const QString &url)
{
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// Every member unpacked into memory with libzip; the number of bytes unpacked.
qint64 bareUnpack(const QByteArray &archive, const QString &password)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    zip_t *za = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!za) {
        zip_source_free(source);
        return -1;
    }
    const QByteArray pw = password.toUtf8();
    zip_set_default_password(za, pw.constData());
    qint64 total = 0;
    static std::vector<char> buffer(1 << 16);
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_file_t *member = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (!member) {
            total = -1;
            break;
        }
        zip_int64_t n;
        while ((n = zip_fread(member, buffer.data(), buffer.size())) > 0)
            total += n;
        zip_fclose(member);
    }
    zip_discard(za);
    return total;
}

// Runs work on a thread of its own while this thread's event loop goes on; its result.
template <typename Work>
auto offThread(Work work) -> decltype(work())
{
    decltype(work()) result{};
    const std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    thread->wait();
    return result;
}

// ---- The reload's disk stages alone --------------------------------------------------------

// The three members of an archive unpacked into memory with libzip, 1.dat, 2.dat and 3.dat in
// that order; empty when one does not unpack.
QList<QByteArray> unpackMembers(const QString &archive, const QString &password)
{
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (!za)
        return {};
    const QByteArray pw = password.toUtf8();
    zip_set_default_password(za, pw.constData());
    QList<QByteArray> members;
    for (const char *name : {"1.dat", "2.dat", "3.dat"}) {
        zip_stat_t st;
        zip_stat_init(&st);
        zip_file_t *member = zip_stat(za, name, 0, &st) == 0 ? zip_fopen(za, name, 0) : nullptr;
        if (!member)
            break;
        QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
        const zip_int64_t n = zip_fread(member, bytes.data(), zip_uint64_t(bytes.size()));
        zip_fclose(member);
        if (n != bytes.size())
            break;
        members << bytes;
    }
    zip_discard(za);
    return members.size() == 3 ? members : QList<QByteArray>();
}

// The archive unpacked whole, then parsed in one pass on this thread and indexed: the plain
// parse the reload's is measured against.
qsizetype unpackThenOnePass(const QString &archive)
{
    const QList<QByteArray> m = unpackMembers(archive, Password);
    if (m.isEmpty())
        return -1;
    RatesDb db;
    db.Valutas = parseValutas(m[0], QStringLiteral("1.dat"));
    db.Obmenniks = parseObmenniks(m[1], QStringLiteral("2.dat"));
    db.Kurses = parseKurses(m[2], QStringLiteral("3.dat"), db.Obmenniks, &db.skippedOffers);
    db.reindex();
    return db.Kurses.size();
}

// The reload's own disk stages on a copy of the archive in a working folder of their own; the
// copy is made before the clock starts.
bool placeArchive(const QString &archive, const QString &folder)
{
    const ReloadPlaces places = ReloadPlacesIn(folder);
    return QDir().mkpath(places.tempDir) && QFile::copy(archive, places.freshArchive());
}
qsizetype reloadFromDisk(const QString &folder)
{
    const ReloadFromDiskResult r = reloadFromDisk(ReloadPlacesIn(folder), Password, QString());
    return r.outcome == ReloadFromDiskResult::Loaded ? r.db.Kurses.size() : -1;
}

// Each way once, in an order that turns with the run, all on this thread at its usual priority:
// the strategies are compared, not the priority a window's reload gives its parse.
void diskStages(Report &r, Report &ratio, const QString &archive, const QString &folder, int run)
{
    struct Way {
        const char *name;
        std::function<qsizetype()> work;
        double wall = 0;
        double cpu = 0;
    };
    Way ways[] = {
        {"disk stages: reloadFromDisk (parse as it unpacks)", [&] { return reloadFromDisk(folder); }},
        {"disk stages: unpack, then one pass", [&] { return unpackThenOnePass(archive); }},
    };
    constexpr int count = int(std::size(ways));
    for (int i = 0; i < count; ++i) {
        Way &way = ways[(i + run) % count];
        if (&way == &ways[0] && !placeArchive(archive, folder)) {
            std::fprintf(stderr, "cannot place the archive\n");
            std::exit(1);
        }
        QElapsedTimer clock;
        clock.start();
        const qint64 cpuBefore = usage().cpuNs;
        if (way.work() <= 0) {
            std::fprintf(stderr, "%s failed\n", way.name);
            std::exit(1);
        }
        way.wall = ms(clock.nsecsElapsed());
        way.cpu = ms(usage().cpuNs - cpuBefore);
    }
    for (const Way &way : ways) {
        r.add(way.name, way.wall);
        r.add(std::string(way.name) + ", CPU", way.cpu);
    }
    ratio.add("disk stages: reloadFromDisk / one pass", ways[0].wall / ways[1].wall);
}

// Asks the window for a reload and runs the event loop until the window has shown its result.
void reloadAndWait(TMainForm &form, QAction *aReload)
{
    auto *rates = form.findChild<RatesService *>(QStringLiteral("ratesService"));
    QEventLoop loop;
    // Connected after the window's own handler, so it runs once the window is done.
    const auto done = QObject::connect(rates, &RatesService::finished, &loop, [&loop] { loop.quit(); });
    aReload->trigger();
    if (form.reloading())
        loop.exec();
    QObject::disconnect(done);
}

// ---- The window's longest stall ----------------------------------------------------------

// Runs work from the event loop while a 1 ms timer ticks; the largest gap between ticks (and
// between the request and the first tick, and the last tick and the end).
qint64 longestStall(const std::function<void()> &work)
{
    qint64 longest = 0;
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
        StallMeter meter;
        work();
        longest = meter.longest();
        loop.quit();
    });
    loop.exec();
    return longest;
}

// Plain event-loop time with the 1 ms timer, as long as a reload takes.
void idle(qint64 ns)
{
    QEventLoop loop;
    QTimer::singleShot(int(ns / 1000000) + 1, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    // A fresh process that measures one cold figure and prints it in ns.
    if (argc == 3 && std::string(argv[1]) == "--cold-count") {
        std::printf("%lld\n", static_cast<long long>(coldCount(QString::fromLocal8Bit(argv[2]))));
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--cold-kurses") {
        std::printf("%lld\n", static_cast<long long>(coldKurses(QString::fromLocal8Bit(argv[2]))));
        return 0;
    }
    int runs = 7;
    bool diskStagesOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--disk-stages")
            diskStagesOnly = true;
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    Application app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();

    QTemporaryDir work;
    const QString dbDir = work.filePath(QStringLiteral("db"));
    GenerateDatabase(dbDir);
    ServerProcess server(dbDir, {QStringLiteral("--password"), Password});
    if (server.baseUrl().isEmpty()) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    deploymentValues().ServerBaseUrl = server.baseUrl();
    deploymentValues().ArchivePassword = Password;
    QStringList messages;
    messageBoxHandler() = [&messages](MessageKind, const QString &text) {
        messages << text;
        return false;
    };

    QNetworkAccessManager network;
    const QByteArray archiveBytes = bareTransfer(network, server.archiveUrl());
    const QString archive = work.filePath(QStringLiteral("data.dat"));
    {
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly) || f.write(archiveBytes) != archiveBytes.size())
            return 1;
    }
    if (diskStagesOnly) {
        Report r;
        Report ratio;
        for (int run = 0; run < runs; ++run)
            diskStages(r, ratio, archive, work.filePath(QStringLiteral("disk")), run);
        std::printf("%d runs\n", runs);
        r.print("ms");
        std::printf("\n");
        ratio.print("ratio in the same run");
        return 0;
    }
    const RatesDb reference = LoadDatabase(dbDir, QString());
    const auto [given, received] = BusiestPair(reference);
    std::printf("database: %lld offers, 3.dat %lld bytes, archive %lld bytes\n",
                static_cast<long long>(reference.Kurses.size()),
                static_cast<long long>(QFileInfo(dbDir + QStringLiteral("/3.dat")).size()),
                static_cast<long long>(archiveBytes.size()));

    Settings stored = Settings::Defaults();
    stored.run_count = 1; // no first-run questions
    QDir().mkpath(QFileInfo(settingsFilePath()).absolutePath());
    ::SaveSettings(stored, settingsFilePath(), 0, 0);
    TMainForm form;
    const auto control = [&form](const char *name) { return form.findChild<QObject *>(QLatin1String(name)); };
    auto *status = qobject_cast<QLabel *>(control("StatusPanel0"));
    auto *combo1 = qobject_cast<QComboBox *>(control("ComboValuta1"));
    auto *combo2 = qobject_cast<QComboBox *>(control("ComboValuta2"));
    auto *lv = qobject_cast<QTableWidget *>(control("lv"));
    auto *aReload = qobject_cast<QAction *>(control("aReload"));
    auto *aShow = qobject_cast<QAction *>(control("aShow"));
    form.show();
    // The first reload of the process, then the busiest pair on show for the ones measured.
    QElapsedTimer firstClock;
    firstClock.start();
    reloadAndWait(form, aReload);
    const qint64 first = firstClock.nsecsElapsed();
    if (!status->text().startsWith(QStringLiteral("База от "))) {
        std::fprintf(stderr, "the reload did not load the database: %s\n", qPrintable(messages.join(u'\n')));
        return 1;
    }
    combo1->setCurrentIndex(combo1->findText(given));
    combo2->setCurrentIndex(combo2->findText(received));
    aShow->trigger();
    std::printf("first reload of the process: %.1f ms; table of the busiest pair: %d rows\n\n", ms(first),
                lv->rowCount());

    Report r;
    Report ratio;
    const bool haveUnzip = !QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty();
    const QString companion = QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates");
    const QString file3 = dbDir + QStringLiteral("/3.dat");
    for (int run = 0; run < runs; ++run) {
        // Reload and floor, one after the other.
        qint64 whole = 0;
        Usage reloadUse;
        const qint64 stall = longestStall([&] {
            QElapsedTimer clock;
            clock.start();
            const Usage before = usage();
            reloadAndWait(form, aReload);
            whole = clock.nsecsElapsed();
            const Usage after = usage();
            reloadUse = {after.cpuNs - before.cpuNs, after.faults - before.faults};
        });
        const ReloadTimes t = form.lastReloadTimes();
        QElapsedTimer clock;
        clock.start();
        const Usage floorBefore = usage();
        const QByteArray bytes = bareTransfer(network, server.archiveUrl());
        const qint64 transfer = clock.nsecsElapsed();
        // On a thread of its own, as the reload unpacks: both are scheduled alike.
        if (offThread([&] { return bareUnpack(bytes, Password); }) <= 0) {
            std::fprintf(stderr, "bare unpack failed\n");
            return 1;
        }
        const qint64 floor = clock.nsecsElapsed();
        const qint64 floorCpu = usage().cpuNs - floorBefore.cpuNs;
        const qint64 idleStall = longestStall([&] { idle(whole); });
        diskStages(r, ratio, archive, work.filePath(QStringLiteral("disk")), run);

        r.add("reload: download (size query + transfer)", ms(t.download));
        r.add("reload: unpack", ms(t.unpack));
        r.add("reload: parse", ms(t.parse));
        // The parse runs while the archive unpacks: "parse" above is what it took after the
        // unpack ended, these two how the stages overlapped.
        r.add("reload: parse at work, during the unpack", ms(t.parseBusy));
        r.add("reload: unpack waiting for the parse", ms(t.unpackWait));
        r.add("reload: index", ms(t.index));
        r.add("reload: cleanup", ms(t.cleanup));
        r.add("reload: window (selectors, status, table)", ms(t.apply));
        r.add("reload: whole, request to rebuilt table", ms(whole));
        r.add("floor: bare transfer", ms(transfer));
        r.add("floor: bare unpack", ms(floor - transfer));
        r.add("floor: transfer + unpack", ms(floor));
        r.add("longest event-loop stall during the reload", ms(stall));
        r.add("longest event-loop stall, idle", ms(idleStall));
        r.add("reload: CPU time of this process", ms(reloadUse.cpuNs));
        r.add("floor: CPU time of this process", ms(floorCpu));
        r.add("reload: minor page faults (count)", double(reloadUse.faults));
        ratio.add("whole reload / floor (target <= 1.1)", double(whole) / double(floor));
        ratio.add("whole reload / floor, CPU time", double(reloadUse.cpuNs) / double(floorCpu));

        // LoadKurses against reading and counting lines, in this process.
        // With the minor page faults of each: fresh memory, not the parse, is what varies here.
        const long countFaults = usage().faults;
        const qint64 countWarm = coldCount(file3);
        const Usage kursesBefore = usage();
        const long kursesFaults = kursesBefore.faults;
        const qint64 kursesWarm = coldKurses(dbDir);
        const Usage kursesAfter = usage();
        const long afterFaults = kursesAfter.faults;
        r.add("warm: read 3.dat + count lines", ms(countWarm));
        r.add("warm: LoadKurses", ms(kursesWarm));
        // Both threads, and the exchangers' file that coldKurses reads before its clock starts.
        r.add("warm: CPU of LoadKurses and 2.dat", ms(kursesAfter.cpuNs - kursesBefore.cpuNs));
        r.add("warm: read+count minor page faults (count)", double(kursesFaults - countFaults));
        r.add("warm: LoadKurses minor page faults (count)", double(afterFaults - kursesFaults));
        ratio.add("warm: LoadKurses / read+count (target <= 2)", double(kursesWarm) / double(countWarm));

        // The same, each in a fresh process.
        QByteArray out;
        wallTime(self, {QStringLiteral("--cold-count"), file3}, &out);
        const qint64 countCold = out.trimmed().toLongLong();
        wallTime(self, {QStringLiteral("--cold-kurses"), dbDir}, &out);
        const qint64 kursesCold = out.trimmed().toLongLong();
        r.add("cold: read 3.dat + count lines", ms(countCold));
        r.add("cold: LoadKurses", ms(kursesCold));
        ratio.add("cold: LoadKurses / read+count (target <= 2.5)", double(kursesCold) / double(countCold));

        // The companion, wall time of a fresh process each.
        const QStringList pair = {QStringLiteral("--from"), given, QStringLiteral("--to"), received};
        const qint64 wc = wallTime(QStringLiteral("wc"), {QStringLiteral("-l"), file3});
        const qint64 wcCpu = g_childCpu;
        const qint64 bestDir =
            wallTime(companion, QStringList{QStringLiteral("best"), QStringLiteral("--dir"), dbDir} + pair);
        const qint64 bestDirCpu = g_childCpu;
        // What starting the companion costs before it reads anything.
        const qint64 help = wallTime(companion, {QStringLiteral("--help")});
        const qint64 helpCpu = g_childCpu;
        r.add("cold: pultaro-rates --help (start-up alone)", ms(help));
        r.add("cold: CPU of pultaro-rates --help", ms(helpCpu));
        r.add("cold: CPU of wc -l", ms(wcCpu));
        r.add("cold: CPU of best --dir", ms(bestDirCpu));
        r.add("cold: wc -l 3.dat", ms(wc));
        r.add("cold: pultaro-rates best --dir", ms(bestDir));
        ratio.add("cold: best --dir / wc -l", double(bestDir) / double(wc));
        ratio.add("cold: best --dir / wc -l, CPU time", double(bestDirCpu) / double(std::max<qint64>(wcCpu, 1000000)));
        const qint64 bestArchive = wallTime(companion,
                                            QStringList{QStringLiteral("best"), QStringLiteral("--archive"), archive,
                                                        QStringLiteral("--password"), Password} +
                                                pair);
        const qint64 bestArchiveCpu = g_childCpu;
        r.add("cold: pultaro-rates best --archive", ms(bestArchive));
        if (haveUnzip) {
            const QString into = work.filePath(QStringLiteral("unzip"));
            const qint64 unzip = wallTime(QStringLiteral("unzip"),
                                          {QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("-P"), Password,
                                           QStringLiteral("-d"), into, archive});
            r.add("cold: unzip of the archive", ms(unzip));
            r.add("cold: CPU of unzip", ms(g_childCpu));
            r.add("cold: CPU of best --archive", ms(bestArchiveCpu));
            ratio.add("cold: best --archive / unzip", double(bestArchive) / double(unzip));
            ratio.add("cold: best --archive / unzip, CPU time", double(bestArchiveCpu) / double(g_childCpu));
        }
        std::fprintf(stderr, "run %d of %d: reload %.1f ms, floor %.1f ms, stall %.1f ms\n", run + 1, runs, ms(whole),
                     ms(floor), ms(stall));
    }
    if (!messages.isEmpty())
        std::fprintf(stderr, "messages during the runs: %s\n", qPrintable(messages.join(u'\n')));

    std::printf("%d runs\n", runs);
    r.print("ms");
    std::printf("\n");
    ratio.print("ratio in the same run");
    if (!haveUnzip)
        std::printf("(unzip not installed: no figure for best --archive / unzip)\n");
    return 0;
}
