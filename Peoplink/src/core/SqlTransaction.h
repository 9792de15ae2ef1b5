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

// The search index of a long run's commits: it catches up with a commit once
// `every` contacts or more wait, or when the caller says, instead of with
// each commit, since every catch-up has a cost of its own; the run's end
// catches up the rest. Searches read the contacts still waiting the plain
// way, so they find the same.
class PEOPLINK_EXPORT SearchCatchUp
{
public:
    explicit SearchCatchUp(int every)
        : m_every(every)
    {
    }

    enum class When {
        Due,  // once `every` or more wait, this commit's included
        Now,  // with this commit
        Later // not with this commit
    };
    // Commits tx, which stored `contacts` contacts; the search index catches
    // up with it as `when` says, else the contacts wait. False as
    // SqlTransaction::commit, and nothing is counted then.
    bool commit(SqlTransaction& tx, int contacts, When when = When::Due);
    // Contacts committed and not yet in the search index.
    int waiting() const { return m_waiting; }
    // For the end of a run: brings the search index up to date in a
    // transaction of its own; then nothing waits. On failure, the driver's
    // text in *error.
    bool catchUp(const QSqlDatabase& db, SqlTransaction::Mode mode, QString* error = nullptr);
    // A new run: nothing counted.
    void restart() { m_waiting = 0; }

private:
    int m_every;
    int m_waiting = 0;
};
