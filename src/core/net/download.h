#pragma once
#include "net/network.h"

#include <QObject>
#include <QPointer>
#include <QString>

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
// A server that sends nothing for this long has failed.
inline constexpr int DefaultTransferTimeoutMs = 30000;

// The limits a download of the archive applies.
struct DownloadLimits {
    qint64 maxSize = MaxArchiveSize;
    int silenceMs = DefaultTransferTimeoutMs;
};

// The rates archive's address on the rates server at serverBaseUrl (no "/" at its end).
QString ArchiveUrl(const QString &serverBaseUrl);
// The archive transfer's user agent: the running program's file name.
QByteArray TransferUserAgent();

// The size query: a GET with the user agent "GetUrlSize" past every cache, whose body is never
// read. Redirects are followed (never from https to http).
NetRequest sizeQueryRequest(const QString &url, int silenceMs = DefaultTransferTimeoutMs);
// The length it found: the answer's Content-Length, or 0 (no answer, an error status, no length,
// a length that is no number).
qint64 AnnouncedSize(const NetResult &result);

// What a size query that found no archive met, in Russian, naming the server: its status ("Сервер
// 127.0.0.1:8765 ответил 404."), the network's reason, or the length it gave.
QString sizeQueryFailure(const QString &url, const NetResult &result);

// The archive's transfer into path as it arrives.
NetRequest transferRequest(const QString &url, const QString &path, const DownloadLimits &limits);

struct DownloadOutcome {
    enum Kind {
        Done,       // the whole body is in the file
        NoServer,   // the size query found no archive (no answer, an error status, a length below 1000)
        NotStarted, // the transfer could not start: nothing was written
        Cancelled,  // the user stopped it, or the program is leaving; the partial file stays
        Failed,     // broken off, an error status, silent for too long, or the file not writable
        TooLarge,   // announced or grown beyond the limit: refused, and nothing of it is kept
        NotAsked,   // no download was asked for
    } kind = NotAsked;
    QString error;   // why, in Russian, for Failed and NoServer
    qint64 size = 0; // the announced length
};

// What the program says about a download, in the words it always used, followed by what the
// server or the network answered when known; empty for Done, Cancelled and NotAsked.
QString downloadMessage(const DownloadOutcome &outcome);

// The archive's download as the program does it: the size query, then, when the length is at
// least MinArchiveSize and within the limit, the transfer into a file. Everything runs on the
// event loop; finished() comes once per start().
class ArchiveDownload : public QObject {
    Q_OBJECT
public:
    ArchiveDownload(NetworkService &network, QObject *parent = nullptr);

    void start(const QString &url, const QString &path, const QByteArray &userAgent, const DownloadLimits &limits);
    // Ends a size query or a transfer under way with Cancelled.
    void cancel();
    bool running() const { return m_job != nullptr || m_starting; }

signals:
    void transferStarting(qint64 size); // the size is known and the transfer is about to begin
    void progress(qint64 received, qint64 size);
    void finished(const DownloadOutcome &outcome);

private:
    void sizeKnown(const NetResult &result);
    void transferred(const NetResult &result);
    void end(DownloadOutcome::Kind kind, const QString &error = QString());

    NetworkService &m_network;
    QPointer<NetJob> m_job;
    QString m_url;
    QString m_path;
    QByteArray m_userAgent;
    DownloadLimits m_limits;
    qint64 m_size = 0;
    bool m_starting = false; // transferStarting() is being delivered
    bool m_cancelledWhileStarting = false;
};
