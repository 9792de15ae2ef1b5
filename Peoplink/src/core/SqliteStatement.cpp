#include "SqliteStatement.h"

#include "SqliteHandle.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>

#include <sqlite3.h>

SqliteStatement::SqliteStatement(const QSqlDatabase& db, const char* sql)
    : m_db(sqliteHandle(db))
{
    if (m_db && sqlite3_prepare_v2(m_db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

SqliteStatement::SqliteStatement(const QSqlDatabase& db, const QString& sql)
    : m_db(sqliteHandle(db))
{
    if (m_db
        && sqlite3_prepare16_v2(m_db, sql.utf16(), int(sql.size() * sizeof(QChar)), &m_statement, nullptr)
               != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

SqliteStatement::SqliteStatement(const QSqlDatabase& db, const QSqlQuery* prepared)
    : m_db(sqliteHandle(db)), m_owned(false)
{
    const QVariant v = prepared && m_db ? prepared->result()->handle() : QVariant();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3_stmt*") == 0)
        m_statement = *static_cast<sqlite3_stmt* const*>(v.constData());
}

SqliteStatement::~SqliteStatement()
{
    if (m_owned)
        sqlite3_finalize(m_statement);
    else
        reset();
}

int SqliteStatement::parameterIndex(const char* name) const
{
    return sqlite3_bind_parameter_index(m_statement, name);
}

bool SqliteStatement::bind(int index, const QVariant& value)
{
    if (value.isNull())
        return sqlite3_bind_null(m_statement, index) == SQLITE_OK;
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return sqlite3_bind_int64(m_statement, index, value.toLongLong()) == SQLITE_OK;
    case QMetaType::Double:
        return sqlite3_bind_double(m_statement, index, value.toDouble()) == SQLITE_OK;
    default: {
        const QString text = value.toString();
        return sqlite3_bind_text16(m_statement, index, text.utf16(), int(text.size() * sizeof(QChar)),
                                   SQLITE_TRANSIENT)
               == SQLITE_OK;
    }
    }
}

bool SqliteStatement::bindText(int index, const QByteArray& utf8)
{
    return sqlite3_bind_text(m_statement, index, utf8.constData(), utf8.size(), SQLITE_STATIC) == SQLITE_OK;
}

bool SqliteStatement::next()
{
    const int step = sqlite3_step(m_statement);
    m_done = step == SQLITE_DONE;
    return step == SQLITE_ROW;
}

bool SqliteStatement::exec()
{
    while (next()) {
    }
    return m_done;
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
    m_done = false;
}

QString SqliteStatement::error() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("no SQLite connection");
}
