// Contact writes, favourites and labels. Local rows change only after the
// cloud has answered.
#include "WCloudServer.h"

#include "CloudConstants.h"
#include "CloudContactBuilder.h"
#include "CloudProvider.h"
#include "CloudRequest.h"
#include "ContactIds.h"
#include "ContactParser.h"
#include "ContactStore.h"
#include "Database.h"
#include "DeleteContact.h"
#include "JsonGuard.h"
#include "LabelStore.h"
#include "MembershipWriter.h"
#include "ServiceReply.h"
#include "TLogger.h"
#include "UploadContact.h"

#include <QJsonDocument>
#include "NetworkAccess.h"
#include <QNetworkReply>
#include <QSqlError>

namespace {

// The favourites' label as the program names it, for every account.
const QString kStarred = QStringLiteral("contactGroups/starred");

// A blank or whitespace-only id means the favourites. The comparison with kStarred is exact and
// uses the untrimmed text, so any other spelling counts as an ordinary label.
bool isFavoritesGroup(const QString& group)
{
    return group.trimmed().isEmpty() || group == kStarred;
}

// The one reading of a favourites or label action word, for the cloud and
// the local rows alike: "add" in any letter case adds, anything else removes.
bool isAddAction(const QString& action)
{
    return action.compare(QLatin1String("add"), Qt::CaseInsensitive) == 0;
}

// Sent with code 1 when the service has already accepted the change but the local rows could not
// follow.
const QString kNotSaved = QStringLiteral("The local change could not be saved.");

} // namespace

// ---- contact writes ----------------------------------------------------

void WCloudServer::stripEmptyJsonMembers(QJsonObject& object, bool alsoEmptyStrings)
{
    CloudContactBuilder::stripEmptyMembers(object, alsoEmptyStrings);
}

QList<QPair<int, QString>> WCloudServer::cloudIdsForContacts(const QString& ids, int accountId)
{
    return ContactStore::cloudIds(ids, accountId);
}

// Builds the body for the account's cloud type and passes it to m_uploadContact. JSON that yields
// an empty object, or a failed token check, ends the call with false before anything is uploaded.
bool WCloudServer::add_contact(int account_id, QString jsonString)
{
    QJsonObject contact = stringToJson(jsonString);
    if (contact.isEmpty())
        return false;
    QString account;
    QJsonObject token;
    if (!check_local_token_and_update(account_id, account, token, ACTION_SYNC_DATA))
        return false;
    const int cloudType = token.value("cloud_id").toInt();
    // cloudId and etag are blank because a contact being created has neither yet.
    const QJsonObject params{{"accountId", account_id}, {"cloudType", cloudType}, {"cloudId", ""}, {"etag", ""}};
    stripEmptyJsonMembers(contact, false);
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    QJsonObject body = provider ? provider->contactBody(contact) : QJsonObject();
    // The first pass cleaned the caller's object; this one removes members that came out empty
    // when the provider built its own body from it.
    stripEmptyJsonMembers(body, false);
    return m_uploadContact.createCloudContact("ADD", token.value("access_token").toString(), body, params);
}

// The local conditions are tested first: usable JSON, a stored row and a cloud id. A contact that
// cannot be updated therefore never reaches the token check or the upload.
bool WCloudServer::update_contact(int contact_id, QString jsonString)
{
    const QJsonObject sent = stringToJson(jsonString);
    if (sent.isEmpty())
        return false;
    ContactStore::Row row;
    if (!ContactStore::find(contact_id, &row))
        return false;
    const int accountId = row.accountId;
    const QString cloudId = row.cloudId;
    // Without a cloud id there is nothing in the account to address, so an update is refused and
    // not turned into a create.
    if (cloudId.isEmpty()) {
        splog_d(QString("update_contact: contact %1 has no cloud id").arg(contact_id));
        return false;
    }
    QString account;
    QJsonObject token;
    if (!check_local_token_and_update(accountId, account, token, ACTION_UPDATE_CONTACT))
        return false;
    const int cloudType = token.value("cloud_id").toInt();
    // The etag is the one stored with the row, so the request carries the version of the contact
    // that is known here.
    const QJsonObject params{
        {"accountId", accountId}, {"cloudType", cloudType}, {"cloudId", cloudId}, {"etag", row.etag}};
    // Stripping works in place, so it is done on a copy. updateBody gets both objects: a member
    // dropped from contact because it was empty can still be seen in sent as one the caller named.
    QJsonObject contact = sent;
    stripEmptyJsonMembers(contact, false);
    // Only what the caller sent is changed: a member it left out keeps its cloud value.
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    const QJsonObject body = provider ? provider->updateBody(contact, sent) : QJsonObject();
    return m_uploadContact.updateCloudContact("UPDATE", token.value("access_token").toString(), body, params);
}

