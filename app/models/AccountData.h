#pragma once

#include "RecordData.h"

// One row of the account list: keys "account", "id", "cloud_id".
class AccountData : public RecordData
{
    Q_OBJECT

public:
    using RecordData::RecordData;
    AccountData(const AccountData& other) = default;
    AccountData& operator=(const AccountData& other) = default;

    Q_INVOKABLE int accountId() const { return column("id").toInt(); }
    Q_INVOKABLE QString accountName() const { return column("account").toString(); }
    int cloudId() const { return column("cloud_id").toInt(); }
};
