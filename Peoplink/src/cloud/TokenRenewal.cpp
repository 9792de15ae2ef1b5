/*
 * Exchanges a refresh token for a new access token with a form post to the token address of the
 * account's provider. The provider found for the cloud type supplies address and credentials, and
 * the JSON reply is copied into a Result. Code 200 alone does not mean success: callers must look
 * at renewed as well.
 */
#include "TokenRenewal.h"

#include "AccountStore.h"
#include "CloudProvider.h"
#include "TLogger.h"
#include "WNetServer.h"

#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

TokenRenewal::Result TokenRenewal::renew(int cloudType, const QString& refreshToken, const RetryTiming& retry,
                                         int accountId)
{
    QUrl url;
    QUrlQuery fields;
    fields.addQueryItem("grant_type", "refresh_token");
    if (const CloudProvider* provider = CloudProvider::forType(cloudType)) {
        fields.addQueryItem("client_id", provider->clientId());
        fields.addQueryItem("client_secret", provider->clientSecret());
        url = QUrl(provider->tokenUrl());
    }
    fields.addQueryItem("refresh_token", refreshToken);

    Result out;
    QJsonObject response;
    // Without a provider nothing is sent, and out.code keeps its initial 2, so the check for 200
    // below returns it as a failure.
    if (url.isEmpty())
        splog_d(QString("update_token_from_google: no token address for cloud type %1.").arg(cloudType));
    else
        out.code = WNetServer::shareInstance()->postForm(url, fields, response, retry, accountId);
    out.error = response.value("error").toString();
    if (out.code != 200)
        return out;
    if (!response.contains("access_token")) {
        splog_d("update_token_from_google :Error: No access token in the response.");
        return out;
    }
    out.renewed = true;
    out.accessToken = response.value("access_token").toString();
    const QString newRefresh = response.value("refresh_token").toString();
    // A reply without a new refresh token leaves the old one in use, so a caller can store this
    // field without losing it.
    out.refreshToken = newRefresh.isEmpty() ? refreshToken : newRefresh;
    out.lifetime = AccountStore::jsonInteger(response.value("expires_in"));
    return out;
}
