#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace rates_server {

constexpr qsizetype kMaxBody = 8 * 1024;
constexpr qsizetype kMaxHead = 16 * 1024;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method;
    QByteArray path; // without the query
    QByteArray contentType;
    QByteArray acceptEncoding;
    qsizetype contentLength = 0;
    QByteArray body;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    HttpHeaders extraHeaders;
    QByteArray body;
};

// The head of every answer the server sends, the fault modes' odd ones included: the status
// line, `headers` in order, then "Connection: close" and the blank line.
QByteArray responseHead(int status, const HttpHeaders &headers, const QByteArray &version = "HTTP/1.1");

// A whole answer with its type and length; without the body when `headOnly` (a HEAD request).
QByteArray responseBytes(const HttpResponse &response, bool headOnly);

// Reads a request head, without the blank line that ends it, into `request`. False on a head
// the server refuses, with the answer for it in `error`.
bool parseRequestHead(const QByteArray &head, HttpRequest *request, HttpResponse *error);

} // namespace rates_server
