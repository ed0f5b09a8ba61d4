#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace rates_server {

struct ArchiveMember {
    QString name;    // stored as given, even when it climbs out of the folder
    QByteArray data; // copied byte for byte
};

enum class ZipCipher { Pkware, Aes256 };

// Builds a ZIP archive in memory with every member encrypted with the password.
// An archive smaller than minSize gets an archive comment that brings it up to minSize.
// Returns an empty array and sets *error on failure.
QByteArray buildArchive(const QList<ArchiveMember> &members, const QByteArray &password, ZipCipher cipher,
                        qsizetype minSize, QString *error);

} // namespace rates_server
