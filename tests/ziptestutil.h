#pragma once
// Builds real password-protected archives for the tests, the way a rates server does.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

#include <zip.h>

struct ZipMember {
    QByteArray name;
    QByteArray data;
};

Q_DECLARE_METATYPE(ZipMember)

inline bool MakeArchive(const QString &path, const QList<ZipMember> &members, const QByteArray &password,
                        zip_uint16_t method = ZIP_EM_TRAD_PKWARE)
{
    QFile::remove(path);
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    for (const ZipMember &m : members) {
        // libzip keeps the buffer until zip_close: hand it a copy it frees itself.
        void *copy = malloc(size_t(m.data.size()) + 1);
        memcpy(copy, m.data.constData(), size_t(m.data.size()));
        zip_source_t *src = zip_source_buffer(z, copy, zip_uint64_t(m.data.size()), 1);
        const zip_int64_t idx = zip_file_add(z, m.name.constData(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        if (idx < 0 || (method != ZIP_EM_NONE && zip_file_set_encryption(z, zip_uint64_t(idx), method, password.constData()) != 0)) {
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}