// Deletes the listed contacts that cloudIdsForContacts can match to the account. If none match,
// the result is false and no delete request is made.
bool WCloudServer::del_contact(int accountId, QString ids)
{
    QString account;
    QJsonObject token;
    if (!check_local_token_and_update(accountId, account, token, ACTION_DELETE_CONTACTS))
        return false;
    const QList<QPair<int, QString>> pairs = cloudIdsForContacts(ids, accountId);
    if (pairs.isEmpty())
        return false;
    const int cloudType = token.value("cloud_id").toInt();
    // The blank cloudId is only a placeholder here, as the contacts to delete travel in pairs.
    const QJsonObject params{{"accountId", accountId}, {"cloudType", cloudType}, {"cloudId", ""}, {"etag", ""}};
    return m_deleteContact.deleteContacts("DELETED", token.value("access_token").toString(), pairs, params);
}

// ---- favourites ------------------------------------------------------------

bool WCloudServer::manage_favorites(int account_id, QString action, QString ids, QString group_id)
{
    // This token is read only to learn the cloud type; the branch chosen below runs
    // check_local_token_and_update before it calls the service. False from this method means
    // nothing was started and no signal follows. After true, the outcome is reported through
    // onManageFavoritesComplated.
    QJsonObject info;
    if (!get_token_from_local_db(account_id, info))
        return false;
    QString json;
    // Only the validity of the list matters here. The parsed text is dropped, and the original ids
    // go on to the chosen branch, which parses them again.
    if (!ContactIds::toJson(ids, &json)) {
        splog_d(QString("manage_favorites: the ids are not a list of integers:%1").arg(ids.left(200)));
        return false;
    }
    const CloudProvider* provider = CloudProvider::forType(info.value("cloud_id").toInt());
    if (!provider)
        return false;
    // With LabelMembers the change is written to the label as a list of its members. Otherwise it
    // is written to each contact as a changed category list.
    return provider->membershipWrite() == CloudProvider::MembershipWrite::LabelMembers
               ? manage_google_favorites(account_id, action, ids, group_id)
               : manage_outlook_categories(account_id, action, ids, group_id);
}

// Ids that do not parse stop the && before LabelStore is called, so a bad list changes no rows.
bool WCloudServer::update_local_favorites(const QString& flag, const QString& ids, int accountId)
{
    QString json;
    return ContactIds::toJson(ids, &json) && LabelStore::setFavourites(json, accountId, isAddAction(flag));
}

bool WCloudServer::update_local_contact_label(const QString& action, const QString& ids, const QString& label,
                                              int accountId)
{
    QString json;
    return ContactIds::toJson(ids, &json) && LabelStore::setMembership(json, label, accountId, isAddAction(action));
}

