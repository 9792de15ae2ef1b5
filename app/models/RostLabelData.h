#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// One label of an account: keys "name", "id", "api_group_id".
class RostLabelData : public QObject
{
    Q_OBJECT

public:
    explicit RostLabelData(const QVariantMap& record = QVariantMap(), QObject* parent = nullptr);
    // Copies carry the record only, never the parent, so rows can live by value in a vector.
    RostLabelData(const RostLabelData& other);
    RostLabelData& operator=(const RostLabelData& other);

    QString name() const;
    int id() const;
    QString groupId() const;
    void setName(const QString& newName);

private:
    QVariantMap m_record;
};
