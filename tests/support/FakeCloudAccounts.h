#pragma once

// For tests that link both the test support and the fake services.
#include "FakeCloud.h"
#include "ServiceConfig.h"
#include "TestEnv.h"

#include <QDateTime>
#include <QFile>

// An account signed in at the fake and stored locally with a fresh token;
// returns its local id and hands back the access token.
inline int addSignedInAccount(FakeCloud& fake, const QString& email, int cloudType, QString* token = nullptr)
{
    const FakeCloud::AccountTokens tokens = fake.addAccount(email, cloudType);
    if (token)
        *token = tokens.accessToken;
    sqlExec("INSERT INTO Account (account, access_token, refresh_token, expiration, created_at, cloud_id) "
            "VALUES (?, ?, ?, 3600, ?, ?)",
            {email, tokens.accessToken, tokens.refreshToken,
             QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss"), cloudType});
    return sqlScalar("SELECT id FROM Account WHERE account = ?", {email}).toInt();
}

// Points the engine's People API and Graph bases at the given addresses.
inline void pointCloudApisAt(const QString& peopleBase, const QString& graphBase)
{
    ServiceConfig::reloadWithValuesForTesting(
        {{"Services/google_people_api_base", peopleBase}, {"Services/microsoft_graph_base", graphBase}});
}

// Writes a Rostella.ini pointing at the fake into the test's folder and loads
// it; returns what the configuration refused (empty when it took everything).
inline QStringList loadIniFor(const FakeCloud& fake, const TestEnv& env)
{
    const QString ini = env.root() + "/Rostella.ini";
    QFile f(ini);
    if (!f.open(QIODevice::WriteOnly) || f.write(fake.iniFragment().toUtf8()) < 0)
        return {QStringLiteral("cannot write ") + ini};
    f.close();
    return ServiceConfig::reloadForTesting(ini);
}
