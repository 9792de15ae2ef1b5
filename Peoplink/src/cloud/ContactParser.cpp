/*
 * Routes contact answers to the provider for their cloud type and has the shared store write what
 * that service's mapper makes of them. A single contact is checked for a provider and a cloud id,
 * then saved in a savepoint of its own. A list is tried under one savepoint first and falls back
 * to the single path when that fails. Graph pages run inside the caller's transaction, while
 * saveContactsPage takes only services whose pages commit alone.
 */
#include "ContactParser.h"

#include "CloudProvider.h"
#include "GoogleContactMapper.h"
#include "GraphContactMapper.h"
#include "TLogger.h"

#include <QSqlError>

#include <algorithm>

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
    // forType, not configuredForType: an answer already in hand can be stored even when the
    // service's address is not configured.
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    if (!provider) {
        splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg("unknown cloud type"));
        return false;
    }
    // Checked before the savepoint opens, so a contact without an id costs no database work.
    if (provider->cloudIdOf(person).isEmpty()) {
        splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg("no cloud id"));
        return false;
    }
    return m_store.inSavepoint(db, "parseAndSaveContact",
                               [&] { return provider->saveContact(m_store, accountId, person, db); });
}

QVector<bool> ContactParser::saveContacts(int accountId, int cloudType, const QList<QJsonObject>& persons,
                                          QSqlDatabase db)
{
    QVector<bool> stored(persons.size(), false);
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    // One contact without an id makes this false for the whole list, which then goes one by one so
    // that only that contact fails. all_of is also true for an empty list, hence the separate
    // isEmpty test below.
    const bool named = provider && std::all_of(persons.begin(), persons.end(), [provider](const QJsonObject& p) {
        return !provider->cloudIdOf(p).isEmpty();
    });
    // All under one savepoint first: a savepoint per contact copies every page
    // it changes aside again, contact after contact.
    QVector<CloudContact> rows;
    if (named) {
        rows.reserve(persons.size());
        for (const QJsonObject& p : persons)
            rows.append(provider->localCopy(p));
    }
    if (named && !persons.isEmpty()
        && m_store.inSavepoint(db, "parseAndSaveContact", [&] { return m_store.saveContacts(accountId, rows, db); })) {
        // The savepoint succeeded as a unit, so every entry is true without asking per contact.
        stored.fill(true);
        return stored;
    }
    // One could not be stored (and nothing of the try stayed): each on its
    // own, so the others are kept.
    for (int i = 0; i < persons.size(); ++i)
        stored[i] = parseAndSaveContact(accountId, cloudType, persons.at(i), db);
    // With three contacts of which the second has no id, the result is true, false, true, provided
    // the other two can be written. An unknown cloud type leaves every entry false.
    return stored;
}

bool ContactParser::saveGraphPage(int accountId, const QJsonArray& page, QSqlDatabase db)
{
    return m_store.savePageInCallerTransaction(accountId, GraphContactMapper::page(page), db);
}

bool ContactParser::saveContactsPage(int accountId, int cloudType, const QJsonArray& page, QSqlDatabase db)
{
    // Tested before the provider, so an empty page succeeds for any cloud type.
    if (page.isEmpty())
        return true;
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    // A PageWithState service must commit its page together with the sync state, which this path
    // does not receive, so it is turned away.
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
    // -1 is returned before anything is mapped or written.
    if (!provider || !provider->hasLabelPass())
        return -1;
    // The Google mapper reads every group let through, so the label pass test above also guards
    // the format expected here.
    return m_store.saveGroup(accountId, GoogleContactMapper::group(contactGroup), db);
}
