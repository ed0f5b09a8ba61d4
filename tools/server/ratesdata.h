#pragma once

#include "archive.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace rates_server {

// Ways to misbehave on /data.dat, chosen once per server run.
enum class Fault {
    None,
    ShortLength,
    NoLength,
    BadLength,
    Slow,
    Stall,
    Cut,
    ErrorStatus,
    NotZip,
    WrongPassword,
    TwoMembers,
    FourMembers,
    Climb,
    Absolute,
    Subdir,
    Redirect, // /data.dat moves on twice (301, then 302) before the archive is served
    Compress, // the archive deflated, without a length, to a client that accepts deflate
};

std::optional<Fault> faultFromName(const QString &name);
QStringList faultNames();

// Multiplies the rate (column 2) of every offer line by factor(), keeping the other
// bytes and the line ends as they are. Lines whose rate is not a number stay unchanged.
QByteArray jitterRates(const QByteArray &rates, const std::function<double()> &factor);

// The members that the fault asks for, taken from the three data files.
QList<ArchiveMember> membersFor(Fault fault, const QByteArray &currencies, const QByteArray &exchangers,
                                const QByteArray &rates);

// The data folder's three files as last read, and the archive built from them.
class RatesData {
public:
    RatesData(const QString &dir, const QByteArray &password, ZipCipher cipher, Fault fault);

    // Rereads the files when their size or time changed and rebuilds the archive.
    // On a failure the last good archive stays in use.
    bool refresh(QString *error);
    // Moves every rate of the in-memory 3.dat a little and rebuilds the archive.
    bool applyLiveChange(QString *error);

    const QByteArray &archive() const { return m_archive; }
    const QSet<int> &currencyIds() const { return m_currencyIds; }

private:
    bool rebuild(QString *error);

    QString m_dir;
    QByteArray m_password;
    ZipCipher m_cipher;
    Fault m_fault;
    QString m_signature;
    QByteArray m_files[3];
    QByteArray m_archive;
    QSet<int> m_currencyIds;
};

} // namespace rates_server
