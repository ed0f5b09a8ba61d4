#pragma once
#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// One HTTP request, described by plain values.
struct NetRequest {
    QUrl url;
    QByteArray userAgent; // none when empty
    QByteArray postBody;  // a POST of this body when postContentType is set, else a GET
    QByteArray postContentType;
    bool headersOnly = false;    // done once the final answer's status and headers are in; no body read
    bool followRedirects = true; // hop by hop: http and https only, never https to http, MaxRedirects
    bool bypassCache = false;    // the server's own answer, never a cache's
    qint64 maxBodySize = -1;     // a body announced or grown beyond this is refused; -1: no bound
    int silenceMs = 30000;       // a server silent this long has failed; 0: no limit
    int totalMs = 0;             // the whole request's limit; 0: none
    QString filePath;            // the body is written there as it arrives; empty: kept in memory
};

// What became of a request.
struct NetResult {
    enum Status {
        Done,        // a 2xx answer: its whole body (in body or the file), or its headers when asked for
        NoAnswer,    // no answer to use: no connection, silence before the headers, a redirect refused
        HttpError,   // the final answer's status is not 2xx (a redirect not to be followed among them)
        Broken,      // the body broke off, stalled or came short; a partial file stays
        TooLarge,    // the body is larger than maxBodySize; nothing of it is kept
        WriteFailed, // the file could not be created, written or closed
        Cancelled,   // cancel() was called; a partial file stays
    } status = NoAnswer;
    int httpStatus = 0;
    bool hasLength = false; // the answer carried a Content-Length that is a number
    qint64 length = 0;      // ... and its value
    qint64 received = 0;    // body bytes taken
    QByteArray body;        // a memory request's body
    bool timedOut = false;  // NoAnswer or Broken because of a time limit
    QString error;          // why, in Russian, for everything but Done and Cancelled
};
Q_DECLARE_METATYPE(NetResult)

// The body is taken from the network in blocks of at most this size; no more is held at once.
inline constexpr qint64 NetBlockSize = 102400;
// More hops than this and a redirect chain is taken for a loop.
inline constexpr int MaxRedirects = 10;

// A reason in Russian for a status other than 2xx.
QString httpStatusText(int status);

class NetworkService;

// One request under way. It ends exactly once with finished() and then deletes itself; after
// cancel() it ends at once with Cancelled.
class NetJob : public QObject {
    Q_OBJECT
public:
    ~NetJob() override;
    void cancel();
    const NetRequest &request() const { return m_request; }

signals:
    void progress(qint64 received, qint64 length); // length -1 when none was announced
    void finished(const NetResult &result);

private:
    friend class NetworkService;
    NetJob(QNetworkAccessManager *manager, NetRequest request, QObject *parent);

    void open(const QUrl &url, int hop);
    void onHeaders();
    void onData();
    void onFinished();
    void onTimeout(bool total);
    void finish(NetResult::Status status, const QString &error = QString());
    void dropReply();

    QNetworkAccessManager *m_manager;
    NetRequest m_request;
    QPointer<QNetworkReply> m_reply;
    QTimer *m_silence;
    QTimer *m_total;
    QFile m_file;
    NetResult m_result;
    QUrl m_url;
    int m_hop = 0;
    bool m_headersTaken = false;
    bool m_finished = false;
};

// The program's one way onto the network: one QNetworkAccessManager, each request with its own
// limits. It goes with its owner; requests still under way then end without a word.
class NetworkService : public QObject {
    Q_OBJECT
public:
    explicit NetworkService(QObject *parent = nullptr);
    ~NetworkService() override;

    // Starts a request; connect to the job before control returns to the event loop.
    NetJob *start(const NetRequest &request);

private:
    QNetworkAccessManager *m_manager;
};
