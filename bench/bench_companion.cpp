// The companion in fresh processes next to the simplest programs that read the same bytes, on a
// generated database of 300,000 offers:
//  - its start-up alone (--help);
//  - best --dir of the busiest pair against wc -l of 3.dat;
//  - best --archive (the password from deployment.ini, as a user runs it) against unzip -p of
//    the same archive.
// Each figure is the wall time of one process from spawn to exit, with its CPU time (user and
// system) and minor page faults beside it. The compared programs run alternately in every
// round, and each figure is reported as the median of the rounds with the spread beside it:
// the machine is shared, so the ratios taken in one run are what can be compared between runs.
// The figures are for reading, not goals: a command run by hand or from a timer does not notice
// a few milliseconds of start-up.
//
//   pultaro-bench-companion [--runs N] [--also PATH]...
//
// --also times another build of the companion (an older one, say) in the same rounds. The load
// average is printed before and after.
#include "gendb.h"
#include "ratesdb/ratesdb.h"
#include "util/deployment.h"
#include "ziparchive.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern char **environ;

namespace {

// Median and spread of one figure over the rounds.
struct Series {
    std::vector<double> v;
    double at(double q) const
    {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[size_t(q * double(s.size() - 1) + 0.5)];
    }
};

class Report {
public:
    void add(const std::string &name, double value)
    {
        if (!m_series.count(name))
            m_order.push_back(name);
        m_series[name].v.push_back(value);
    }
    void print(const char *unit) const
    {
        std::printf("%-52s %9s %9s %9s  (%s)\n", "", "median", "min", "max", unit);
        for (const std::string &name : m_order) {
            const Series &s = m_series.at(name);
            std::printf("%-52s %9.2f %9.2f %9.2f\n", name.c_str(), s.at(0.5), s.at(0), s.at(1));
        }
    }

private:
    std::vector<std::string> m_order;
    std::map<std::string, Series> m_series;
};

struct Timing {
    double wallMs = -1;
    double cpuMs = 0;
    long faults = 0;
};

double monotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Runs a program with its output thrown away, timed from spawn to the end of the wait; the
// child's own CPU time and faults come from wait4. Stops the benchmark if the program fails:
// a failing run would be timed as a fast one.
Timing run(const QString &program, const QStringList &args)
{
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString &a : args)
        bytes.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Timing t;
    const double start = monotonicMs();
    pid_t pid = 0;
    int status = 0;
    rusage use{};
    const bool ok = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
        wait4(pid, &status, 0, &use) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    t.wallMs = monotonicMs() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!ok) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(60000);
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program), qPrintable(args.join(u' ')),
                     p.readAllStandardError().constData());
        std::exit(1);
    }
    const auto ms = [](const timeval &v) { return double(v.tv_sec) * 1e3 + double(v.tv_usec) / 1e3; };
    t.cpuMs = ms(use.ru_utime) + ms(use.ru_stime);
    t.faults = use.ru_minflt;
    return t;
}

std::string loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.read(64).trimmed().toStdString() : std::string("unknown");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 15;
    QStringList companions{QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates")};
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--runs")
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--also")
            companions << QFileInfo(args[i + 1]).absoluteFilePath();
    }
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    const QString wc = QStandardPaths::findExecutable(QStringLiteral("wc"));
    if (unzip.isEmpty() || wc.isEmpty()) {
        std::fprintf(stderr, "needs wc and unzip on the path\n");
        return 1;
    }
    // The password a user's archive has: the one in deployment.ini beside the build's programs.
    const QByteArray password =
        readDeployment(QStringLiteral(PULTARO_BIN_DIR "/deployment.ini")).ArchivePassword.toUtf8();
    if (password.isEmpty()) {
        std::fprintf(stderr, "no archive password in %s\n", PULTARO_BIN_DIR "/deployment.ini");
        return 1;
    }

    QTemporaryDir work;
    const QString dbDir = work.filePath(QStringLiteral("db"));
    GenerateDatabase(dbDir);
    QList<ZipMember> members;
    for (const char *name : {"1.dat", "2.dat", "3.dat"}) {
        QFile f(dbDir + u'/' + QLatin1StringView(name));
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        members.append({name, f.readAll()});
    }
    const QString archive = work.filePath(QStringLiteral("data.dat"));
    if (!MakeArchive(archive, members, password)) {
        std::fprintf(stderr, "could not write the archive\n");
        return 1;
    }
    const auto [given, received] = BusiestPair(LoadDatabase(dbDir, QString()));
    const QString file3 = dbDir + QStringLiteral("/3.dat");
    std::printf("database: 3.dat %lld bytes, archive %lld bytes; pair %s -> %s\n",
                static_cast<long long>(QFileInfo(file3).size()), static_cast<long long>(QFileInfo(archive).size()),
                qPrintable(given), qPrintable(received));
    std::printf("load average before: %s\n", loadAverage().c_str());
    const QStringList pair{QStringLiteral("--from"), given, QStringLiteral("--to"), received};

    Report wall;
    Report cpu;
    Report faults;
    Report ratio;
    const auto record = [&](const std::string &name, const Timing &t) {
        wall.add(name, t.wallMs);
        cpu.add(name, t.cpuMs);
        faults.add(name, double(t.faults));
    };
    // One warm-up round so that every file is in the page cache, as the compared programs find
    // them in the rounds.
    for (int round = -1; round < runs; ++round) {
        const Timing wcT = run(wc, {QStringLiteral("-l"), file3});
        const Timing unzipT =
            run(unzip, {QStringLiteral("-p"), QStringLiteral("-P"), QString::fromUtf8(password), archive});
        if (round >= 0) {
            record("wc -l 3.dat", wcT);
            record("unzip -p of the archive", unzipT);
        }
        for (qsizetype c = 0; c < companions.size(); ++c) {
            const std::string who = c == 0 ? std::string("this build") : "--also " + std::to_string(c);
            const Timing help = run(companions[c], {QStringLiteral("--help")});
            const Timing dir =
                run(companions[c], QStringList{QStringLiteral("best"), QStringLiteral("--dir"), dbDir} + pair);
            const Timing arch =
                run(companions[c], QStringList{QStringLiteral("best"), QStringLiteral("--archive"), archive} + pair);
            if (round < 0)
                continue;
            record(who + ": --help", help);
            record(who + ": best --dir", dir);
            record(who + ": best --archive", arch);
            ratio.add(who + ": --help / wc -l", help.wallMs / wcT.wallMs);
            ratio.add(who + ": best --dir / wc -l", dir.wallMs / wcT.wallMs);
            ratio.add(who + ": best --archive / unzip -p", arch.wallMs / unzipT.wallMs);
            ratio.add(who + ": best --dir / wc -l, CPU time", dir.cpuMs / std::max(wcT.cpuMs, 1.0));
            ratio.add(who + ": best --archive / unzip -p, CPU time", arch.cpuMs / std::max(unzipT.cpuMs, 1.0));
        }
    }
    std::printf("load average after:  %s\n", loadAverage().c_str());
    for (qsizetype c = 1; c < companions.size(); ++c)
        std::printf("--also %lld: %s\n", static_cast<long long>(c), qPrintable(companions[c]));
    std::printf("%d rounds\n\nwall time of a fresh process\n", runs);
    wall.print("ms");
    std::printf("\nCPU time (user + system)\n");
    cpu.print("ms");
    std::printf("\nminor page faults\n");
    faults.print("count");
    std::printf("\nratios\n");
    ratio.print("ratio");
    return 0;
}