// Resolves the contacts, then the token, then the category name, and leaves the writing to
// m_membership. A false return comes before any contact is changed and emits no signal.
bool WCloudServer::manage_outlook_categories(int account_id, QString action, QString ids, QString group_id)
{
    // A favourite or label of a Microsoft contact is one of its categories:
    // each contact's whole list is written with its version.
    QString json;
    ContactStore::Pairs contacts;
    if (!ContactIds::toJson(ids, &json) || !ContactStore::accountCloudContacts(json, account_id, &contacts))
        return false;
    QString email;
    QJsonObject token;
    if (!check_local_token_and_update(account_id, email, token, ACTION_MANAGE_FAVORITE))
        return false;
    const CloudProvider* provider = CloudProvider::configuredForType(token.value("cloud_id").toInt());
    if (!provider)
        return false;
    // Categories are matched by name, so a label id has to be turned into one. An id owned by
    // another account gives an empty name: with account_id 5 and a label of account 3, the call is
    // refused below and account 3's label name is not written into account 5's contacts.
    const QString category = isFavoritesGroup(group_id) ? provider->favouritesLabel()
                             : LabelStore::accountOf(group_id) == account_id ? LabelStore::nameOf(group_id)
                                                                              : QString();
    if (category.isEmpty()) {
        splog_d(QString("manage_favorites: the account has no label %1").arg(group_id.left(80)));
        return false;
    }
    // An empty list is reported as a failure by signal, yet the call returns true because the
    // outcome has been delivered. The signal is emitted inside this call, so a directly connected
    // slot runs before the caller gets the return value.
    if (contacts.isEmpty()) {
        splog_d("No matching contacts found for the given cloud IDs.");
        emit onManageFavoritesComplated(account_id, action, group_id, 1,
                                        QStringLiteral("No matching contacts found for the given cloud IDs."));
        return true;
    }
    const bool add = isAddAction(action);
    m_membership.changeCategories(
        *provider, token.value("access_token").toString(), account_id, contacts,
        [add, category](const QStringList& before) {
            // Receives a contact's present categories and returns the full new list, leaving the
            // other names as they were. Removing before appending keeps an add from making a
            // duplicate: for category A, [A, B] becomes [B, A] on add and [B] on removal.
            // Repeating either action gives the same set of names.
            QStringList after = before;
            after.removeAll(category);
            if (add)
                after.append(category);
            return after;
        },
        [this, action, ids, account_id, group_id](int errCode, const QString& message, int) {
            // The changed contacts are stored as the service answered them.
            if (errCode == 0)
                on_manage_favorites(action, ids, account_id, group_id);
            else
                emit onManageFavoritesComplated(account_id, action, group_id, errCode, message);
        });
    return true;
}

// Filters the contacts, settles the group and checks its path before the token check, so input
// that cannot be used costs no token work. As in the categories branch, false emits no signal.
bool WCloudServer::manage_google_favorites(int account_id, QString action, QString ids, QString group_id)
{
    QString json;
    ContactStore::Pairs stored;
    if (!ContactIds::toJson(ids, &json) || !ContactStore::accountCloudContacts(json, account_id, &stored))
        return false;
    const CloudProvider* provider = CloudProvider::forType(Cloud::Google);
    ContactStore::Pairs contacts;
    // A stored id that gives no path cannot be named in the request. It is logged and left out,
    // and the remaining contacts still go ahead.
    for (const auto& contact : qAsConst(stored)) {
        if (provider->pathId(contact.second).isEmpty())
            splog_d(QString("manage_favorites: not a contact resource name:%1").arg(contact.second.left(80)));
        else
            contacts.append(contact);
    }
    // From here on the trimmed name is used for the request, the local rows and the signals.
    // on_manage_favorites later recognises the favourites by comparing with kStarred, so
    // favouritesLabel() has to agree with that constant.
    const QString group = group_id.trimmed().isEmpty() ? provider->favouritesLabel() : group_id.trimmed();
    if (contacts.isEmpty()) {
        splog_d("No matching contacts found for the given cloud IDs.");
        emit onManageFavoritesComplated(account_id, action, group, 1,
                                        QStringLiteral("No matching contacts found for the given cloud IDs."));
        return true;
    }
    const QString groupPath = provider->labelPath(group);
    if (groupPath.isEmpty() || !provider->isConfigured()) {
        splog_d(QString("manage_favorites: not a contact group:%1").arg(group.left(80)));
        return false;
    }
    QString email;
    QJsonObject token;
    if (!check_local_token_and_update(account_id, email, token, ACTION_MANAGE_FAVORITE))
        return false;
    // The callback's local writes and signals use the id from the token's own record and not the
    // parameter.
    const int accountId = token.value("id").toInt();
    // Up to the service's number of names a call; the contacts are read
    // again after, as their versions moved on.
    m_membership.changeMembers(*provider, token.value("access_token").toString(), accountId, groupPath,
                               isAddAction(action), contacts,
                               [this, action, ids, accountId, group](int errCode, const QString& message, int) {
                                   // Success goes through on_manage_favorites, which updates the
                                   // rows and emits the signal itself. An error emits here and
                                   // leaves the local memberships as they were, so each outcome
                                   // gives one signal.
                                   if (errCode == 0)
                                       on_manage_favorites(action, ids, accountId, group);
                                   else
                                       emit onManageFavoritesComplated(accountId, action, group, errCode, message);
                               });
    return true;
}

