#include "SearchIndex.h"

#include <QSqlQuery>
#include <QVariant>

bool catchUpSearchIndex(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM ContactSearchPending)")) || !q.next()
        || !q.value(0).toBool())
        return true;
    q.finish();
    for (const char* statement :
         {"DELETE FROM ContactSearch WHERE rowid IN (SELECT contact_id FROM ContactSearchPending)",
          "INSERT INTO ContactSearch(rowid, text) SELECT id, text FROM ContactSearchText"
          " WHERE id IN (SELECT contact_id FROM ContactSearchPending)",
          "DELETE FROM ContactSearchPending"}) {
        if (!q.exec(QString::fromLatin1(statement)))
            return false;
    }
    return true;
}
