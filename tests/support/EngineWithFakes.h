#pragma once

// For tests that link both the test support and the fake services.
#include "FakeCloud.h"
#include "FakeCloudAccounts.h"
#include "ServiceConfig.h"
#include "TestEnv.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class WCloudServer;

// The engine of a test with the fake services: the engine started in the
// test's own folder, the fakes on 127.0.0.1 and the engine's People API and
// Graph addresses pointed at them. Made in initTestCase; stop() (or the
// destructor) drops the fakes first, then the engine.
class EngineWithFakes
{
public:
    ~EngineWithFakes() { stop(); }

    // False when the engine or the fakes did not start.
    bool start(bool googleDefaultPhotos = true)
    {
        m_env = std::make_unique<TestEnv>();
        m_server = m_env->startEngine();
        m_fake = std::make_unique<FakeCloud>();
        m_fake->setGoogleDefaultPhotos(googleDefaultPhotos);
        pointAtFakes();
        return m_server && m_fake->isRunning();
    }

    void stop()
    {
        m_fake.reset();
        m_env.reset();
        m_server = nullptr;
    }

    // The People API and Graph addresses of the fakes, and extra configuration
    // keys on top (googleTokenService(), or other addresses).
    void pointAtFakes(const QMap<QString, QString>& extra = {})
    {
        QMap<QString, QString> values{{"Services/google_people_api_base", m_fake->peopleApiBase()},
                                      {"Services/microsoft_graph_base", m_fake->graphBase()}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            values.insert(it.key(), it.value());
        ServiceConfig::reloadWithValuesForTesting(values);
    }

    // Every address and registration of the fakes, token services included,
    // as the fakes' configuration file gives them; the file's problems, if any.
    QStringList pointAllAtFakes() { return loadIniFor(*m_fake, *m_env); }

    // The fake Google token service, with the registration it accepts when asked.
    QMap<QString, QString> googleTokenService(bool withRegistration) const
    {
        QMap<QString, QString> values{{"Services/google_token_url", m_fake->googleTokenUrl()}};
        if (withRegistration) {
            values.insert("Services/google_client_id", m_fake->options().googleClientId);
            values.insert("Services/google_client_secret", m_fake->options().googleClientSecret);
        }
        return values;
    }

    // An account signed in at the fake and stored locally with a fresh token.
    int addAccount(const QString& email, int cloudType, QString* token = nullptr)
    {
        return addSignedInAccount(*m_fake, email, cloudType, token);
    }

    // An account emptied here and at its fake service, its sync state
    // forgotten: a case starts from it whatever the one before left.
    void emptyAccount(int accountId, const QString& email, bool graph)
    {
        sqlExec("DELETE FROM Contact WHERE account_id = ?", {accountId});
        sqlExec("UPDATE Account SET sync_token = NULL, created_at = ? WHERE id = ?",
                {QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss"), accountId});
        for (const QJsonObject& c : m_fake->liveContacts(email)) {
            if (graph)
                m_fake->deleteGraphContact(email, c.value("id").toString());
            else
                m_fake->deleteGooglePerson(email, c.value("resourceName").toString());
        }
    }

    // Between test functions: no failure armed at the fakes, no request recorded.
    void clear()
    {
        m_fake->clearFailures();
        m_fake->clearRequests();
    }

    TestEnv& env() const { return *m_env; }
    FakeCloud& fake() const { return *m_fake; }
    WCloudServer* server() const { return m_server; }

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeCloud> m_fake;
    WCloudServer* m_server = nullptr;
};
