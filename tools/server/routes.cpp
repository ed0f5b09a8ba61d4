// What the server answers to each path; the framing is HttpConnection's, the faults faults.cpp's.
#include "server.h"

#include "faults.h"
#include "httpconnection.h"
#include "notify.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

namespace rates_server {

namespace {

const QByteArray kArchivePath = "/data.dat";
// Where --fault redirect sends /data.dat: the first answer is relative, the second absolute.
const QByteArray kMovedPath = "/moved/data.dat";
// With the redirect fault, the archive is served only at this path, and /data.dat itself never
// serves it.
const QByteArray kServedPath = "/files/data.dat";
const QByteArray kNotifyPath = "/wp-content/plugins/vexboard/_notify.php";
// One to three digits are captured. Numbers outside 1 to kBannerCount get a 404 before the method
// is checked.
const QRegularExpression kBannerPath(QStringLiteral("^/wp-content/plugins/vexboard/images/88x31_([0-9]{1,3})\\.gif$"));

HttpResponse methodNotAllowed(const QByteArray &allow)
{
    HttpResponse r;
    r.status = 405;
    r.extraHeaders.append({"Allow", allow});
    // The copy is needed because allow is const. "GET, HEAD" gives the body "use GET or HEAD".
    r.body = "use " + QByteArray(allow).replace(", ", " or ") + '\n';
    return r;
}

} // namespace

void RatesServer::route(HttpConnection *connection, const HttpRequest &request)
{
    const bool head = request.method == "HEAD";
    const bool get = request.method == "GET" || head;
    HttpResponse r;
    const bool redirect = m_options.fault == Fault::Redirect;
    // Only GET and HEAD are redirected. Under this fault, other methods on these paths fall
    // through to the final 404, because neither path equals kServedPath.
    if (redirect && get && (request.path == kArchivePath || request.path == kMovedPath)) {
        r.status = request.path == kArchivePath ? 301 : 302;
        const QByteArray to = request.path == kArchivePath ? kMovedPath : baseAddress().toLatin1() + kServedPath;
        r.extraHeaders.append({"Location", to});
        r.body = "moved to " + to + "\n";
    } else if (request.path == (redirect ? kServedPath : kArchivePath)) {
        if (get) {
            QString error;
            // A failed refresh only produces a warning, and the archive from the last successful
            // build is still sent.
            if (!m_data.refresh(&error))
                qWarning("serving the previous archive: %s", qPrintable(error));
            // serveArchive answers on the connection itself, so this return skips the log line and
            // the answer below.
            serveArchive(connection, request, m_data.archive(), m_options.fault);
            return;
        }
        r = methodNotAllowed("GET, HEAD");
    } else if (const auto m = kBannerPath.match(QString::fromLatin1(request.path)); m.hasMatch()) {
        const int n = m.captured(1).toInt();
        if (n < 1 || n > kBannerCount) {
            r.status = 404;
            r.body = "no such banner\n";
        } else if (!get) {
            r = methodNotAllowed("GET, HEAD");
        } else {
            r.contentType = "image/gif";
            r.body = m_banners[n - 1];
        }
    } else if (request.path == kNotifyPath) {
        r = request.method == "POST" ? notify(request) : methodNotAllowed("POST");
    } else {
        r.status = 404;
        r.body = "not found\n";
    }
    qInfo("%s %s %d", request.method.constData(), request.path.constData(), r.status);
    connection->answer(r, head);
}

HttpResponse RatesServer::notify(const HttpRequest &request)
{
    QString ignored;
    m_data.refresh(&ignored); // fresh currency ids; the last good ones serve otherwise
    const NotifyResult parsed = parseNotifyForm(request.contentType, request.body, m_data.currencyIds());
    HttpResponse r;
    // A rejected form gets a 400, with the parse error text as the body.
    if (!parsed.accepted) {
        r.status = 400;
        r.body = parsed.error.toUtf8() + '\n';
        return r;
    }
    const QByteArray line = notifyLogLine(parsed.fields, QDateTime::currentDateTimeUtc());
    if (m_options.logFile.isEmpty()) {
        // Example: with keptAlerts at 1000, the 1001st alert removes the oldest one, keeping the
        // newest 1000.
        m_acceptedAlerts.append(line);
        // A long run must not grow without bound: the newest ones are the ones worth seeing.
        if (m_acceptedAlerts.size() > m_options.keptAlerts)
            m_acceptedAlerts.remove(0, m_acceptedAlerts.size() - m_options.keptAlerts);
    } else {
        QFile log(m_options.logFile);
        // Each alert is appended as one line, and the file is opened anew for every alert. A short
        // write counts as a failure, just like a failed open.
        if (!log.open(QIODevice::WriteOnly | QIODevice::Append) || log.write(line + '\n') != line.size() + 1) {
            r.status = 500;
            r.body = "cannot write the log\n";
            return r;
        }
    }
    r.body = "OK";
    return r;
}

} // namespace rates_server
