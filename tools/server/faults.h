#pragma once

#include "ratesdata.h"

#include <QByteArray>

namespace rates_server {

class HttpConnection;
struct HttpRequest;

// Answers a GET or HEAD of the archive `zip` the way `fault` asks: a well-formed answer for
// Fault::None and the faults that live in the archive itself, broken framing for the others.
void serveArchive(HttpConnection *connection, const HttpRequest &request, const QByteArray &zip, Fault fault);

} // namespace rates_server
