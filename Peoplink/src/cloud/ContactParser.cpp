#include "ContactParser.h"

#include "CloudProvider.h"
#include "GoogleContactMapper.h"
#include "GraphContactMapper.h"
#include "TLogger.h"

#include <QSqlError>

ContactParser::ContactParser(QObject* parent) : QObject(parent) {}

ContactParser::~ContactParser() = default;

QString ContactParser::cloudIdOf(int cloudType, const QJsonObject& person)
{
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    return provider ? provider->cloudIdOf(person) : QString();
}

QString ContactParser::googleBirthday(const QJsonObject& person)
{
    return GoogleContactMapper::birthday(person);
}

QString ContactParser::graphBirthday(const QJsonObject& contact)
{
    return GraphContactMapper::birthday(contact);
}

bool ContactParser::parseAndSaveContact(int accountId, int cloudType, const QJsonObject& person, QSqlDatabase db)
{
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    if (!provider) {
        splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg("unknown cloud type"));
        return false;
    }
    if (provider->cloudIdOf(person).isEmpty()) {
        splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg("no cloud id"));
        return false;
    }
    return m_store.inSavepoint(db, "parseAndSaveContact",
                               [&] { return provider->saveContact(m_store, accountId, person, db); });
}

bool ContactParser::saveGraphPage(int accountId, const QJsonArray& page, QSqlDatabase db)
{
    return m_store.savePageInCallerTransaction(accountId, GraphContactMapper::page(page), db);
}

bool ContactParser::saveContactsPage(int accountId, int cloudType, const QJsonArray& page, QSqlDatabase db)
{
    if (page.isEmpty())
        return true;
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    if (!provider || provider->pageCommit() != CloudProvider::PageCommit::PageAlone) {
        splog_d("saveContactsPage: Error executing query: page save serves pages that commit alone only");
        return false;
    }
    return provider->saveContactsPage(m_store, accountId, page, db);
}

int ContactParser::saveGoogleGroup(int accountId, int cloudType, const QJsonObject& contactGroup, QSqlDatabase db)
{
    // Group answers come only from a service whose labels have a pass of their own.
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    if (!provider || !provider->hasLabelPass())
        return -1;
    return m_store.saveGroup(accountId, GoogleContactMapper::group(contactGroup), db);
}
