/*
 * Keeps the data folder's three files in memory and builds from them the archive the server hands
 * out, shaped by one fault mode chosen at construction. refresh compares a size-and-time signature
 * of the files and rereads them only when it changed. It then calls rebuild, which asks membersFor
 * which members to pack. applyLiveChange instead perturbs the in-memory rates file and rebuilds.
 * Both restore the previous file contents when rebuilding fails, so archive() keeps returning the
 * last archive that was built. faultFromName and faultNames map command-line names to Fault
 * values.
 */
#include "ratesdata.h"

#include "notify.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cmath>

namespace rates_server {

namespace {

// This name-to-mode table is shared by faultFromName and faultNames. "none" is handled apart and
// is not listed.
const struct {
    const char *name;
    Fault fault;
} kFaults[] = {
    {"short-length", Fault::ShortLength},
    {"no-length", Fault::NoLength},
    {"bad-length", Fault::BadLength},
    {"slow", Fault::Slow},
    {"stall", Fault::Stall},
    {"cut", Fault::Cut},
    {"error-status", Fault::ErrorStatus},
    {"not-zip", Fault::NotZip},
    {"wrong-password", Fault::WrongPassword},
    {"two-members", Fault::TwoMembers},
    {"four-members", Fault::FourMembers},
    {"climb", Fault::Climb},
    {"absolute", Fault::Absolute},
    {"subdir", Fault::Subdir},
    {"redirect", Fault::Redirect},
    {"compress", Fault::Compress},
};

const char *const kFileNames[3] = {"1.dat", "2.dat", "3.dat"};

// Rescales one numeric field and sets *ok to tell the caller whether the text was a finite number.
// A zero or a non-number comes back untouched.
QByteArray jitterOne(const QByteArray &text, double factor, bool *ok)
{
    const double v = text.trimmed().toDouble(ok);
    if (!*ok || !std::isfinite(v))
        return text;
    if (v == 0.0)
        return text;
    const QByteArray trimmed = text.trimmed();
    const qsizetype dot = trimmed.indexOf('.');
    const int shown = dot < 0 ? 0 : int(trimmed.size() - dot - 1);
    // About six significant digits, never fewer decimals than the data had.
    const int wanted = 5 - int(std::floor(std::log10(std::fabs(v))));
    // Example: "12.5" has one shown decimal and log10(12.5) floors to 1, so wanted is 4.
    // Multiplied by 1.003, this gives "12.5375". The decimal count is capped at 12.
    const int decimals = qBound(0, qMax(shown, wanted), 12);
    return QByteArray::number(v * factor, 'f', decimals);
}

} // namespace

std::optional<Fault> faultFromName(const QString &name)
{
    if (name == u"none")
        return Fault::None;
    for (const auto &f : kFaults)
        if (name == QLatin1String(f.name))
            return f.fault;
    return std::nullopt;
}

QStringList faultNames()
{
    QStringList names;
    for (const auto &f : kFaults)
        names << QLatin1String(f.name);
    return names;
}

QByteArray jitterRates(const QByteArray &rates, const std::function<double()> &factor)
{
    QByteArray out;
    out.reserve(rates.size() + rates.size() / 8);
    qsizetype pos = 0;
    // The loop walks line by line by hand, rather than splitting, so that each line's own end
    // (CRLF, CR or LF) is copied back unchanged. An LF followed by a CR counts as two line ends.
    while (pos < rates.size()) {
        qsizetype end = pos;
        while (end < rates.size() && rates[end] != '\r' && rates[end] != '\n')
            ++end;
        qsizetype next = end;
        if (next < rates.size() && rates[next] == '\r')
            ++next;
        if (next < rates.size() && rates[next] == '\n')
            ++next;
        const QByteArray line = rates.mid(pos, end - pos);
        QList<QByteArray> fields = line.split(';');
        // Only lines with at least five ';'-separated fields are offer lines. factor() is drawn
        // once per such line, so each rate moves by its own amount.
        if (fields.size() >= 5) {
            bool ok = false;
            const QByteArray moved = jitterOne(fields[2], factor(), &ok);
            if (ok) {
                fields[2] = moved;
                // Rejoining copies the other fields back byte for byte, but the changed rate loses
                // any spaces around it.
                out += fields.join(';');
            } else {
                out += line;
            }
        } else {
            out += line;
        }
        out += rates.mid(end, next - end);
        pos = next;
    }
    return out;
}

QList<ArchiveMember> membersFor(Fault fault, const QByteArray &currencies, const QByteArray &exchangers,
                                const QByteArray &rates)
{
    // 1.dat and 2.dat are always the first two members. The fault only changes the third member or
    // adds more.
    QList<ArchiveMember> m{{QStringLiteral("1.dat"), currencies}, {QStringLiteral("2.dat"), exchangers}};
    switch (fault) {
    case Fault::TwoMembers:
        break;
    case Fault::FourMembers:
        m.append({QStringLiteral("3.dat"), rates});
        m.append({QStringLiteral("4.dat"), QByteArrayLiteral("4;extra member\r\n")});
        break;
    case Fault::Climb:
        m.append({QStringLiteral("../3.dat"), rates});
        break;
    case Fault::Absolute:
        m.append({QStringLiteral("/tmp/3.dat"), rates});
        break;
    case Fault::Subdir:
        m.append({QStringLiteral("sub/3.dat"), rates});
        break;
    // Every other mode, None included, packs the usual three members.
    default:
        m.append({QStringLiteral("3.dat"), rates});
        break;
    }
    return m;
}

RatesData::RatesData(const QString &dir, const QByteArray &password, ZipCipher cipher, Fault fault)
    : m_dir(dir), m_password(password), m_cipher(cipher), m_fault(fault)
{
}

bool RatesData::refresh(QString *error)
{
    QString signature;
    for (const char *name : kFileNames) {
        const QFileInfo fi(QDir(m_dir).filePath(QLatin1String(name)));
        if (!fi.isFile()) {
            *error = QStringLiteral("missing data file ") + fi.filePath();
            return false;
        }
        signature += QStringLiteral("%1:%2:%3;")
                         .arg(QLatin1String(name))
                         .arg(fi.size())
                         .arg(fi.lastModified().toMSecsSinceEpoch());
    }
    // With the same signature and an archive already built, nothing is reread. Drift from
    // applyLiveChange therefore survives until a file on disk changes.
    if (signature == m_signature && !m_archive.isEmpty())
        return true;

    QByteArray files[3];
    for (int i = 0; i < 3; ++i) {
        QFile f(QDir(m_dir).filePath(QLatin1String(kFileNames[i])));
        if (!f.open(QIODevice::ReadOnly)) {
            *error = f.fileName() + QStringLiteral(": ") + f.errorString();
            return false;
        }
        files[i] = f.readAll();
    }
    // All three files are read before anything is replaced, so a read failure leaves the stored
    // files untouched. A failed rebuild puts the old contents back.
    const QByteArray old[3] = {m_files[0], m_files[1], m_files[2]};
    for (int i = 0; i < 3; ++i)
        m_files[i] = files[i];
    if (!rebuild(error)) {
        for (int i = 0; i < 3; ++i)
            m_files[i] = old[i];
        return false;
    }
    // The signature and ids are updated only after success, so the next refresh retries a failed
    // rebuild.
    m_signature = signature;
    m_currencyIds = rates_server::currencyIds(m_files[0]);
    return true;
}

bool RatesData::applyLiveChange(QString *error)
{
    const QByteArray before = m_files[2];
    auto *rng = QRandomGenerator::global();
    // Each factor lies in [0.99, 1.01), since generateDouble returns a value in [0, 1). The input
    // is the already moved data, so changes accumulate over ticks.
    m_files[2] = jitterRates(before, [rng] { return 1.0 + (rng->generateDouble() * 2.0 - 1.0) * 0.01; });
    if (!rebuild(error)) {
        m_files[2] = before;
        return false;
    }
    return true;
}

bool RatesData::rebuild(QString *error)
{
    // The wrong-password mode encrypts with "not-" placed in front of the configured password.
    const QByteArray password = m_fault == Fault::WrongPassword ? QByteArrayLiteral("not-") + m_password : m_password;
    QByteArray zip =
        buildArchive(membersFor(m_fault, m_files[0], m_files[1], m_files[2]), password, m_cipher, 1000, error);
    // An empty result counts as failure, so m_archive is replaced only by a nonempty archive.
    if (zip.isEmpty())
        return false;
    m_archive = zip;
    return true;
}

} // namespace rates_server
