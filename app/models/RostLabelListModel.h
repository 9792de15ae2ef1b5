#pragma once

#include "RostBaseListModel.h"

#include <QString>

class RostAccountLabelsManage;

// The labels of the account chosen in the left panel.
class RostLabelListModel : public RostBaseListModel
{
    Q_OBJECT

public:
    explicit RostLabelListModel(RostAccountLabelsManage* source, QObject* parent = nullptr);

    QHash<int, QByteArray> roles() const override;

    Q_INVOKABLE void updateLabelList(int accountId, QString accountEmail);
    Q_INVOKABLE int accountIdRecord();
    // False when the request was refused: no completion follows.
    Q_INVOKABLE bool delLabel(int index);
    Q_INVOKABLE bool renameLabel(int index, QString newName);
    Q_INVOKABLE bool createLabel(QString newName);

signals:
    void labelListUpdated();
    void newLabelSuccess();

private:
    RostAccountLabelsManage* m_source;
    int m_accountId = -1;
    QString m_accountEmail;
};
