#pragma once
#include <QString>

// Fetches BASEURL/data.dat into path the way the monitor does: the same size check and transfer,
// with the same limits and messages. False with the message set on failure.
bool downloadArchive(const QString &baseUrl, const QString &path, QString &message);
