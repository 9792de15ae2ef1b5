#pragma once

#include <QString>

class QNetworkReply;

// Access tokens a service refused (HTTP 401) before their stored lifetime ran
// out: revoked, or the clocks disagree. The token check renews such a token
// instead of handing it out again, so one refusal does not fail every
// operation of the account until the stored lifetime ends. Only a hash of
// each token is kept. Thread-safe: sync passes and photo downloads handle
// their replies on threads of their own.
namespace RefusedTokens {

// Notes the bearer token of a finished reply when the service answered 401.
void noteReply(const QNetworkReply* reply);
bool isRefused(const QString& accessToken);

} // namespace RefusedTokens
