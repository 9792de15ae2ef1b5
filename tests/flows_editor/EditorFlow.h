#pragma once

// What the editor, photo and label flows share: a signed-in account with a
// contact that has something of every kind, the contact's fields as the fake
// service holds them, and driving the editor's boxes.
#include "../flows_contacts/ContactsFlow.h"
#include "FakeCloud.h"
#include "FakeCloudSeed.h"
#include "TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTest>

// Kept from moc, which does not read raw string literals.
#ifndef Q_MOC_RUN
namespace EditorFlow {

inline bool google()
{
    return qgetenv("ROSTELLA_FLOW_VARIANT") != "microsoft";
}

inline QString flow(const QString& name)
{
    return name + (google() ? "-google" : "-microsoft");
}

inline FakeCloud::Service service()
{
    return google() ? FakeCloud::People : FakeCloud::Graph;
}

inline QJsonArray array(const char* json)
{
    return QJsonDocument::fromJson(json).array();
}

// A contact with a name and one e-mail address.
inline FakeCloudSeed::Contact plain(const QString& given, const QString& family)
{
    FakeCloudSeed::Contact c;
    c.givenName = given;
    c.familyName = family;
    c.emails = {{given.toLower() + "@example.org", "home"}};
    c.kind = "plain";
    return c;
}

// The program started with the account signed in, holding `seed` besides the
// `others` contacts already put into the fake, the first contact shown.
inline bool startSignedIn(AppHarness& app, const QString& email, const QVector<FakeCloudSeed::Contact>& seed,
                          int others = 0)
{
    const int cloud = google() ? 1 : 7;
    const FakeCloud::AccountTokens tokens = app.fake().addAccount(email, cloud);
    if (google())
        app.fake().addGoogleContacts(email, seed);
    else
        app.fake().addGraphContacts(email, seed);
    if (!app.start([&](const QString& path) { return ContactsFlow::seedAccounts(path, {{email, cloud, tokens}}); }))
        return false;
    app.window()->resize(1280, 860);
    return app.waitForProperty("accountRow:" + email, "busy", false)
           && ContactsFlow::waitForFirstContactShown(app, seed.size() + others);
}

// The local id and the cloud id of the live contact with that first name.
inline int localId(const QString& first)
{
    return sqlScalar("SELECT id FROM Contact WHERE first_name = ? AND is_deleted = 0", {first}).toInt();
}

inline QString cloudIdOf(const QString& first)
{
    return sqlScalar("SELECT cloud_id FROM Contact WHERE first_name = ? AND is_deleted = 0", {first}).toString();
}

// Fiona Four: four e-mails (three on Microsoft, as many as its contacts hold),
// four phones (two of them home), three addresses, an organisation with a
// department, notes, a web page, a birthday and two labels.
inline QString addFiona(FakeCloud& fake, const QString& email)
{
    if (google()) {
        const QString friends = fake.addGoogleGroup(email, "Friends");
        const QString work = fake.addGoogleGroup(email, "Work");
        QJsonObject person{
            {"names", array(R"([{"givenName":"Fiona","familyName":"Four","middleName":"Q","honorificPrefix":"Dr.",
                               "honorificSuffix":"PhD"}])")},
            {"nicknames", array(R"([{"value":"Fi"}])")},
            {"emailAddresses", array(R"([{"value":"fiona@home.example","type":"home"},
                                        {"value":"fiona@work.example","type":"work"},
                                        {"value":"fiona@other.example","type":"other"},
                                        {"value":"fiona@fourth.example","type":"club"}])")},
            {"phoneNumbers", array(R"([{"value":"+1 555 0100","type":"mobile"},{"value":"+1 555 0101","type":"work"},
                                      {"value":"+1 555 0102","type":"home"},{"value":"+1 555 0103","type":"home"}])")},
            {"addresses", array(R"([{"streetAddress":"1 Home Road","city":"Springfield","region":"IL",
                                    "postalCode":"62701","country":"USA","type":"home"},
                                   {"streetAddress":"2 Work Street","city":"Chicago","region":"IL",
                                    "postalCode":"60601","country":"USA","type":"work"},
                                   {"streetAddress":"3 Other Lane","city":"Oslo","postalCode":"0150",
                                    "country":"Norway","type":"other"}])")},
            {"organizations", array(R"([{"name":"Vorlane Labs","title":"Engineer","department":"Research"}])")},
            {"biographies", array(R"([{"value":"Line one\nLine two","contentType":"TEXT_PLAIN"}])")},
            {"urls", array(R"([{"value":"https://fiona.example.org/","type":"homePage"}])")},
            {"birthdays", array(R"([{"date":{"year":1985,"month":3,"day":7}}])")},
            {"memberships", QJsonArray{
                QJsonObject{{"contactGroupMembership", QJsonObject{{"contactGroupResourceName", "contactGroups/myContacts"}}}},
                QJsonObject{{"contactGroupMembership", QJsonObject{{"contactGroupResourceName", friends}}}},
                QJsonObject{{"contactGroupMembership", QJsonObject{{"contactGroupResourceName", work}}}}}},
        };
        return fake.addGooglePerson(email, person);
    }
    return fake.addGraphContact(email, QJsonDocument::fromJson(R"({
        "givenName":"Fiona","surname":"Four","middleName":"Q","title":"Dr.","generation":"PhD","nickName":"Fi",
        "emailAddresses":[{"address":"fiona@home.example","name":"fiona@home.example"},
                          {"address":"fiona@work.example","name":"fiona@work.example"},
                          {"address":"fiona@other.example","name":"fiona@other.example"}],
        "mobilePhone":"+1 555 0100","businessPhones":["+1 555 0101"],"homePhones":["+1 555 0102","+1 555 0103"],
        "homeAddress":{"street":"1 Home Road","city":"Springfield","state":"IL","postalCode":"62701",
                       "countryOrRegion":"USA"},
        "businessAddress":{"street":"2 Work Street","city":"Chicago","state":"IL","postalCode":"60601",
                           "countryOrRegion":"USA"},
        "otherAddress":{"street":"3 Other Lane","city":"Oslo","postalCode":"0150","countryOrRegion":"Norway"},
        "companyName":"Vorlane Labs","jobTitle":"Engineer","department":"Research",
        "personalNotes":"Line one\nLine two","businessHomePage":"https://fiona.example.org/",
        "birthday":"1985-03-07T11:59:00Z","categories":["Friends","Work"]})")
                                              .object());
}

