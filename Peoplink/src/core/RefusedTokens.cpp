#include "RefusedTokens.h"

#include "TLogger.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>

namespace {

QMutex g_mutex;
QSet<QByteArray> g_refused;

QByteArray digestOf(const QByteArray& token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

} // namespace

void RefusedTokens::noteReply(const QNetworkReply* reply)
{
    if (!reply || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 401)
        return;
    const QByteArray header = reply->request().rawHeader("Authorization");
    if (!header.startsWith("Bearer "))
        return;
    const QByteArray token = header.mid(7).trimmed();
    if (token.isEmpty())
        return;
    {
        QMutexLocker lock(&g_mutex);
        if (g_refused.contains(digestOf(token)))
            return;
        g_refused.insert(digestOf(token));
    }
    splog_d(QString("The service refused the access token of %1; it is renewed before the next request.")
                .arg(urlForLog(reply->url())));
}

bool RefusedTokens::isRefused(const QString& accessToken)
{
    if (accessToken.isEmpty())
        return false;
    QMutexLocker lock(&g_mutex);
    return g_refused.contains(digestOf(accessToken.toUtf8()));
}
