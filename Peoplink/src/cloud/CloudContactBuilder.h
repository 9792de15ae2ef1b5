#pragma once

#include "PeoplinkGlobal.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Turns the engine's contact object (editor, merge, imports, restore) into
// the body a cloud expects: a Google person or a Graph contact. Keeps no
// state; the Graph builder reads category names from the Groups table on the
// default connection, so it runs on the thread that owns that connection.
class PEOPLINK_EXPORT CloudContactBuilder
{
public:
    static QJsonObject buildGooglePerson(const QJsonObject& contact);
    static QJsonObject buildGraphContact(const QJsonObject& contact);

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
    static QJsonArray buildEmailAddresses(const QJsonObject& contact, int cloudType);
    static QJsonArray buildGooglePhoneNumbers(const QJsonObject& contact);
    static QJsonArray buildGoogleAddresses(const QJsonObject& contact);
    static QJsonArray buildGoogleMemberships(const QJsonObject& contact);
    static QJsonValue buildGoogleBirthdays(const QString& birthday);
    static void buildGraphPhones(const QJsonObject& contact, QJsonObject& body);
    static void buildGraphAddresses(const QJsonObject& contact, QJsonObject& body);
    static void buildGraphCategories(const QJsonObject& contact, QJsonObject& body);
    static QString groupIdOf(const QJsonObject& membership);
};
