#include "sqlitedb.h"

#include "errortext.h"

#include <cstdint>
#include <utility>

namespace {

// SQLITE_TRANSIENT without the C cast of its macro: SQLite copies the bytes before the call returns.
const auto CopyNow = reinterpret_cast<sqlite3_destructor_type>(std::intptr_t(-1));

} // namespace

SqliteStatus SqliteStatus::Of(sqlite3 *db, int code)
{
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE)
        return SqliteStatus(code, QString());
    // The user reads the code's text in Russian. SQLite keeps the system's reason of a failed
    // open or read or write only (and keeps it after), so it is told for those alone.
    QString message = sqliteErrorText(code);
    const int primary = code & 0xff;
    if (const int system = db ? sqlite3_system_errno(db) : 0;
        system != 0 && (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR))
        message += QStringLiteral(": ") + systemErrorText(system);
    else if (primary == SQLITE_ERROR && db)
        // A statement of ours that failed: SQLite's message names the table or column.
        message += QStringLiteral(" (%1)").arg(QString::fromUtf8(sqlite3_errmsg(db)));
    return SqliteStatus(code, message);
}

bool SqliteStatus::isDamage() const
{
    const int primary = m_code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

SqliteStatement::SqliteStatement(sqlite3_stmt *statement, SqliteStatus status)
    : m_statement(statement), m_pending(std::move(status))
{
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(m_statement); }

SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr)), m_pending(std::move(other.m_pending))
{
}

SqliteStatement &SqliteStatement::operator=(SqliteStatement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_statement = std::exchange(other.m_statement, nullptr);
        m_pending = std::move(other.m_pending);
    }
    return *this;
}

void SqliteStatement::keep(int code)
{
    if (code != SQLITE_OK && !m_pending.failed())
        m_pending = SqliteStatus::Of(sqlite3_db_handle(m_statement), code);
}

SqliteStatement &SqliteStatement::bind(int index, qint64 value)
{
    if (m_statement)
        keep(sqlite3_bind_int64(m_statement, index, value));
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, double value)
{
    if (m_statement)
        keep(sqlite3_bind_double(m_statement, index, value));
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, const QString &value)
{
    if (m_statement) {
        const QByteArray utf8 = value.toUtf8();
        keep(sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), CopyNow,
                                 SQLITE_UTF8));
    }
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, std::nullptr_t)
{
    if (m_statement)
        keep(sqlite3_bind_null(m_statement, index));
    return *this;
}

SqliteStatus SqliteStatement::notRun() const
{
    if (m_pending.failed())
        return m_pending;
    return SqliteStatus(SQLITE_MISUSE, QStringLiteral("пустой запрос"));
}

void SqliteStatement::reset()
{
    // A statement that was never prepared keeps its reason.
    if (!m_statement)
        return;
    sqlite3_reset(m_statement);
    m_pending = SqliteStatus();
}

QString SqliteStatement::text(int column) const
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
}

SqliteDb::~SqliteDb() { close(); }

SqliteStatus SqliteDb::open(const QString &path, int flags)
{
    close();
    // Multi-thread mode: no lock of SQLite's own around each call; the owner never uses the
    // connection from two threads at once.
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        SqliteStatus status = SqliteStatus::Of(db, rc);
        sqlite3_close_v2(db);
        return status;
    }
    // CORRUPT and NOTADB keep their primary code under the extended one.
    sqlite3_extended_result_codes(db, 1);
    m_db = db;
    return SqliteStatus();
}

void SqliteDb::close() { sqlite3_close_v2(std::exchange(m_db, nullptr)); }

void SqliteDb::setBusyTimeout(int ms)
{
    if (m_db)
        sqlite3_busy_timeout(m_db, ms);
}

SqliteStatus SqliteDb::exec(const char *sql)
{
    if (!m_db)
        return SqliteStatus(SQLITE_MISUSE, QStringLiteral("база не открыта"));
    return SqliteStatus::Of(m_db, sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr));
}

SqliteStatus SqliteDb::exec(const QString &sql) { return exec(sql.toUtf8().constData()); }

SqliteStatement SqliteDb::prepare(std::string_view sql)
{
    if (!m_db)
        return SqliteStatement(nullptr, SqliteStatus(SQLITE_MISUSE, QStringLiteral("база не открыта")));
    sqlite3_stmt *statement = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql.data(), int(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        return SqliteStatement(nullptr, SqliteStatus::Of(m_db, rc));
    }
    return SqliteStatement(statement, SqliteStatus());
}

int SqliteDb::changes() const { return m_db ? sqlite3_changes(m_db) : 0; }

SqliteTransaction::SqliteTransaction(SqliteDb &db) : m_db(db), m_begin(db.exec("BEGIN IMMEDIATE"))
{
    m_open = !m_begin.failed();
}

SqliteTransaction::~SqliteTransaction()
{
    // A failure here leaves nothing to undo: SQLite has already ended the transaction.
    if (m_open)
        static_cast<void>(m_db.exec("ROLLBACK"));
}

SqliteStatus SqliteTransaction::commit()
{
    if (!m_open)
        return m_begin.failed() ? m_begin : SqliteStatus(SQLITE_MISUSE, QStringLiteral("транзакция уже закончена"));
    SqliteStatus status = m_db.exec("COMMIT");
    // A commit that failed (the file busy) leaves the transaction open: the destructor undoes it.
    if (!status.failed())
        m_open = false;
    return status;
}
