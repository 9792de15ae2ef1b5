// The sign-in message from the local WebSocket: the text as it is logged,
// then the account record read from it and the check before it is stored.
// Runs with leak detection on: a message must leave nothing behind.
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

    // As the server reads it: an object with a repeated key never reaches
    // Qt's parser, which would keep the repeated values' memory.
    const QString logged = signInMessageForLog(message);
    const QJsonObject msg = parseSignInMessage(message);
    if (msg.isEmpty())
        return 0;
    maskSecretsForLog(msg);

    const AccountStore::SignInResult result = AccountStore::readSignInResult(msg);
    AccountStore::signInResultProblem(result);
    AccountStore::parseDateTime(msg.value("created_at").toString());
    if (result.createdAt.isValid())
        AccountStore::dateTimeText(result.createdAt);

    // The logged form holds the received members only, and the two tokens
    // masked: nothing else may reach the log.
    const QJsonObject shown = QJsonDocument::fromJson(logged.toUtf8()).object();
    for (auto it = shown.begin(); it != shown.end(); ++it) {
        const bool token = it.key() == QLatin1String("access_token") || it.key() == QLatin1String("refresh_token");
        // Compared after the same trip through JSON text (numbers beyond a
        // double are written as null).
        const QJsonObject received{{it.key(), msg.value(it.key())}};
        const QJsonValue expected =
            QJsonDocument::fromJson(QJsonDocument(received).toJson(QJsonDocument::Compact)).object().value(it.key());
        const bool fine = token ? it.value() == QJsonValue(QStringLiteral("***")) : it.value() == expected;
        if (!fine) {
            std::fprintf(stderr, "fuzz_signin_message: the logged member %s is not what was received or masked\n",
                         qPrintable(it.key()));
            std::abort();
        }
    }
    return 0;
}
