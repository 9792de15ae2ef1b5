#pragma once

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

// Counts the statements SQLite starts on the default connection while alive.
class StatementCounter
{
public:
    StatementCounter()
    {
        const QVariant handle = QSqlDatabase::database().driver()->handle();
        m_db = *static_cast<sqlite3* const*>(handle.constData());
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementCounter::onTrace, this);
    }
    ~StatementCounter() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    StatementCounter(const StatementCounter&) = delete;
    StatementCounter& operator=(const StatementCounter&) = delete;

    int count() const { return m_statements.size(); }
    QStringList statements() const { return m_statements; }

private:
    static int onTrace(unsigned, void* self, void*, void* text)
    {
        const char* sql = static_cast<const char*>(text);
        // Trigger bodies are reported as "-- ..." lines; they belong to their statement.
        if (sql && !(sql[0] == '-' && sql[1] == '-'))
            static_cast<StatementCounter*>(self)->m_statements << QString::fromUtf8(sql);
        return 0;
    }

    sqlite3* m_db = nullptr;
    QStringList m_statements;
};
