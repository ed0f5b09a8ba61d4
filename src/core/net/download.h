#pragma once
#include <QString>

#include <functional>

// The program's messages about the rates server ("\r" is its line break).
inline const QString MsgNoInternet = QStringLiteral("Невозможно установить соединение с Интернетом.");
inline const QString MsgNoServer =
    QStringLiteral("Невозможно соединиться с сервером. \rПожалуйста, проверьте Ваше соединение с Интернетом\r"
                   "и повторите попытку через несколько секунд.");
inline const QString MsgTransferBroken = QStringLiteral("Загрузка файла курсов прервана: %1");
inline const QString MsgArchiveTooLarge = QStringLiteral("архив курсов больше 256 МБ");

// Announced lengths below this are no rates archive.
inline constexpr qint64 MinArchiveSize = 1000;
// Larger archives are refused, announced or not: the unpacker takes no more either.
inline constexpr qint64 MaxArchiveSize = 256LL * 1024 * 1024;
// Blocks written to the file as they arrive; nothing more is held in memory.
inline constexpr qint64 DownloadBlockSize = 102400;
// A server that sends nothing for this long has failed.
inline constexpr int DefaultTransferTimeoutMs = 30000;
// How often a running transfer looks at the user's Cancel while the server is silent.
inline constexpr int CancelPollMs = 50;

// Both requests follow redirects (never from https to http) and ask for the body as it is
// stored, so that the announced length is the archive's own.

struct UrlSize {
    qint64 size = 0;      // the announced length, or 0
    bool stopped = false; // Cancel was pressed or the program is leaving: nothing is to be said
};

// The length the server announces for url (Content-Length of its answer to a GET whose body
// is not read), or 0: no answer, an error status, no length, or a length that is no number.
UrlSize QueryUrlSize(const QString &url, int timeoutMs = DefaultTransferTimeoutMs, const bool *cancel = nullptr);
inline qint64 GetUrlSize(const QString &url, int timeoutMs = DefaultTransferTimeoutMs)
{
    return QueryUrlSize(url, timeoutMs).size;
}

struct DownloadOutcome {
    enum Kind {
        Done,       // the whole body is in the file
        NotStarted, // the server could not be reached or refused: nothing was written
        Cancelled,  // the user stopped it, or the program is leaving; the partial file stays
        Failed,     // broken off, an error status, or silent for too long; the partial file stays
        TooLarge,   // announced or grown beyond maxSize: refused, and nothing of it is kept
    } kind = NotStarted;
    QString error; // why, in Russian, for NotStarted and Failed
};

// GETs url into the file at path in blocks of at most DownloadBlockSize, calling onBlock with
// each block's size after writing it. Once *cancel is set it stops at once, with or without a
// block in hand. Runs a local event loop, so the windows stay responsive; when the application
// quits, which ends every local loop for good, the transfer stops as if cancelled. A body
// announced or grown beyond maxSize is refused before its first block or at the block that
// passes the limit.
DownloadOutcome DownloadFile(const QString &url, const QString &path, const std::function<void(qint64)> &onBlock,
                             const bool *cancel, int timeoutMs = DefaultTransferTimeoutMs,
                             qint64 maxSize = MaxArchiveSize);
