// The sign-in message from the local WebSocket: the text as it is logged,
// then the account record read from it and the check before it is stored.
#include "FuzzSupport.h"

#include "AccountStore.h"
#include "TLogger.h"
#include "WebSocketServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    startFuzzApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const QString message = QString::fromUtf8(bytes);

    const QString logged = signInMessageForLog(message);
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8());
    if (!doc.isObject())
        return 0;
    const QJsonObject msg = doc.object();
    maskSecretsForLog(msg);

    const AccountStore::SignInResult result = AccountStore::readSignInResult(msg);
    AccountStore::signInResultProblem(result);
    AccountStore::parseDateTime(msg.value("created_at").toString());
    if (result.createdAt.isValid())
        AccountStore::dateTimeText(result.createdAt);

    // The logged form must never carry a token that was received, unless the
    // same text also came in a member that is shown.
    QJsonObject withoutTokens = msg;
    withoutTokens.remove("access_token");
    withoutTokens.remove("refresh_token");
    const QString loggedWithoutTokens =
        signInMessageForLog(QString::fromUtf8(QJsonDocument(withoutTokens).toJson(QJsonDocument::Compact)));
    for (const QString& secret : {result.accessToken, result.refreshToken}) {
        if (secret.size() >= 8 && logged.contains(secret) && !loggedWithoutTokens.contains(secret)) {
            std::fprintf(stderr, "fuzz_signin_message: a token reached the logged text\n");
            std::abort();
        }
    }
    return 0;
}
