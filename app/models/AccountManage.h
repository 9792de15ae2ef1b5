#pragma once

#include "AccountData.h"
#include "RostIManage.h"

#include <QVector>

// The signed-in accounts, the default account first.
class AccountManage : public RostIManage
{
    Q_OBJECT

public:
    explicit AccountManage(EngineRef engine = {}, QObject* parent = nullptr);

    int count() const override;
    QVariant data(int row, int role) const override;
    void reload() override;

    // Asks the engine to remove the row's account and drops the row when it agrees.
    bool remove(int row);
    // The two halves of remove, so a model can announce the removal in between.
    bool requestRemoval(int row);
    void dropRow(int row);

protected:
    virtual bool removeLocalAccount(int accountId);

private:
    QVector<AccountData> m_accounts;
};
