#pragma once

#include "CloudProvider.h"
#include "ContactRecord.h"
#include "PeoplinkGlobal.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Turns a contact (a record from an import or a restore, or the contact
// object of the editor and the merges) into the body a cloud expects: a
// Google person or a Graph contact. Keeps no state; the Graph builder reads
// category names from the Groups table on the default connection, so it runs
// on the thread that owns that connection.
class PEOPLINK_EXPORT CloudContactBuilder
{
public:
    static QJsonObject buildGooglePerson(const ContactRecord& contact);
    static QJsonObject buildGooglePerson(const QJsonObject& contact);
    // A Graph contact holds as many values as limits says (0: no limit):
    // numbers a list has no room for go where there is room, an address whose
    // place is taken goes to a free one, and what fits nowhere is left out and
    // named in leftOut (as shown: the address, the number, street and city).
    static QJsonObject buildGraphContact(const ContactRecord& contact,
                                         const CloudProvider::Limits& limits = CloudProvider::Limits(),
                                         QStringList* leftOut = nullptr);
    static QJsonObject buildGraphContact(const QJsonObject& contact,
                                         const CloudProvider::Limits& limits = CloudProvider::Limits(),
                                         QStringList* leftOut = nullptr);

    // The contact object as a record: the keys each list element may use
    // (value or email, number or phone_number, type or label, street or
    // streetAddress, ...) read into one form; memberships become labels.
    static ContactRecord recordFromContact(const QJsonObject& contact);

    // Drops null members and empty arrays and objects (and empty strings when
    // asked): a cloud reads an empty member as "clear this value".
    static void stripEmptyMembers(QJsonObject& object, bool alsoEmptyStrings);

    // "yyyy-MM-dd", or "" when the text is no date of the accepted forms.
    static QString normalizeDate(const QString& text);

    // Narrows a built person to what a Google update may change: only members
    // whose source keys the contact carried (an absent key must not clear the
    // cloud's value) and that the service lets an update write.
    static QJsonObject googleUpdateMembers(const QJsonObject& person, const QJsonObject& contact);
    // The same for a Graph contact, whose update changes every member it is sent.
    static QJsonObject graphUpdateMembers(const QJsonObject& body, const QJsonObject& contact);

    // The first key of the element whose value, as trimmed text, is non-empty.
    static QString firstNonEmpty(const QJsonObject& element, const QStringList& keys);

private:
    static QJsonArray buildGoogleEmailAddresses(const ContactRecord& contact);
    static QJsonArray buildGraphEmailAddresses(const ContactRecord& contact, int limit, QStringList* leftOut);
    static QJsonArray buildGooglePhoneNumbers(const ContactRecord& contact);
    static QJsonArray buildGoogleAddresses(const ContactRecord& contact);
    static QJsonArray buildGoogleMemberships(const ContactRecord& contact);
    static QJsonValue buildGoogleBirthdays(const QString& birthday);
    static void buildGraphPhones(const ContactRecord& contact, QJsonObject& body, const CloudProvider::Limits& limits,
                                 QStringList* leftOut);
    static void buildGraphAddresses(const ContactRecord& contact, QJsonObject& body, QStringList* leftOut);
    static void buildGraphCategories(const ContactRecord& contact, QJsonObject& body);
    static QString groupIdOf(const QJsonObject& membership);
};