inline QJsonObject cloudContact(FakeCloud& fake, const QString& email, const QString& cloudId)
{
    return google() ? fake.googlePerson(email, cloudId) : fake.graphContact(email, cloudId);
}

// The members of a stored contact that hold its values, by the editor's parts.
inline QMap<QString, QStringList> cloudParts()
{
    if (google())
        return {{"names", {"names"}}, {"nickname", {"nicknames"}}, {"emails", {"emailAddresses"}},
                {"phones", {"phoneNumbers"}}, {"addresses", {"addresses"}}, {"work", {"organizations"}},
                {"notes", {"biographies"}}, {"url", {"urls"}}, {"birthday", {"birthdays"}},
                {"labels", {"memberships"}}};
    return {{"names", {"givenName", "surname", "middleName", "title", "generation", "displayName"}},
            {"nickname", {"nickName"}}, {"emails", {"emailAddresses"}},
            {"phones", {"mobilePhone", "homePhones", "businessPhones"}},
            {"addresses", {"homeAddress", "businessAddress", "otherAddress"}},
            {"work", {"companyName", "jobTitle", "department"}}, {"notes", {"personalNotes"}},
            {"url", {"businessHomePage"}}, {"birthday", {"birthday"}}, {"labels", {"categories"}}};
}

inline QString compact(const QJsonValue& v)
{
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    return v.toVariant().toString();
}