// Last step of both favourites branches. The group id decides which local table change applies,
// and the signal is emitted whether or not that change succeeds.
void WCloudServer::on_manage_favorites(const QString& action, const QString& ids, int accountId,
                                       const QString& api_group_id)
{
    // The service confirmed the change for every contact.
    const bool ok = isFavoritesGroup(api_group_id) ? update_local_favorites(action, ids, accountId)
                                                   : update_local_contact_label(action, ids, api_group_id, accountId);
    emit onManageFavoritesComplated(accountId, action, api_group_id, ok ? 0 : 1, ok ? QString() : kNotSaved);
}

// Replaces oldName by newName in the categories of the label's local members; an empty newName
// removes it. done receives the code, the message and whether no contact was changed. It may run
// before this method returns, so a caller must have its state ready beforehand.
void WCloudServer::changeLabelCategories(int accountId, const QString& account, const QString& labelId,
                                         const QString& oldName, const QString& newName,
                                         std::function<void(int, const QString&, bool)> done)
{
    const ContactStore::Pairs contacts = ContactStore::labelMembers(labelId, accountId);
    // A label without members needs no request or token. Code 0 lets the caller go on to remove or
    // rename the local label.
    if (contacts.isEmpty()) {
        done(0, QString(), true);
        return;
    }
    QString email = account;
    QJsonObject token;
    const CloudProvider* provider = nullptr;
    if (check_local_token_and_update(accountId, email, token, ACTION_MANAGE_LABEL))
        provider = CloudProvider::configuredForType(token.value("cloud_id").toInt());
    if (!provider) {
        done(1, QStringLiteral("The label's contacts could not be changed in the account."), true);
        return;
    }
    m_membership.changeCategories(
        *provider, token.value("access_token").toString(), accountId, contacts,
        [oldName, newName](const QStringList& before) {
            // The new name takes the old one's place, so the order is kept. Renaming A to B in [A,
            // B] gives [B, B], which removeDuplicates reduces to [B]. For a removal A becomes an
            // empty string, and removeAll then drops it, along with any other empty entry.
            QStringList after = before;
            for (QString& name : after)
                if (name == oldName)
                    name = newName;
            after.removeAll(QString());
            after.removeDuplicates();
            return after;
        },
        [done, total = contacts.size()](int errCode, const QString& message, int failed) {
            // With 3 contacts, 3 failures mean none was changed, while 2 failures mean one already
            // has the new name. The total is captured by value because the contact list is gone
            // when a later answer arrives.
            done(errCode, message, failed >= total);
        });
}

// ---- labels ------------------------------------------------------------------

bool WCloudServer::delTagRecord(const QString& api_group_id, QSqlDatabase db)
{
    return LabelStore::removeLabel(api_group_id, db);
}

bool WCloudServer::manage_groups(QString account_email, QString action, QString label, QString api_group_id)
{
    QJsonObject info;
    // The account is named by its email address here, with -1 in place of an id; the real id is
    // read from the record found.
    if (!get_token_from_local_db(-1, info, account_email))
        return false;
    const CloudProvider* provider = CloudProvider::forType(info.value("cloud_id").toInt());
    if (!provider)
        return false;
    const int accountId = info.value("id").toInt();
    // Decisions use the lower-case verb, while action keeps the caller's spelling so that the
    // signal hands back the same text.
    const QString verb = action.toLower();
    // A label named by id must be one of this account's.
    auto ownLabel = [&]() { return LabelStore::accountOf(api_group_id) == accountId; };

    if (!provider->keepsLabelsInCloud())
        return manageCategoryLabel(accountId, account_email, verb, action, label, api_group_id, ownLabel());
    QString etag;
    // An update needs the label's stored etag for its request. A label of another account leaves
    // etag empty, so it is refused by the same test as a label that has none.
    if (verb == QLatin1String("update")) {
        if (ownLabel())
            etag = LabelStore::etagOf(api_group_id);
        if (etag.isEmpty()) {
            splog_d(QString("manage_groups action error! :update not exist api_group_id=:%1").arg(api_group_id));
            return false;
        }
    } else if (verb == QLatin1String("delete") && !ownLabel()) {
        // A 404 would otherwise remove another account's label here.
        splog_d(QString("manage_groups: the account has no label %1").arg(api_group_id.left(80)));
        return false;
    }
    // A create needs no ownership check, as it names no existing label. An unknown verb also gets
    // this far and is refused by manage_google_label.
    return manage_google_label(account_email, action, label, api_group_id, etag);
}

