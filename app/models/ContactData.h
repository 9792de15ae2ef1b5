#pragma once

#include "EngineRef.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

// One contact as the user interface sees it: its row, its child lists and
// the two flags the list needs. It never reads the database itself.
class ContactData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int m_isFavorites READ isFavorites NOTIFY favoritesStatusChanged)
    Q_PROPERTY(QString m_displayName READ displayName NOTIFY contactInfoUpdated)

public:
    // engine: where the photo and the name order come from; none, the program's.
    ContactData(const QVariantMap& record, EngineRef engine = {}, QObject* parent = nullptr);
    explicit ContactData(QObject* parent = nullptr);

    Q_INVOKABLE bool isFavorites() const;
    Q_INVOKABLE bool isChecked() const;
    Q_INVOKABLE void setCheckedStatus(bool newStatus);
    Q_INVOKABLE QVariant value(const QString& key) const;
    Q_INVOKABLE int id() const;
    Q_INVOKABLE int accountId() const;
    Q_INVOKABLE QString getAvatar();
    Q_INVOKABLE QString displayName() const;
    Q_INVOKABLE int phoneNumberCount() const;
    Q_INVOKABLE int emailsCount() const;
    Q_INVOKABLE int addressesCount() const;
    Q_INVOKABLE int labelsCount() const;
    Q_INVOKABLE QVariant getInfoData(int index, const QString& key, int flag) const;
    Q_INVOKABLE int getInfoCount(int flag) const;
    Q_INVOKABLE QString baseInformation() const;

    void setContactRecord(const QVariantMap& record);
    void updateContactRecord(const QVariantMap& record);
    void setPhoneNumbers(const QVector<QVariantMap>& rows);
    void setEmails(const QVector<QVariantMap>& rows);
    void setAddresses(const QVector<QVariantMap>& rows);
    void setLabels(const QVector<QVariantMap>& rows);
    void setFavorites(bool favorite);
    bool detailsLoaded() const;

    // Display name of a record for a "show_first_name" value (0 first name
    // first, 1 last name first); "No name" when nothing is left.
    static QString displayNameFor(const QVariantMap& record, int showFirstName);
    // The default picture a contact id always gets, as a resource URL.
    static QString defaultAvatarFor(int contactId);

signals:
    void checkedStatusChange(bool state);
    void contactInfoUpdated();
    void favoritesStatusChanged();

private:
    const QVector<QVariantMap>* listFor(int flag) const;

    EngineRef m_engine;
    bool m_favorite = false;
    bool m_checked = false;
    bool m_detailsLoaded = false;
    QString m_avatar;
    QVariantMap m_record;
    QVector<QVariantMap> m_phoneNumbers;
    QVector<QVariantMap> m_emails;
    QVector<QVariantMap> m_addresses;
    QVector<QVariantMap> m_labels;
};
