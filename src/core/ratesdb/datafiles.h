#pragma once
// The three data files: their records and their readers.
#include <QByteArray>
#include <QString>
#include <QVector>

#include <atomic>
#include <exception>
#include <memory>

class ExchangerIds;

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

// How a parse shares the machine with the program's other threads.
enum class ParsePriority {
    Usual,   // nobody waits on another thread (the companion)
    GiveWay, // a window waits: on a busy machine the window must win its core from the parse,
             // which runs on a thread of its own at a lower priority
};

// Parsers of the three data files. Each reads a whole file into a new array and raises
// DataFileError naming the file, the line and the field at the first bad line.
QVector<TRecValutas> LoadValutas(const QString &path);
QVector<TRecObmenniks> LoadObmenniks(const QString &path);
// Needs the exchangers of the same database: they say how each rate is written.
QVector<TRecKurses> LoadKurses(const QString &path, const QVector<TRecObmenniks> &obmenniks, int *skipped = nullptr,
                               const StopFlag *stop = nullptr);

QVector<TRecValutas> parseValutas(const QByteArray &data, const QString &fileName);
QVector<TRecObmenniks> parseObmenniks(const QByteArray &data, const QString &fileName);
QVector<TRecKurses> parseKurses(const QByteArray &data, const QString &fileName,
                                const QVector<TRecObmenniks> &obmenniks, int *skipped = nullptr,
                                const StopFlag *stop = nullptr);

class KursPiece;

// Reads the offers of a 3.dat as its bytes arrive, in blocks cut anywhere (inside a line, between
// the CR and the LF of a line end). The records, the count of dropped offers and every error
// (file, line, field) are those parseKurses gives for the same bytes in one piece. The records
// are written once, into the array that finish() hands over.
class KursStream {
public:
    // sizeHint: the bytes expected, for the first room of the records; more bytes are taken too.
    KursStream(const QString &fileName, const QVector<TRecObmenniks> &obmenniks, qint64 sizeHint,
               const StopFlag *stop = nullptr);
    ~KursStream();
    KursStream(const KursStream &) = delete;
    KursStream &operator=(const KursStream &) = delete;

    // The next bytes of the file; raises the error of the first bad line they complete.
    void feed(const char *bytes, qsizetype size);
    // The end of the file: reads its last line and hands over the records.
    QVector<TRecKurses> finish(int *skipped = nullptr);
    // Reads whole lines (from a line's start to just after a line end, or to the file's end) into
    // piece, apart from the stream: safe on another thread while the stream takes other bytes, so
    // that two threads read one file. A fault is only marked; take() names it with its line.
    void readAhead(const char *begin, const char *end, KursPiece &piece) const;
    // The offers of a piece read ahead, as if its lines were fed here; the bytes fed so far must
    // end at a line end.
    void take(const KursPiece &piece);
    // The records read so far; valid until the next feed() or finish().
    const TRecKurses *records() const { return m_room.data(); }
    qsizetype count() const { return m_count; }

private:
    void parseLines(const char *begin, const char *end);
    void reserveFor(qsizetype bytes);

    const QString m_fileName;
    const QVector<TRecObmenniks> &m_obmenniks;
    std::unique_ptr<const ExchangerIds> m_exchangers;
    const StopFlag *m_stop;
    QArrayDataPointer<TRecKurses> m_room;
    qsizetype m_count = 0;
    int m_lines = 0; // lines read so far, blank ones included
    int m_dropped = 0;
    QByteArray m_carry; // a line begun in one block and ended in a later one
};

// The offers of a run of whole lines read apart from the file's other lines (KursStream::readAhead),
// counted from the run's first line. Its room is kept for the next run it reads.
class KursPiece {
private:
    friend class KursStream;
    const char *m_begin = nullptr;
    const char *m_end = nullptr;
    QArrayDataPointer<TRecKurses> m_room;
    qsizetype m_count = 0;
    int m_lines = 0;
    int m_dropped = 0;
    bool m_failed = false; // a fault, named when the lines are read again in their place
};

// The arrays of a load are written once, in order, into untouched memory: with small pages a
// fault every few kilobytes costs more than the parse that fills them. Large pages are faulted
// in 2 MiB at a time, still only where something is written. A refusal changes only the speed.
void adviseLargePages(const void *begin, size_t bytes);

// Memory running out while a file is read or parsed is a data error like any other ("Ошибка в
// файле ...: недостаточно памяти"), never the end of the program.
[[noreturn]] void ThrowOutOfMemory(const QString &fileName);
