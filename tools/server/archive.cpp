/*
 * Builds an encrypted ZIP archive entirely in memory with libzip. buildOnce writes the members
 * into a growable buffer source, encrypts each one with the chosen method, closes the archive and
 * reads the finished bytes back. buildArchive calls it once. When that result is below the minimum
 * size, it calls it a second time with an archive comment sized to make up the difference. Any
 * failure gives an empty array, with libzip's message or a fixed one in *error.
 */
#include "archive.h"

#include <zip.h>

namespace rates_server {

namespace {

QString zipErrorText(zip_error_t *err) { return QString::fromLocal8Bit(zip_error_strerror(err)); }

// One pass of libzip over an in-memory buffer; comment may be empty.
QByteArray buildOnce(const QList<ArchiveMember> &members, const QByteArray &password, ZipCipher cipher,
                     const QByteArray &comment, QString *error)
{
    // err collects the errors of the buffer creation and the open, and it is finalised on every
    // return path below.
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!target) {
        *error = zipErrorText(&err);
        zip_error_fini(&err);
        return {};
    }
    // ZIP_TRUNCATE starts from an empty archive inside the new buffer.
    zip_t *za = zip_open_from_source(target, ZIP_TRUNCATE, &err);
    if (!za) {
        *error = zipErrorText(&err);
        zip_error_fini(&err);
        zip_source_free(target);
        return {};
    }
    // Keep the buffer alive after zip_close() so the written bytes can be read back.
    zip_source_keep(target);

    // One method for every member: AES-256 for Aes256, traditional PKWARE otherwise.
    const zip_uint16_t method = cipher == ZipCipher::Aes256 ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
    bool ok = true;
    for (const ArchiveMember &m : members) {
        // A zip_source_buffer with freep 0 neither copies nor frees the member's bytes, so they
        // must stay valid until zip_close; they do, because members outlives the call.
        zip_source_t *src = zip_source_buffer(za, m.data.constData(), zip_uint64_t(m.data.size()), 0);
        const QByteArray name = m.name.toUtf8();
        const zip_int64_t idx = src ? zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0) {
            // A source that was never added still belongs to the caller and is freed here; once
            // zip_file_add succeeds, the archive owns it.
            if (src)
                zip_source_free(src);
            ok = false;
        } else if (zip_file_set_encryption(za, zip_uint64_t(idx), method, password.constData()) < 0) {
            ok = false;
        }
        // The first failing member stops the loop, and its libzip message is the one reported.
        if (!ok) {
            *error = QString::fromLocal8Bit(zip_strerror(za));
            break;
        }
    }
    // The comment length goes into a 16-bit field; buildArchive never asks for more than 0xFFFF
    // bytes.
    if (ok && !comment.isEmpty() &&
        zip_set_archive_comment(za, comment.constData(), zip_uint16_t(comment.size())) < 0) {
        *error = QString::fromLocal8Bit(zip_strerror(za));
        ok = false;
    }
    if (!ok) {
        // zip_discard drops the archive without writing it; the kept target still needs its own
        // free.
        zip_discard(za);
        zip_source_free(target);
        zip_error_fini(&err);
        return {};
    }
    if (zip_close(za) < 0) {
        *error = QString::fromLocal8Bit(zip_strerror(za));
        zip_discard(za);
        zip_source_free(target);
        zip_error_fini(&err);
        return {};
    }

    QByteArray out;
    zip_stat_t st;
    // The written bytes are read back through the kept source. A read shorter than the stated size
    // gives an empty array with the error set.
    if (zip_source_stat(target, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && zip_source_open(target) == 0) {
        out.resize(qsizetype(st.size));
        const zip_int64_t n = zip_source_read(target, out.data(), st.size);
        zip_source_close(target);
        if (n != zip_int64_t(st.size)) {
            *error = QStringLiteral("short read of the built archive");
            out.clear();
        }
    } else {
        *error = QStringLiteral("cannot read the built archive");
    }
    zip_source_free(target);
    zip_error_fini(&err);
    return out;
}

} // namespace

// error may be null; failures are then written to a local string that is never seen.
QByteArray buildArchive(const QList<ArchiveMember> &members, const QByteArray &password, ZipCipher cipher,
                        qsizetype minSize, QString *error)
{
    QString localError;
    if (!error)
        error = &localError;
    QByteArray zip = buildOnce(members, password, cipher, {}, error);
    // An empty first build is a failure and is passed straight through. For example, minSize 2000
    // and an 1800-byte archive leave 200 bytes to add.
    if (zip.isEmpty() || zip.size() >= minSize)
        return zip;
    // The client refuses archives under a minimum size; a comment is stored uncompressed.
    const qsizetype missing = minSize - zip.size();
    // The ZIP archive comment holds at most 65535 bytes, so a larger shortfall cannot be covered
    // this way.
    if (missing > 0xFFFF) {
        *error = QStringLiteral("archive too small to pad with a comment");
        return {};
    }
    QByteArray comment;
    const QByteArray filler = "rates archive padding ";
    // The filler is repeated and then cut to exactly the missing count, e.g. 200 bytes for the
    // example above.
    while (comment.size() < missing)
        comment += filler;
    comment.truncate(missing);
    return buildOnce(members, password, cipher, comment, error);
}

} // namespace rates_server
