/*
 * Builds HTTP/1.x answer bytes and parses request heads. responseHead writes the status line, the
 * given headers and a closing "Connection: close". responseBytes puts Content-Type and
 * Content-Length, taken from the response, before its extra headers. parseRequestHead splits the
 * head on LF, checks the request line and every header line, and fills only the request fields the
 * server uses; a refusal comes back through error.
 */
#include "httpmessage.h"

#include <QUrl>

namespace rates_server {

namespace {

// Any status not listed here gets "Unknown" as its reason phrase.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

// Refuses control characters, space, separators and bytes from 127 up. When char is signed, bytes
// of 128 and above are negative and fall under the first test.
bool isToken(const QByteArray &s)
{
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (c <= ' ' || c >= 127 || QByteArray("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    return true;
}

} // namespace

QByteArray responseHead(int status, const HttpHeaders &headers, const QByteArray &version)
{
    QByteArray out = version + ' ' + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    return out + "Connection: close\r\n\r\n";
}

QByteArray responseBytes(const HttpResponse &response, bool headOnly)
{
    // Content-Length is always the body's size, even when headOnly, so a HEAD answer reports the
    // length the GET would send.
    HttpHeaders headers{{"Content-Type", response.contentType},
                        {"Content-Length", QByteArray::number(response.body.size())}};
    headers += response.extraHeaders;
    const QByteArray head = responseHead(response.status, headers);
    return headOnly ? head : head + response.body;
}

bool parseRequestHead(const QByteArray &head, HttpRequest *request, HttpResponse *error)
{
    // 400 is set in advance for every refusal; only Transfer-Encoding replaces it.
    error->status = 400;
    const QList<QByteArray> lines = head.split('\n');
    // split always yields at least one element, so first() is defined even for an empty head. A
    // trailing CR is cut so that both CRLF and bare LF lines parse.
    QList<QByteArray> requestLine = lines.first().chopped(lines.first().endsWith('\r') ? 1 : 0).split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || requestLine[1].isEmpty() ||
        (requestLine[2] != "HTTP/1.1" && requestLine[2] != "HTTP/1.0")) {
        error->body = "malformed request line\n";
        return false;
    }
    request->method = requestLine[0];
    QByteArray target = requestLine[1];
    if (target.startsWith("http://") || target.startsWith("https://"))
        target = QUrl::fromEncoded(target).path(QUrl::FullyEncoded).toLatin1();
    if (!target.startsWith('/')) {
        error->body = "malformed request target\n";
        return false;
    }
    const qsizetype query = target.indexOf('?');
    request->path = query < 0 ? target : target.left(query);

    bool haveLength = false;
    int hosts = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.left(colon))) {
            error->body = "malformed header line\n";
            return false;
        }
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // At most 15 digits keeps toLongLong from overflowing. A repeated Content-Length is
            // accepted only when it is equal: "12" twice passes, while "12" then "13" is refused.
            bool ok = value.size() <= 15 && !value.isEmpty();
            for (char ch : value)
                ok = ok && ch >= '0' && ch <= '9';
            const qsizetype length = ok ? value.toLongLong() : -1;
            if (!ok || (haveLength && length != request->contentLength)) {
                error->body = "bad Content-Length\n";
                return false;
            }
            haveLength = true;
            request->contentLength = length;
        } else if (name == "transfer-encoding") {
            error->status = 411;
            error->body = "send the body with a Content-Length\n";
            return false;
        } else if (name == "host") {
            ++hosts;
        } else if (name == "content-type") {
            request->contentType = value;
        } else if (name == "accept-encoding") {
            request->acceptEncoding = value;
        }
    }
    // HTTP/1.1 names the host exactly once; without it a proxy could not tell sites apart.
    if (requestLine[2] == "HTTP/1.1" && hosts != 1) {
        error->body = "HTTP/1.1 needs exactly one Host header\n";
        return false;
    }
    return true;
}

} // namespace rates_server
