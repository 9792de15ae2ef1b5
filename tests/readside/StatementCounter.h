#pragma once

#include <QHash>
#include <QSqlDatabase>
#include "SqliteHandle.h"

#include <QSqlDriver>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

#include <cstring>

// Counts the statements SQLite starts on the default connection while alive,
// and, when asked to, the rows each statement returns.
class StatementCounter
{
public:
    explicit StatementCounter(bool countRows = false)
    {
        m_db = sqliteHandle(QSqlDatabase::database());
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT | (countRows ? SQLITE_TRACE_ROW : 0u), &StatementCounter::onTrace,
                         this);
    }
    ~StatementCounter() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    StatementCounter(const StatementCounter&) = delete;
    StatementCounter& operator=(const StatementCounter&) = delete;

    int count() const { return m_statements.size(); }
    QStringList statements() const { return m_statements; }
    // Statements (and the rows they returned) whose text contains part.
    int countOf(const QString& part) const { return m_statements.filter(part).size(); }
    int rowsOf(const QString& part) const
    {
        int rows = 0;
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
            rows += it.key().contains(part) ? it.value() : 0;
        return rows;
    }

private:
    static int onTrace(unsigned event, void* self, void* statement, void* text)
    {
        auto* counter = static_cast<StatementCounter*>(self);
        if (event == SQLITE_TRACE_ROW) {
            ++counter->m_rows[QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)))];
            return 0;
        }
        const char* sql = static_cast<const char*>(text);
        // Trigger bodies are reported as "-- ..." lines, and the search index
        // reads its own tables with statements of its own ('main'....):
        // they belong to the statement that caused them.
        if (sql && !(sql[0] == '-' && sql[1] == '-') && !strstr(sql, "'main'."))
            counter->m_statements << QString::fromUtf8(sql);
        return 0;
    }

    sqlite3* m_db = nullptr;
    QStringList m_statements;
    QHash<QString, int> m_rows;
};
