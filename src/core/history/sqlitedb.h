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

struct sqlite3;
struct sqlite3_stmt;

// SQLite's answer to one call: its (extended) result code and, for a failure, its message.
class [[nodiscard]] SqliteStatus {
public:
    SqliteStatus() = default; // SQLITE_OK
    SqliteStatus(int code, QString message) : m_code(code), m_message(std::move(message)) { }
    // The code and message SQLite keeps for the connection's last call.
    static SqliteStatus Of(sqlite3 *db, int code);

    int code() const { return m_code; }
    bool failed() const; // anything but OK, a row or the end of the rows
    bool isRow() const;
    // The file is not a database or its pages are corrupt: trying again cannot mend it.
    bool isDamage() const;
    const QString &message() const { return m_message; }

private:
    int m_code = 0;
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
    SqliteStatus step();
    // Ready to run again with new values; the bindings stay until replaced.
    void reset();

    // Columns count from 0 and are read while step() answered a row.
    bool isNull(int column) const;
    qint64 int64(int column) const;
    int int32(int column) const;
    double real(int column) const;
    QString text(int column) const;

private:
    friend class SqliteDb;
    SqliteStatement(sqlite3_stmt *statement, SqliteStatus status);
    void keep(int code);

    sqlite3_stmt *m_statement = nullptr;
    SqliteStatus m_pending; // of the preparation or a bind; OK when none failed
};

class SqliteDb {
public:
    // SQLite's own values of SQLITE_OPEN_*.
    enum OpenFlag : int { ReadOnly = 0x01, ReadWrite = 0x02, Create = 0x04 };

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
