#pragma once

#include "PeoplinkGlobal.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>
#include <QString>

// Account rows on the default connection, and the date-time text they keep.
namespace AccountStore {

// Reads stored or received date-times: ISO 8601 with a "T" or a blank between
// date and time and an optional fraction; without a zone it is local time.
// Returns an invalid QDateTime for anything else.
PEOPLINK_EXPORT QDateTime parseDateTime(const QString& text);
// ISO 8601 local time without zone, to the second (milliseconds only when set).
PEOPLINK_EXPORT QString dateTimeText(const QDateTime& dateTime);

// Whether two e-mail addresses name the same account: equal but for the case
// of ASCII letters, as the statements' COLLATE NOCASE compares them.
PEOPLINK_EXPORT bool sameAddress(const QString& a, const QString& b);
// The address with its ASCII letters in lower case: equal keys, same account.
PEOPLINK_EXPORT QString addressKey(const QString& address);

// A JSON string of decimal digits or a whole JSON number; 0 otherwise.
PEOPLINK_EXPORT int jsonInteger(const QJsonValue& value);

// A sign-in result as it would be stored.
struct SignInResult
{
    QString account;
    QString accessToken;
    QString refreshToken;
    int expiration = 0;
    QDateTime createdAt;
    QString picture;
    QString name;
    QString familyName;
    QString givenName;
    int cloudId = 0;
};

// How far ahead of the local clock a sign-in result's stamp may be: the
// relay's clock and ours are never exactly alike.
constexpr int kClockSkewSecs = 5 * 60;

PEOPLINK_EXPORT SignInResult readSignInResult(const QJsonObject& msg);
// Empty when the result may be stored, else why not (no secret in the text).
PEOPLINK_EXPORT QString signInResultProblem(const SignInResult& result);

// The database part of an account removal, in one transaction on the default
// connection. removedContactIds receives the ids of the deleted contacts.
PEOPLINK_EXPORT bool removeAccountRows(int accountId, QList<qint64>* removedContactIds = nullptr);

// Deletes <folder>/<id>.png for each id; missing files are fine.
PEOPLINK_EXPORT void removeCachedPhotos(const QString& folder, const QList<qint64>& contactIds);

// For writers outside the GUI thread (a sync pass): whether the account still
// exists, checked inside the writer's own transaction before it commits.
PEOPLINK_EXPORT bool accountExists(QSqlDatabase db, int accountId);

// ---- account rows and tokens on the default connection --------------------------
// Every call logs why it failed.

// The first row (by id) of that address in any letter case.
struct Row
{
    bool found = false;
    int id = 0;
    QString accessToken;
};
// False when the statement failed; out->found false when there is no row.
PEOPLINK_EXPORT bool findByAddress(const QString& account, Row* out);
PEOPLINK_EXPORT bool insertAccount(const SignInResult& result);
// The row id takes the whole result, its address included.
PEOPLINK_EXPORT bool updateSignIn(int id, const SignInResult& result);
// column: one of the engine's fixed Account column names, never outside text;
// a QDateTime value is stored as dateTimeText.
PEOPLINK_EXPORT bool setColumn(const QString& account, const QString& column, const QVariant& value);

// The row as the token steps hand it on (id, account, tokens, sync_token,
// expiration, created_at, picture, names, cloud_id), by address when account
// is not empty, else by id. A created_at that cannot be read is handed on as
// it is stored.
PEOPLINK_EXPORT bool tokenInfo(int id, const QString& account, QJsonObject* out);
// Whether the token of a tokenInfo may be used without renewal: its stamp can
// be read and is not further ahead of the clock than the skew, it has more
// than 10 s to live, and no service has refused it.
PEOPLINK_EXPORT bool tokenStillValid(const QJsonObject& info);
// A renewed token; false when no row has that address.
PEOPLINK_EXPORT bool updateTokens(const QString& account, const QString& accessToken, const QString& refreshToken,
                                  int expiration, const QDateTime& createdAt);
// The stored label sync token of the account; empty when there is none.
PEOPLINK_EXPORT QString groupSyncToken(int accountId);

} // namespace AccountStore
