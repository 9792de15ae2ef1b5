#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>

// Role numbers of every list model; one range, so no number means two things.
namespace RostRoles {
enum : int {
    AccountName = Qt::UserRole + 1, // 257 "name"
    AccountId,                      // 258 "id"
    AccountCloudId,                 // 259 "cloudId"
    ContactPtr,                     // 260 "contactPtr"
    ContactDisplayName,             // 261 "displayName"
    ContactAvatar,                  // 262 "avatar"
    ContactSelected,                // 263 "selected"
    ContactChecked,                 // 264 "checked"
    LabelName,                      // 265 "name"
    LabelId,                        // 266 "id"
    LabelGroupId,                   // 267 "groupId"
    ContactsGroup,                  // 268 "contactsGroup"
};
}

class RostIManage;

// A flat list model that forwards to its data source.
class RostBaseListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // source: the rows shown; none, an empty list.
    explicit RostBaseListModel(RostIManage* source, QObject* parent = nullptr)
        : QAbstractListModel(parent), m_rows(source)
    {
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The source's rows and values.
    virtual int count() const;
    virtual QVariant rowData(int row, int role) const;
    virtual QHash<int, QByteArray> roles() const = 0;

private:
    RostIManage* m_rows;
};
