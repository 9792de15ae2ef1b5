#include "LabelStore.h"

#include "SqlTransaction.h"
#include "TLogger.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// A column of the label's row; null when there is none or the statement failed.
QVariant labelColumn(const QString& apiGroupId, const char* column)
{
    QSqlQuery q(QSqlDatabase::database());
    q.prepare(QString("SELECT %1 FROM Groups WHERE api_group_id = :conditionValue").arg(QLatin1String(column)));
    q.bindValue(":conditionValue", apiGroupId);
    if (!q.exec()) {
        splog_d(QString("querySingleValue::Failed to query value from:%1,error:%2")
                    .arg(QStringLiteral("Groups"), q.lastError().text()));
        return QVariant();
    }
    return q.next() ? q.value(0) : QVariant();
}

} // namespace

bool LabelStore::setFavourites(const QString& idsJson, int accountId, bool favourite)
{
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("UPDATE Contact SET is_favorites = ? WHERE account_id = ? AND id IN (SELECT value FROM json_each(?))");
    q.addBindValue(favourite ? 1 : 0);
    q.addBindValue(accountId);
    q.addBindValue(idsJson);
    if (!q.exec()) {
        splog_d(QString("manage_favorites action error! : update not exist ids:%1, error:%2")
                    .arg(idsJson, q.lastError().text()));
        return false;
    }
    return true;
}

bool LabelStore::setMembership(const QString& idsJson, const QString& label, int accountId, bool add)
{
    QSqlDatabase db = QSqlDatabase::database();
    SqlTransaction tx(db);
    if (!tx.isOpen()) {
        splog_d(QString("update_local_contact_label: no transaction:%1").arg(tx.error()));
        return false;
    }
    {
        QSqlQuery del(db);
        del.prepare("DELETE FROM Labels WHERE label_name = ? AND contact_id IN "
                    "(SELECT id FROM Contact WHERE account_id = ? AND id IN (SELECT value FROM json_each(?)))");
        del.addBindValue(label);
        del.addBindValue(accountId);
        del.addBindValue(idsJson);
        if (!del.exec()) {
            splog_d(QString("update_local_contact_label: %1").arg(del.lastError().text()));
            return false;
        }
    }
    if (add && !label.trimmed().isEmpty()) {
        QSqlQuery insert(db);
        insert.prepare("INSERT INTO Labels (contact_id, label_name) SELECT id, ? FROM Contact "
                       "WHERE account_id = ? AND id IN (SELECT value FROM json_each(?))");
        insert.addBindValue(label);
        insert.addBindValue(accountId);
        insert.addBindValue(idsJson);
        if (!insert.exec()) {
            splog_d(QString("Failed to insert label:%1").arg(insert.lastError().text()));
            return false;
        }
    }
    return tx.commit();
}

int LabelStore::accountOf(const QString& apiGroupId) { return labelColumn(apiGroupId, "account_id").toInt(); }

QString LabelStore::etagOf(const QString& apiGroupId) { return labelColumn(apiGroupId, "etag").toString(); }

QString LabelStore::nameOf(const QString& apiGroupId) { return labelColumn(apiGroupId, "name").toString(); }

bool LabelStore::rename(const QString& apiGroupId, int accountId, const QString& name)
{
    QSqlDatabase db = QSqlDatabase::database();
    SqlTransaction tx(db);
    if (!tx.isOpen()) {
        splog_d(QString("manage_groups: no transaction:%1").arg(tx.error()));
        return false;
    }
    const QList<QPair<const char*, QVariantList>> statements{
        {"UPDATE Labels SET label_name = ? WHERE label_name IN (SELECT api_group_id FROM Groups "
         "WHERE account_id = ? AND name = ? AND api_group_id <> ?)",
         {apiGroupId, accountId, name, apiGroupId}},
        {"DELETE FROM Groups WHERE account_id = ? AND name = ? AND api_group_id <> ?", {accountId, name, apiGroupId}},
        {"UPDATE Groups SET name = ? WHERE api_group_id = ? AND account_id = ?", {name, apiGroupId, accountId}}};
    int renamed = 0;
    for (const auto& statement : statements) {
        QSqlQuery q(db);
        q.prepare(QString::fromLatin1(statement.first));
        for (const QVariant& value : statement.second)
            q.addBindValue(value);
        if (!q.exec()) {
            splog_d(QString("manage_groups action error! :update not exist api_group_id:%1,error:%2")
                        .arg(apiGroupId, q.lastError().text()));
            return false;
        }
        renamed = q.numRowsAffected();
    }
    if (renamed < 1) {
        splog_d(QString("manage_groups action error! :update not exist api_group_id:%1").arg(apiGroupId));
        return false;
    }
    return tx.commit();
}

bool LabelStore::deleteLabelRecords(const QString& apiGroupId, int accountId, QSqlDatabase db)
{
    QSqlQuery del(db);
    if (accountId > 0) {
        del.prepare("DELETE FROM Labels WHERE label_name = ? AND contact_id IN "
                    "(SELECT id FROM Contact WHERE account_id = ?)");
        del.addBindValue(apiGroupId);
        del.addBindValue(accountId);
    } else {
        del.prepare("DELETE FROM Labels WHERE label_name = ?");
        del.addBindValue(apiGroupId);
    }
    bool ok = del.exec();
    if (ok) {
        if (accountId > 0) {
            del.prepare("DELETE FROM Groups WHERE api_group_id = ? AND account_id = ?");
            del.addBindValue(apiGroupId);
            del.addBindValue(accountId);
        } else {
            del.prepare("DELETE FROM Groups WHERE api_group_id = ?");
            del.addBindValue(apiGroupId);
        }
        ok = del.exec();
    }
    if (!ok)
        splog_d(QString("delTagRecord action Error!:delete not exist api_group_id:%1,error:%2")
                    .arg(apiGroupId, del.lastError().text()));
    return ok;
}

bool LabelStore::removeLabel(const QString& apiGroupId, QSqlDatabase db)
{
    SqlTransaction tx(db);
    if (!tx.isOpen()) {
        splog_d(QString("delTagRecord action Error!:delete not exist api_group_id:%1,error:%2")
                    .arg(apiGroupId, tx.error()));
        return false;
    }
    if (!deleteLabelRecords(apiGroupId, 0, db))
        return false;
    if (!tx.commit()) {
        splog_d(QString("delTagRecord action Error!:delete not exist api_group_id:%1,error:%2")
                    .arg(apiGroupId, tx.error()));
        return false;
    }
    splog_d(QString("delTagRecord action Success! :delete api_group_id=:%1").arg(apiGroupId));
    return true;
}
