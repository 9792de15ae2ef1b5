#pragma once

#include "ContactData.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

// One finding of a duplicate or problem scan: the contacts found together,
// or a single problem contact.
class ContactGroup : public QObject
{
    Q_OBJECT

public:
    using GroupedRows = QMap<int, QVector<QVariantMap>>;

    explicit ContactGroup(QObject* parent = nullptr);

    Q_INVOKABLE int contactCount() const;
    Q_INVOKABLE QVariant getContact(int index) const;
    Q_INVOKABLE QString avatar(int index) const;
    Q_INVOKABLE QString contactName(int index) const;
    Q_INVOKABLE QString contactInfo(int index) const;

    // The contacts' ids as decimal text joined with ",".
    QString contactIds() const;
    void append(const QSharedPointer<ContactData>& contact);

    // The contacts read their photos and names through engine (none: the program's).
    // A group from a scan row's records_json; an empty group when it does not parse.
    static QSharedPointer<ContactGroup> fromRecordsJson(const QString& recordsJson, const EngineRef& engine = {});
    // A contact from a Contact row, with its lists taken from the maps by its id.
    static QSharedPointer<ContactData> contactFromRow(const QVariantMap& row, const GroupedRows& addresses,
                                                      const GroupedRows& emails, const GroupedRows& phones,
                                                      const EngineRef& engine = {});
    // Groups and their contacts are released with deleteLater, so a view
    // still reading one during a reset is safe.
    static QSharedPointer<ContactGroup> makeGroup();
    static QSharedPointer<ContactData> makeContact(const QVariantMap& record, const EngineRef& engine = {});

private:
    ContactData* contactAt(int index) const;

    QList<QSharedPointer<ContactData>> m_contacts;
};
