#include "SqlTransaction.h"

#include "SearchIndex.h"

#include <QSqlError>
#include <QSqlQuery>

SqlTransaction::SqlTransaction(QSqlDatabase db, Mode mode)
    : m_db(std::move(db))
{
    m_open = run(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

SqlTransaction::~SqlTransaction()
{
    rollback();
}

bool SqlTransaction::commit(SearchRows rows)
{
    if (!m_open)
        return false;
    // Every engine write commits here: the search index follows its changes.
    if (rows == SearchRows::CatchUp)
        catchUpSearchIndex(m_db);
    if (run("COMMIT")) {
        m_open = false;
        return true;
    }
    // A failed COMMIT (busy, full disk) can leave the transaction open.
    const QString error = m_error;
    rollback();
    m_error = error;
    return false;
}

void SqlTransaction::rollback()
{
    if (!m_open)
        return;
    m_open = false;
    run("ROLLBACK");
}

bool SqlTransaction::run(const char* statement)
{
    QSqlQuery query(m_db);
    if (query.exec(QString::fromLatin1(statement)))
        return true;
    m_error = query.lastError().text();
    return false;
}

bool SearchCatchUp::commit(SqlTransaction& tx, int contacts, When when)
{
    const bool catchUp = when == When::Now || (when == When::Due && m_waiting + contacts >= m_every);
    if (!tx.commit(catchUp ? SqlTransaction::SearchRows::CatchUp : SqlTransaction::SearchRows::LeftPending))
        return false;
    m_waiting = catchUp ? 0 : m_waiting + contacts;
    return true;
}

bool SearchCatchUp::catchUp(const QSqlDatabase& db, SqlTransaction::Mode mode, QString* error)
{
    SqlTransaction tx(db, mode);
    if (tx.isOpen() && tx.commit(SqlTransaction::SearchRows::CatchUp)) {
        m_waiting = 0;
        return true;
    }
    if (error)
        *error = tx.error();
    return false;
}
