#pragma once

#include "RostIManage.h"
#include "RostLabelData.h"

#include <QString>
#include <QVector>

// The labels of one account. Changes go through the engine; the rows follow
// only when the engine confirms them.
class RostAccountLabelsManage : public RostIManage
{
    Q_OBJECT

public:
    explicit RostAccountLabelsManage(EngineRef engine = {}, QObject* parent = nullptr);

    int count() const override;
    QVariant data(int row, int role) const override;
    // Labels reload through loadLabels.
    void reload() override;

    void loadLabels(int accountId);
    bool createLabel(const QString& accountEmail, const QString& newName);
    bool deleteLabel(int index, const QString& accountEmail);
    bool renameLabel(int index, const QString& accountEmail, const QString& newName);
    // Drops one row without asking the engine (the model calls it between the
    // two halves of a removal announcement).
    void dropRow(int row);

signals:
    void removedLabelSuccess(int index);
    void renameLabelSuccess(int index);
    void createdLabelSuccess();

protected:
    // The engine call; tests replace it to hold a completion back.
    virtual bool manageGroups(const QString& accountEmail, const QString& action, const QString& label,
                              const QString& groupId);

private:
    enum class Request { Create, Delete, Rename };

    bool request(Request kind, int hint, const QString& accountEmail, const QString& action, const QString& label,
                 const QString& groupId, const QString& newName);
    // The row that still holds groupId, trying hint first; -1 when it is gone.
    int rowOfGroup(const QString& groupId, int hint) const;

    QVector<RostLabelData> m_labels;
};