// Only an unsupported verb returns false without a signal. An unknown label, or one of another
// account, returns true and reports code 1 through onManageLabelComplated.
bool WCloudServer::manageCategoryLabel(int accountId, const QString& account_email, const QString& verb,
                                       const QString& action, const QString& label, const QString& api_group_id,
                                       bool ownLabel)
{
    // A label that is a category of its contacts: a new one exists here until
    // a contact gets it; a rename or removal changes its contacts' categories
    // in the account.
    if (verb == QLatin1String("create")) {
        // An empty id from addGroupRecord means the label was not stored. No request is sent, so
        // the signal comes before the return.
        const bool ok = !m_contactParser.addGroupRecord(label, accountId, QSqlDatabase::database()).isEmpty();
        emit onManageLabelComplated(accountId, action, ok ? 0 : 1, QString());
        return true;
    }
    if (verb != QLatin1String("delete") && verb != QLatin1String("update")) {
        splog_d(QString("manage_groups: unsupported action:%1").arg(action.left(40)));
        return false;
    }
    // The old name is what finds the category inside the contacts, so it must be read before the
    // label row is removed or renamed.
    const QString oldName = ownLabel ? LabelStore::nameOf(api_group_id) : QString();
    if (oldName.isEmpty()) {
        splog_d(QString("manage_groups action error! :%1 not exist api_group_id:%2").arg(verb, api_group_id));
        emit onManageLabelComplated(accountId, action, 1, QString());
        return true;
    }
    if (verb == QLatin1String("delete")) {
        // The label row is removed only after code 0. If the contacts could not all be changed,
        // the label and its name stay, so the removal can be tried again.
        changeLabelCategories(accountId, account_email, api_group_id, oldName, QString(),
                              [this, accountId, action, api_group_id](int code, const QString& message, bool) {
                                  // The label's memberships go with it, as for labels kept in the cloud.
                                  if (code == 0 && !delTagRecord(api_group_id, QSqlDatabase::database()))
                                      code = 1;
                                  emit onManageLabelComplated(accountId, action, code, message);
                              });
        return true;
    }
    // The contacts first; the label takes the new name once one of them has
    // it (the answers stored meanwhile name it already).
    changeLabelCategories(accountId, account_email, api_group_id, oldName, label,
                          [this, accountId, action, api_group_id, label](int code, const QString& message,
                                                                         bool changedNone) {
                              // After a partial failure, say 2 of 3 contacts, the label is still
                              // renamed, because one contact already carries the new name; the
                              // error code is reported all the same. If all 3 failed, the old name
                              // stays. A failed local rename turns the result into code 1.
                              if ((code == 0 || !changedNone) && !LabelStore::rename(api_group_id, accountId, label))
                                  code = 1;
                              emit onManageLabelComplated(accountId, action, code, message);
                          });
    return true;
}

