/*
 * Converts the test's members into the server's archive members and writes the archive that the
 * server's writer builds. An empty build or a failed write gives false.
 */
#include "ziparchive.h"

#include "testfiles.h"

bool MakeArchive(const QString &path, const QList<ZipMember> &members, const QByteArray &password, ZipCipher cipher)
{
    QList<rates_server::ArchiveMember> files;
    for (const ZipMember &m : members)
        files.append({QString::fromUtf8(m.name), m.data});
    QString error;
    const QByteArray zip = rates_server::buildArchive(files, password, cipher, 0, &error);
    return !zip.isEmpty() && WriteFile(path, zip);
}
