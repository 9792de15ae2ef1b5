#pragma once

#include "PeoplinkGlobal.h"

#include <QSqlDatabase>
#include <QString>

// One write transaction on a connection, ended exactly once: commit() ends
// it, and a guard left without a commit rolls back, so an early return or an
// exception cannot leave the connection inside a transaction.
class PEOPLINK_EXPORT SqlTransaction
{
public:
    enum class Mode {
        Deferred, // takes the write lock at the first write
        Immediate // takes it at once, so a busy writer fails here and not half-way through
    };

    explicit SqlTransaction(QSqlDatabase db, Mode mode = Mode::Deferred);
    ~SqlTransaction();

    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    // Whether the transaction began and has not ended yet.
    bool isOpen() const { return m_open; }
    // What a commit does with the search rows of the contacts it changed.
    enum class SearchRows {
        CatchUp,    // brought up to date inside the transaction
        LeftPending // left to a later commit that catches up; searches read them the plain way until then
    };
    // Commits; when the commit fails the transaction is rolled back and false returned.
    bool commit(SearchRows rows = SearchRows::CatchUp);
    void rollback();
    // The driver's text for the last step that failed, or "".
    QString error() const { return m_error; }

private:
    bool run(const char* statement);

    QSqlDatabase m_db;
    bool m_open = false;
    QString m_error;
};
