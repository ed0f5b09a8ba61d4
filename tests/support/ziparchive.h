#pragma once
// Real password-protected archives for the tests, built by the rates server's own ZIP writer.
#include "archive.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

using rates_server::ZipCipher;

struct ZipMember {
    QByteArray name; // stored as given, even when it climbs out of the folder
    QByteArray data;
};

Q_DECLARE_METATYPE(ZipMember)

// Writes an archive of `members`, each encrypted with `password`, to `path`.
bool MakeArchive(const QString &path, const QList<ZipMember> &members, const QByteArray &password,
                 ZipCipher cipher = ZipCipher::Pkware);
