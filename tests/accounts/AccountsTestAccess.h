/*
 * Lets the tests call single account and token steps of a WCloudServer directly. The functions are
 * static, take the server first and hand their arguments on unchanged; the class keeps no state,
 * so whatever a call changes lives in that server or in the caller's reference arguments.
 */
#pragma once

#include "EmailProvider.h"
#include "WCloudServer.h"

// Reaches the facade's private account and token steps (a friend of the facade
// in test builds).
class AccountsTestAccess
{
public:
    static bool updateAccountTable(WCloudServer* s, const QJsonObject& msg, const QDateTime& signInStarted)
    {
        return s->update_account_table(msg, signInStarted);
    }
    static bool updateAccount(WCloudServer* s, const QString& account, const QString& column, const QVariant& value)
    {
        return s->updateAccount(account, column, value);
    }
    static QString emailProvider(WCloudServer* s, const QString& email) { return s->emailProvider(email); }
    // Assigns over the server's member, so the new classifier also serves later look-ups on that
    // server.
    static void setProviderClassifier(WCloudServer* s, const EmailProviderClassifier& classifier)
    {
        s->m_providerClassifier = classifier;
    }
    static bool checkTokenIsValid(WCloudServer* s, QJsonObject& info) { return s->check_token_isvaild(info); }
    // The tests look up by address by passing id -1 together with account.
    static bool tokenFromLocalDb(WCloudServer* s, int id, QJsonObject& out, const QString& account = QString())
    {
        return s->get_token_from_local_db(id, out, account);
    }
    static bool checkLocalTokenAndUpdate(WCloudServer* s, int id, QString& account, QJsonObject& out,
                                         ACTION_RETURN action)
    {
        return s->check_local_token_and_update(id, account, out, action);
    }
    static bool tokenFromRemoteDb(WCloudServer* s, const QString& userId, QJsonObject& out)
    {
        return s->get_token_from_remote_db(userId, out);
    }
};