// Checks the verb and group, then sends one request whose answer finishLabelRequest handles. True
// means only that the request was handed over; success or failure comes by onManageLabelComplated.
bool WCloudServer::manage_google_label(QString& account_email, const QString& action, QString& label,
                                       QString& api_group_id, QString& etag)
{
    const QString verb = action.toLower();
    if (verb != QLatin1String("create") && verb != QLatin1String("update") && verb != QLatin1String("delete")) {
        splog_d(QString("Unsupported action for Google:%1").arg(action));
        return false;
    }
    const CloudProvider* provider = CloudProvider::forType(Cloud::Google);
    // A create has no group yet, so its empty path is expected; for the other verbs an empty path
    // means the id is not usable.
    const QString groupPath = verb == QLatin1String("create") ? QString() : provider->labelPath(api_group_id);
    if ((verb != QLatin1String("create") && groupPath.isEmpty()) || !provider->isConfigured()) {
        splog_d(QString("manage_google_label: not a contact group:%1").arg(api_group_id.left(80)));
        return false;
    }
    QJsonObject token;
    if (!check_local_token_and_update(-1, account_email, token, ACTION_MANAGE_LABEL))
        return false;
    // Created on first use and parented to this object, which deletes it.
    if (!m_networkManager)
        m_networkManager = new NetworkAccess(this);
    const CloudProvider::Request call = provider->labelRequest(verb, groupPath, label, etag);
    QNetworkRequest request = UploadContact::buildRequest(token.value("access_token").toString(), call.url,
                                                          m_timing.writes.transferTimeout);
    // Repeating a create could leave two labels, so it is marked before send() receives the retry
    // settings. Update and delete name an existing group and are not marked.
    if (verb == QLatin1String("create"))
        CloudRequest::sendOnce(request);
    const QByteArray body = verb == QLatin1String("delete") ? QByteArray()
                                                            : QJsonDocument(call.body).toJson(QJsonDocument::Compact);
    // The verb was checked above, so the last case can only be a delete.
    const QByteArray method = verb == QLatin1String("create") ? "POST" : verb == QLatin1String("update") ? "PUT" : "DELETE";
    const int accountId = token.value("id").toInt();
    const QString groupId = api_group_id;
    // The answer arrives after this method has returned, so the callback holds copies of the
    // strings and not the reference parameters.
    CloudRequest::send(
        m_networkManager, request, method, body, m_timing.writes.retry, accountId, this,
        [this, action, groupId, accountId](QNetworkReply* reply) { finishLabelRequest(reply, action, groupId, accountId); },
        &UploadContact::capAnswerSize);
    return true;
}

// Works only as a slot fired by a QNetworkReply. Called directly, sender() is null and nothing
// happens.
void WCloudServer::on_manage_label(const QString& action, const QString& api_group_id, int accountId)
{
    if (auto* reply = qobject_cast<QNetworkReply*>(sender()))
        finishLabelRequest(reply, action, api_group_id, accountId);
}

void WCloudServer::finishLabelRequest(QNetworkReply* reply, const QString& action, const QString& api_group_id,
                                      int accountId)
{
    // Scheduled first so that every return below is covered; the reply stays readable until
    // control is back in the event loop.
    reply->deleteLater();
    const bool removal = action.toLower() == QLatin1String("delete");
    QSqlDatabase db = QSqlDatabase::database();
    if (reply->error() != QNetworkReply::NoError) {
        QString message;
        const int status = logReplyError(reply, message);
        // For a removal, 404 is the wanted end state, so the local label goes too. For an update
        // it remains an error.
        if (status == 404 && removal) {
            // Gone from the cloud already.
            const bool ok = delTagRecord(api_group_id, db);
            emit onManageLabelComplated(accountId, action, ok ? 0 : 1, ok ? QString() : kNotSaved);
            return;
        }
        // The code is Qt's network error and not the HTTP status: an update answered with 404 is
        // reported as 203, ContentNotFoundError.
        emit onManageLabelComplated(accountId, action, reply->error(), message);
        return;
    }
    const QByteArray body = UploadContact::readCappedAnswer(reply);
    // A reply without a network error can still hold something other than the service's answer.
    // This is tested before the removal branch, so such a reply deletes no local label.
    if (!UploadContact::isServiceAnswer(body)) {
        emit onManageLabelComplated(accountId, action, 1, QString::fromLatin1(UploadContact::kNotServiceAnswer));
        return;
    }
    if (removal) {
        const bool ok = delTagRecord(api_group_id, db);
        emit onManageLabelComplated(accountId, action, ok ? 0 : 1, ok ? QString() : kNotSaved);
        return;
    }
    const CloudProvider* provider = CloudProvider::forType(Cloud::Google);
    QString labelId;
    const QJsonObject label = provider->labelFromAnswer(JsonGuard::parse(body).object(), &labelId);
    splog_debug(QString("manage_google_label: resourceName %1").arg(labelId));
    if (labelId.isEmpty()) {
        emit onManageLabelComplated(accountId, action, 1, QStringLiteral("The service's answer carries no label id."));
        return;
    }
    // An answer that has an id but gives an empty label object leaves nothing to store and counts
    // as success. Otherwise a negative result from saveGoogleGroup means the row was not saved.
    const bool ok = label.isEmpty() || m_contactParser.saveGoogleGroup(accountId, provider->type(), label, db) >= 0;
    emit onManageLabelComplated(accountId, action, ok ? 0 : 1, ok ? QString() : kNotSaved);
}
