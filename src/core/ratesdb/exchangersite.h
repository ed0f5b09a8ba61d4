#pragma once
#include <QString>

// Only these are handed to the shell from the rates database: "http://" or "https://" in any
// mix of cases.
bool isWebAddress(const QString &url);

// A site's address as the shell gets it: a web address as it is, and one written as a bare host
// name ("example.com", "www.example.ru/obmen") as "http://" and that. Empty for anything else:
// another scheme, a file path, text that names no host.
QString webAddress(const QString &stored);
