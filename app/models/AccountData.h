#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// One row of the account list: keys "account", "id", "cloud_id".
class AccountData : public QObject
{
    Q_OBJECT

public:
    explicit AccountData(const QVariantMap& record = QVariantMap(), QObject* parent = nullptr);
    // Copies carry the record only, never the parent, so rows can live by value in a vector.
    AccountData(const AccountData& other);
    AccountData& operator=(const AccountData& other);

    Q_INVOKABLE int accountId() const;
    Q_INVOKABLE QString accountName() const;
    int cloudId() const;

private:
    QVariantMap m_record;
};
