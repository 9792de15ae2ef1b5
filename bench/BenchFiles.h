#pragma once

// Growth rows measure two sizes back to back in each repetition: each size's
// database is kept in a file of its own, and the engine's connection moves
// from one to the other between runs.

#include "Database.h"

#include <QFile>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <cstdio>

namespace bench {

// A copy of the engine's database (at from) as it is now. A checkpoint that
// met a busy reader (first column 1) left pages in the log the copy would miss.
inline bool keepCopy(const QString& from, const QString& to)
{
    QSqlQuery checkpoint;
    return checkpoint.exec("PRAGMA wal_checkpoint(TRUNCATE)") && checkpoint.next() && checkpoint.value(0).toInt() == 0
           && (!QFile::exists(to) || QFile::remove(to)) && QFile::copy(from, to);
}

// The engine's connection moved onto another database file, with the
// engine's connection settings (and so an empty page cache).
inline bool reopenOn(const QString& path)
{
    QSqlDatabase db = QSqlDatabase::database();
    db.close();
    db.setDatabaseName(path);
    return db.open() && applyConnectionPragmas(db);
}

// Each of `runs` repetitions runs work(size) at the small and the large size
// back to back (which goes first alternates, so a change of the machine's load
// falls on both), on the engine's connection moved onto that size's file.
// work returns false to stop early; false when a file would not open.
template <typename Work>
bool eachSizeInTurn(int runs, int small, int large, const QMap<int, QString>& files, Work work)
{
    for (int i = 0; i < runs; ++i) {
        for (const int n : i % 2 == 0 ? QList<int>{small, large} : QList<int>{large, small}) {
            if (!reopenOn(files.value(n))) {
                std::fprintf(stderr, "could not open the database of %d contacts\n", n);
                return false;
            }
            if (!work(n))
                return true;
        }
    }
    return true;
}

} // namespace bench
