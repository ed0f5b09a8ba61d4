#include "faults.h"

#include "httpconnection.h"

namespace rates_server {

void serveArchive(HttpConnection *connection, const HttpRequest &request, const QByteArray &zip, Fault fault)
{
    const bool head = request.method == "HEAD";
    qInfo("%s /data.dat %d", head ? "HEAD" : "GET", fault == Fault::ErrorStatus ? 500 : 200);

    const QPair<QByteArray, QByteArray> type{"Content-Type", "application/octet-stream"};
    auto headers = [&](qsizetype length) {
        return responseHead(200, {type, {"Content-Length", QByteArray::number(length)}});
    };
    const QByteArray body = head ? QByteArray() : zip;

    switch (fault) {
    case Fault::ShortLength:
        connection->writeThenClose(headers(999) + body.left(999));
        return;
    case Fault::NoLength:
        connection->writeThenClose(responseHead(200, {type}, "HTTP/1.0") + body);
        return;
    case Fault::BadLength:
        connection->writeThenClose(responseHead(200, {type, {"Content-Length", "abc"}}) + body);
        return;
    case Fault::Slow:
        if (head) {
            connection->writeThenClose(headers(zip.size()));
        } else {
            connection->write(headers(zip.size()));
            connection->dripThenClose(zip);
        }
        return;
    case Fault::Stall:
        if (head)
            connection->writeThenClose(headers(zip.size()));
        else
            connection->write(headers(zip.size()) + zip.left(zip.size() / 2)); // and then silence
        return;
    case Fault::Cut:
        connection->writeThenClose(headers(zip.size()) + body.left(zip.size() / 2));
        return;
    case Fault::ErrorStatus: {
        HttpResponse r;
        r.status = 500;
        r.body = "rates database temporarily unavailable\n";
        while (r.body.size() < 2000)
            r.body += "padding so the announced size passes the client's minimum\n";
        r.body.truncate(2000);
        connection->answer(r, head);
        return;
    }
    case Fault::Compress:
        // Compressed on the fly: the length of what is sent is not known up front.
        if (request.acceptEncoding.contains("deflate")) {
            connection->writeThenClose(responseHead(200, {type, {"Content-Encoding", "deflate"}}, "HTTP/1.0") +
                                       (head ? QByteArray() : qCompress(zip).mid(4)));
            return;
        }
        connection->writeThenClose(headers(zip.size()) + body);
        return;
    case Fault::NotZip: {
        QByteArray junk;
        while (junk.size() < 5000)
            junk += "This is not a ZIP archive. ";
        junk.truncate(5000);
        connection->writeThenClose(headers(junk.size()) + (head ? QByteArray() : junk));
        return;
    }
    default:
        connection->writeThenClose(headers(zip.size()) + body);
        return;
    }
}

} // namespace rates_server
