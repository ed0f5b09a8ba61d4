#pragma once
// SQLite's own C API behind a few RAII classes: a connection, a prepared statement and a write
// transaction that rolls back unless committed. Every call answers with a status value that
// carries SQLite's result code and message; nothing here throws.
//
// A connection is opened in SQLite's multi-thread mode: any thread may use it, one at a time.
// Its statements go with it.
#include <QString>

#include <cstddef>
#include <string_view>

// In the header: a year's read calls a column accessor seven times a row, and through a call of
// ours each time it costs a few percent of the read.
#include <sqlite3.h>

// SQLite's answer to one call: its (extended) result code and, for a failure, its message.
class [[nodiscard]] SqliteStatus {
public:
    SqliteStatus() = default; // SQLITE_OK
    explicit SqliteStatus(int code) : m_code(code) { }
    SqliteStatus(int code, QString message) : m_code(code), m_message(std::move(message)) { }
    // The code and message SQLite keeps for the connection's last call.
    static SqliteStatus Of(sqlite3 *db, int code);

    int code() const { return m_code; }
    // Anything but OK, a row or the end of the rows.
    bool failed() const { return m_code != SQLITE_OK && m_code != SQLITE_ROW && m_code != SQLITE_DONE; }
    bool isRow() const { return m_code == SQLITE_ROW; }
    // The file is not a database or its pages are corrupt: trying again cannot mend it.
    bool isDamage() const;
    const QString &message() const { return m_message; }

private:
    int m_code = SQLITE_OK;
    QString m_message;
};

class SqliteStatement {
public:
    SqliteStatement() = default;
    ~SqliteStatement();
    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement &operator=(SqliteStatement &&other) noexcept;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // Parameters count from 1. A failed preparation or bind is kept and answered by step(), so
    // a caller checks once per row rather than once per value.
    SqliteStatement &bind(int index, qint64 value);
    SqliteStatement &bind(int index, int value) { return bind(index, qint64(value)); }
    SqliteStatement &bind(int index, double value);
    SqliteStatement &bind(int index, const QString &value);
    SqliteStatement &bind(int index, std::nullptr_t);

    // isRow() while there are rows; then SQLITE_DONE; or the failure.
    SqliteStatus step()
    {
        if (m_pending.failed() || !m_statement)
            return notRun();
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            return SqliteStatus(rc);
        return SqliteStatus::Of(sqlite3_db_handle(m_statement), rc);
    }
    // Ready to run again with new values; the bindings stay until replaced.
    void reset();

    // Columns count from 0 and are read while step() answered a row.
    bool isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    qint64 int64(int column) const { return sqlite3_column_int64(m_statement, column); }
    int int32(int column) const { return sqlite3_column_int(m_statement, column); }
    double real(int column) const { return sqlite3_column_double(m_statement, column); }
    QString text(int column) const;

private:
    friend class SqliteDb;
    SqliteStatement(sqlite3_stmt *statement, SqliteStatus status);
    void keep(int code);
    SqliteStatus notRun() const;

    sqlite3_stmt *m_statement = nullptr;
    SqliteStatus m_pending; // of the preparation or a bind; OK when none failed
};

class SqliteDb {
public:
    enum OpenFlag : int {
        ReadOnly = SQLITE_OPEN_READONLY,
        ReadWrite = SQLITE_OPEN_READWRITE,
        Create = SQLITE_OPEN_CREATE
    };

    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    // A file that is not a database opens; the first read of it fails (damage).
    SqliteStatus open(const QString &path, int flags);
    // Statements still alive keep the file open until they are gone.
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // How long a call waits for another connection's lock before it answers SQLITE_BUSY.
    void setBusyTimeout(int ms);
    // One or more statements, no parameters, rows ignored.
    SqliteStatus exec(const char *sql);
    SqliteStatus exec(const QString &sql);
    SqliteStatement prepare(std::string_view sql);
    // Rows the last INSERT, UPDATE or DELETE changed.
    int changes() const;

private:
    sqlite3 *m_db = nullptr;
};

// A write transaction (BEGIN IMMEDIATE: the write lock is taken at once, so two programs that
// read and then write never deadlock each other) that rolls back when it goes out of scope
// uncommitted, whatever way the scope is left.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDb &db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;

    // Whether BEGIN succeeded.
    const SqliteStatus &status() const { return m_begin; }
    SqliteStatus commit();

private:
    SqliteDb &m_db;
    SqliteStatus m_begin;
    bool m_open = false;
};
