#pragma once

#include "PeoplinkGlobal.h"

#include <QString>

class QByteArray;
class QSqlDatabase;
class QSqlQuery;
class QVariant;
struct sqlite3;
struct sqlite3_stmt;

// A statement stepped through SQLite itself, where the SQL driver's row cache
// and per-value conversions cost too much: prepared once, then bound,
// stepped and reset as often as needed, and finalized with this object.
class PEOPLINK_EXPORT SqliteStatement
{
public:
    // Prepares sql on the SQLite connection under db.
    SqliteStatement(const QSqlDatabase& db, const char* sql);
    SqliteStatement(const QSqlDatabase& db, const QString& sql);
    // The statement of a query Qt prepared on db and keeps owning (Qt
    // finalizes it with the query, or when the connection closes, so it may
    // outlive a run); this object only resets it. None: not prepared.
    SqliteStatement(const QSqlDatabase& db, const QSqlQuery* prepared);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Whether there is a statement to run; error() says why not.
    bool isValid() const { return m_statement != nullptr; }
    sqlite3_stmt* get() const { return m_statement; }

    // The index of a named parameter (":name"), 0 when the statement has none of that name.
    int parameterIndex(const char* name) const;
    // Binds as the SQL driver does: NULL as NULL, integers and booleans as
    // integers, a double as a real, anything else as its text. index from 1.
    bool bind(int index, const QVariant& value);
    // UTF-8 text, not copied: it must stay as it is until the parameter is
    // bound again or the statement finalized (a reset keeps the binding).
    bool bindText(int index, const QByteArray& utf8);

    // The next row; false at the end, or on failure: done() says which.
    bool next();
    // Whether the last step ended the statement without failure.
    bool done() const { return m_done; }
    // Steps to the end; true when it got there without failure.
    bool exec();
    // Back to before the first step; bindings stay until bound again.
    void reset();

    // SQLite's text for the last failure on the connection.
    QString error() const;

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    bool m_owned = true;
    bool m_done = false;
};
