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

// A flat list model that forwards to its data source.
class RostBaseListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    virtual int count() const = 0;
    virtual QVariant rowData(int row, int role) const = 0;
    virtual QHash<int, QByteArray> roles() const = 0;
};
