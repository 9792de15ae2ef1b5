/*
 * Typed access to the columns of one label record; storage and lookup come from the base class.
 */
#pragma once

#include "RecordData.h"

// One label of an account: keys "name", "id", "api_group_id".
class RostLabelData : public RecordData
{
    Q_OBJECT

public:
    using RecordData::RecordData;
    // QObject cannot be copied, so this default depends on the base class defining its own
    // copying.
    RostLabelData(const RostLabelData& other) = default;
    RostLabelData& operator=(const RostLabelData& other) = default;

    QString name() const { return column("name").toString(); }
    int id() const { return column("id").toInt(); }
    QString groupId() const { return column("api_group_id").toString(); }
    void setName(const QString& newName) { setColumn("name", newName); }
};
