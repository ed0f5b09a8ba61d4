/*
 * Answers a request for /data.dat with the archive, sent properly or with one chosen fault in its
 * framing or delivery. Each fault case builds its own response head and picks one of the
 * connection's sending methods. A HEAD request gets the same head with no body in every case.
 */
#include "faults.h"

#include "httpconnection.h"

namespace rates_server {

void serveArchive(HttpConnection *connection, const HttpRequest &request, const QByteArray &zip, Fault fault)
{
    const bool head = request.method == "HEAD";
    // The log line shows 500 only for ErrorStatus; every other fault is logged as 200.
    qInfo("%s /data.dat %d", head ? "HEAD" : "GET", fault == Fault::ErrorStatus ? 500 : 200);

    const QPair<QByteArray, QByteArray> type{"Content-Type", "application/octet-stream"};
    // The plain head: status 200, octet-stream type and the given Content-Length.
    auto headers = [&](qsizetype length) {
        return responseHead(200, {type, {"Content-Length", QByteArray::number(length)}});
    };
    // The archive itself goes out of the shared array, never a copy per connection.
    const QByteArray body = head ? QByteArray() : zip;

    switch (fault) {
    case Fault::ShortLength:
        // Announces 999 bytes whatever the archive's real size is.
        connection->sendThenClose(headers(999), body, 999);
        return;
    case Fault::NoLength:
        // No Content-Length at all: an HTTP/1.0 response whose end is marked only by the
        // connection closing.
        connection->sendThenClose(responseHead(200, {type}, "HTTP/1.0"), body);
        return;
    case Fault::BadLength:
        connection->sendThenClose(responseHead(200, {type, {"Content-Length", "abc"}}), body);
        return;
    case Fault::Slow:
        if (head)
            connection->sendThenClose(headers(zip.size()));
        else
            connection->dripThenClose(headers(zip.size()), zip);
        return;
    case Fault::Stall:
        if (head)
            connection->sendThenClose(headers(zip.size()));
        else
            connection->sendThenHold(headers(zip.size()), zip, zip.size() / 2); // and then silence
        return;
    case Fault::Cut:
        // Announces the full size but sends only half before closing.
        connection->sendThenClose(headers(zip.size()), body, zip.size() / 2);
        return;
    case Fault::ErrorStatus: {
        HttpResponse r;
        r.status = 500;
        r.body = "rates database temporarily unavailable\n";
        // The body is padded to exactly 2000 bytes, so the 500 status alone marks the failure.
        while (r.body.size() < 2000)
            r.body += "padding so the announced size passes the client's minimum\n";
        r.body.truncate(2000);
        connection->answer(r, head);
        return;
    }
    case Fault::Compress:
        // Compressed on the fly: the length of what is sent is not known up front.
        if (request.acceptEncoding.contains("deflate")) {
            connection->sendThenClose(responseHead(200, {type, {"Content-Encoding", "deflate"}}, "HTTP/1.0"),
                                      head ? QByteArray() : qCompress(zip).mid(4));
            return;
        }
        // A client that does not accept deflate gets the archive plainly, with its length.
        connection->sendThenClose(headers(zip.size()), body);
        return;
    case Fault::NotZip: {
        QByteArray junk;
        // 5000 bytes of text with a correct length, so only the content is wrong.
        while (junk.size() < 5000)
            junk += "This is not a ZIP archive. ";
        junk.truncate(5000);
        connection->sendThenClose(headers(junk.size()), head ? QByteArray() : junk);
        return;
    }
    default:
        connection->sendThenClose(headers(zip.size()), body);
        return;
    }
}

} // namespace rates_server
