#pragma once
// The three data files: their records and their readers.
#include <QByteArray>
#include <QString>
#include <QVector>

#include <atomic>
#include <exception>

struct TRecValutas {
    int id = 0;
    QString code;
    QString name;
};

struct TRecObmenniks {
    int id = 0;
    QString name;
    QString url;
    int bl = 0;        // -1: no business level
    int rate_kind = 0; // 2: rates written as units given per unit received
};

struct TRecKurses {
    int from_id = 0;
    int to_id = 0;
    double reserve = 0; // in the received currency
    double rate = 0;    // units given for one unit received; smaller is better, 0 is unusable
    int obmennik_id = 0;
};

// Bounds of the data files, far above any published database (about 10 MB, 270,000 offers, 420
// exchangers, 230 currencies, names and addresses under 100 bytes) and far below what would keep
// a window that lists them busy for seconds or the process holding gigabytes. Beyond a bound
// the file is refused with a data error, like any other bad line.
inline constexpr qint64 MaxDataFileSize = 128LL * 1024 * 1024;
inline constexpr qsizetype MaxValutas = 10'000;
inline constexpr qsizetype MaxObmenniks = 20'000;
inline constexpr qsizetype MaxKurses = 5'000'000;
inline constexpr qsizetype MaxNameBytes = 1'000; // names and short labels
inline constexpr qsizetype MaxUrlBytes = 2'048;

// Set from another thread to make a load under way give up soon; the load then raises LoadStopped.
using StopFlag = std::atomic<bool>;
class LoadStopped : public std::exception {
public:
    const char *what() const noexcept override { return "load stopped"; }
};

// Parsers of the three data files. Each reads a whole file into a new array and raises
// DataFileError naming the file, the line and the field at the first bad line.
QVector<TRecValutas> LoadValutas(const QString &path);
QVector<TRecObmenniks> LoadObmenniks(const QString &path);
// Needs the exchangers of the same database: they say how each rate is written.
QVector<TRecKurses> LoadKurses(const QString &path, const QVector<TRecObmenniks> &obmenniks, int *skipped = nullptr,
                               const StopFlag *stop = nullptr);

QVector<TRecValutas> ParseValutas(const QByteArray &data, const QString &fileName);
QVector<TRecObmenniks> ParseObmenniks(const QByteArray &data, const QString &fileName);
QVector<TRecKurses> ParseKurses(const QByteArray &data, const QString &fileName,
                                const QVector<TRecObmenniks> &obmenniks, int *skipped = nullptr,
                                const StopFlag *stop = nullptr);