// "value|type" of each entry of a Google list member (any of the keys given).
inline QStringList entries(const QJsonValue& list, const QStringList& keys)
{
    QStringList out;
    for (const QJsonValue& v : list.toArray()) {
        QStringList parts;
        for (const QString& key : keys)
            parts << v.toObject().value(key).toVariant().toString();
        out << parts.join('|');
    }
    return out;
}

// The contact's e-mails, phones and addresses as the two services hold them,
// without what the services make up themselves (formatted values, metadata).
inline QStringList emails(const QJsonObject& c)
{
    return google() ? entries(c.value("emailAddresses"), {"value", "type"})
                    : entries(c.value("emailAddresses"), {"address"});
}

inline QStringList phones(const QJsonObject& c)
{
    if (google())
        return entries(c.value("phoneNumbers"), {"value", "type"});
    QStringList out{"mobile:" + c.value("mobilePhone").toString()};
    for (const QJsonValue& v : c.value("homePhones").toArray())
        out << "home:" + v.toString();
    for (const QJsonValue& v : c.value("businessPhones").toArray())
        out << "business:" + v.toString();
    return out;
}

inline QStringList addresses(const QJsonObject& c)
{
    if (google())
        return entries(c.value("addresses"), {"streetAddress", "city", "region", "postalCode", "country", "type"});
    QStringList out;
    for (const char* slot : {"homeAddress", "businessAddress", "otherAddress"})
        out << QString::fromLatin1(slot) + ":"
                   + entries(QJsonArray{c.value(QLatin1String(slot))},
                             {"street", "city", "state", "postalCode", "countryOrRegion"}).join("");
    return out;
}

// The labels of a stored contact by name.
inline QStringList labels(FakeCloud& fake, const QString& email, const QJsonObject& c)
{
    QStringList out;
    if (!google()) {
        for (const QJsonValue& v : c.value("categories").toArray())
            out << v.toString();
        return out;
    }
    for (const QJsonValue& v : c.value("memberships").toArray()) {
        const QString rn = v.toObject().value("contactGroupMembership").toObject().value("contactGroupResourceName").toString();
        const QString name = fake.googleGroup(email, rn).value("name").toString();
        out << (name.isEmpty() ? rn : name);
    }
    return out;
}

// ---- the editor ---------------------------------------------------------------
inline QString editorItem(const QString& name)
{
    return "createContactDialog/" + name;
}

inline QString box(const QString& field)
{
    return editorItem(field + "/textInput");
}

// Scrolls the editor to the item, once its cards are laid out after the last change.
inline bool reach(AppHarness& app, const QString& path)
{
    return app.waitForFrames(1) && app.scrollIntoView(path);
}

inline bool type(AppHarness& app, const QString& field, const QString& text)
{
    return reach(app, box(field)) && app.typeInto(box(field), text);
}

// A line break and more text where the keyboard is (a box holds several lines).
inline void newLine(AppHarness& app, const QString& more)
{
    QTest::keyClick(app.window(), Qt::Key_Return);
    for (const QChar c : more)
        QTest::keyClick(app.window(), c.toLatin1());
}

inline QString text(AppHarness& app, const QString& field)
{
    return app.property(box(field), "text").toString();
}

// Clicks an item of the editor after scrolling it into view.
inline bool press(AppHarness& app, const QString& name)
{
    return reach(app, editorItem(name)) && app.click(editorItem(name));
}

// Opens a card's add menu and picks an item of it.
inline bool addField(AppHarness& app, const QString& button, const QString& menu, const QString& item)
{
    return press(app, button) && app.waitForVisible(menu) && app.click(item) && app.waitForVisible(menu, false);
}

inline bool editorOpen(AppHarness& app)
{
    return app.find("createContactDialog") != nullptr;
}

inline bool waitEditorClosed(AppHarness& app)
{
    return app.waitFor([&] { return !editorOpen(app); });
}

// The editor's JSON text as it stands.
inline QJsonObject editorJson(AppHarness& app)
{
    return QJsonDocument::fromJson(app.call("createContactDialog", "collectText").toString().toUtf8()).object();
}

} // namespace EditorFlow
#endif
