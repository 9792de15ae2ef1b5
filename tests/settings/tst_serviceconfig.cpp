#include "CloudConstants.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Every configured name with its current value, to compare whole configurations.
QMap<QString, QString> configured()
{
    return {{"kWebsiteUrl", kWebsiteUrl},
            {"kGoogleRedirectUri", kGoogleRedirectUri},
            {"kMicrosoftRedirectUri", kMicrosoftRedirectUri},
            {"kCloudTokenUrl", kCloudTokenUrl},
            {"kGoogleAuthUrl", kGoogleAuthUrl},
            {"kGoogleTokenUrl", kGoogleTokenUrl},
            {"kPeopleApiBase", kPeopleApiBase},
            {"kGoogleClientId", kGoogleClientId},
            {"kGoogleClientSecret", kGoogleClientSecret},
            {"kMicrosoftAuthUrl", kMicrosoftAuthUrl},
            {"kMicrosoftTokenUrl", kMicrosoftTokenUrl},
            {"kGraphApiBase", kGraphApiBase},
            {"kMicrosoftClientId", kMicrosoftClientId},
            {"kMicrosoftClientSecret", kMicrosoftClientSecret},
            {"kUpdateServiceUrl", kUpdateServiceUrl},
            {"kAppGuideLink", kAppGuideLink},
            {"kAppFaqLink", kAppFaqLink},
            {"kAppProductLink", kAppProductLink},
            {"kAppSupportLink", kAppSupportLink},
            {"kCaBundleFile", kCaBundleFile}};
}

} // namespace

class TestServiceConfig : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env.reset(new TestEnv);
        qunsetenv("ROSTELLA_CONFIG");
    }
    void cleanup()
    {
        qunsetenv("ROSTELLA_CONFIG");
        ServiceConfig::reloadWithValuesForTesting({});
        m_env.reset();
    }

    void defaultsArePublicAddressesAndEmptyRegistrations()
    {
        QVERIFY(ServiceConfig::reloadWithValuesForTesting({}).isEmpty());
        QCOMPARE(kGoogleAuthUrl, QString("https://accounts.google.com/o/oauth2/auth?"));
        QCOMPARE(kGoogleTokenUrl, QString("https://oauth2.googleapis.com/token"));
        QCOMPARE(kPeopleApiBase, QString("https://people.googleapis.com/v1/"));
        QCOMPARE(kMicrosoftAuthUrl, QString("https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize?"));
        QCOMPARE(kMicrosoftTokenUrl, QString("https://login.microsoftonline.com/consumers/oauth2/v2.0/token"));
        QCOMPARE(kGraphApiBase, QString("https://graph.microsoft.com/v1.0/"));
        for (const QString* empty : {&kWebsiteUrl, &kCloudTokenUrl, &kGoogleRedirectUri, &kMicrosoftRedirectUri,
                                     &kGoogleClientId, &kGoogleClientSecret, &kMicrosoftClientId,
                                     &kMicrosoftClientSecret, &kUpdateServiceUrl, &kAppGuideLink, &kCaBundleFile})
            QVERIFY(empty->isEmpty());
        QCOMPARE(kProductId, QString("88"));
        QCOMPARE(kDatabaseFileName, QString("Rostella.db"));
    }

    void relayAddressesComposed_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expectedBase");
        QTest::newRow("with slash") << "https://maker.example/" << "https://maker.example/";
        QTest::newRow("slash added") << "https://maker.example" << "https://maker.example/";
        QTest::newRow("sub folder") << "https://maker.example/svc" << "https://maker.example/svc/";
        QTest::newRow("loopback http") << "http://127.0.0.1:8080/" << "http://127.0.0.1:8080/";
    }
    void relayAddressesComposed()
    {
        QFETCH(QString, base);
        QFETCH(QString, expectedBase);
        QVERIFY(ServiceConfig::reloadWithValuesForTesting({{"Services/maker_base", base}}).isEmpty());
        QCOMPARE(kWebsiteUrl, expectedBase);
        QCOMPARE(kCloudTokenUrl, expectedBase + "API/get_cloud_access_token");
        QVERIFY(!kCloudTokenUrl.mid(kCloudTokenUrl.indexOf("://") + 3).contains("//"));
        QCOMPARE(kGoogleRedirectUri, expectedBase + "API/receive_cloud_auth_notice");
        QCOMPARE(kMicrosoftRedirectUri, kGoogleRedirectUri);
    }

    void personFieldListsDifferByFiveFields()
    {
        const QStringList full = kPersonFieldsFull.split(',');
        const QStringList basic = kPersonFieldsBasic.split(',');
        QCOMPARE(kPersonFieldsFull.size(), 142);
        QCOMPARE(kPersonFieldsBasic.size(), 97);
        QStringList fullWithoutFive = full;
        for (const char* name : {"photos", "metadata", "memberships", "urls", "userDefined"})
            QCOMPARE(fullWithoutFive.removeAll(name), 1);
        QCOMPARE(basic, fullWithoutFive);
        QCOMPARE(QSet<QString>(full.begin(), full.end()).size(), full.size());
    }

    void scopes()
    {
        QCOMPARE(kGoogleScopes.split(' ').size(), 4);
        QVERIFY(kGoogleScopes.endsWith(" openid"));
        QVERIFY(!kMicrosoftScopes.contains(' '));
        QCOMPARE(kMicrosoftScopes.split("%20").size(), 6);
    }

    void addressesOtherThanHttpsRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "Services/google_token_url" << "https://tokens.example/token" << true;
        QTest::newRow("http loopback v4") << "Services/google_token_url" << "http://127.0.0.1:4711/token" << true;
        QTest::newRow("http loopback range") << "Services/microsoft_graph_base" << "http://127.1.2.3:80/v1.0/" << true;
        QTest::newRow("http loopback v6") << "Services/google_people_api_base" << "http://[::1]:4711/v1/" << true;
        QTest::newRow("http localhost") << "Services/maker_base" << "http://localhost:4711/" << true;
        QTest::newRow("http remote") << "Services/google_token_url" << "http://tokens.example/token" << false;
        QTest::newRow("http look-alike") << "Services/maker_base" << "http://127.0.0.1.example/" << false;
        QTest::newRow("http remote link") << "Links/guide" << "http://help.example/guide" << false;
        QTest::newRow("other scheme") << "Services/microsoft_auth_url" << "ftp://127.0.0.1/auth" << false;
        QTest::newRow("no host") << "Services/update_service_base" << "https:///x/" << false;
        QTest::newRow("not an address") << "Services/google_auth_url" << "accounts/auth" << false;
        QTest::newRow("query kept out of the log")
            << "Services/microsoft_token_url" << "http://tokens.example/token?key=hidden-value" << false;
    }
    void addressesOtherThanHttpsRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        QVERIFY(m_env->startEngine());

        if (!accepted)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
        const QStringList refused = ServiceConfig::reloadWithValuesForTesting({{key, address}});
        QCOMPARE(refused.isEmpty(), accepted);
        const QString log = m_env->logText();
        const QString line = QString("Service configuration: %1 refused: only https addresses, or http on a loopback "
                                     "host, are allowed")
                                 .arg(key);
        QCOMPARE(log.contains(line), !accepted);
        QVERIFY(!log.contains("hidden-value"));

        const QMap<QString, QString> values = configured();
        const QString name = QMap<QString, QString>{{"Services/google_token_url", "kGoogleTokenUrl"},
                                                    {"Services/microsoft_graph_base", "kGraphApiBase"},
                                                    {"Services/google_people_api_base", "kPeopleApiBase"},
                                                    {"Services/maker_base", "kWebsiteUrl"},
                                                    {"Links/guide", "kAppGuideLink"},
                                                    {"Services/microsoft_auth_url", "kMicrosoftAuthUrl"},
                                                    {"Services/update_service_base", "kUpdateServiceUrl"},
                                                    {"Services/google_auth_url", "kGoogleAuthUrl"},
                                                    {"Services/microsoft_token_url", "kMicrosoftTokenUrl"}}
                                 .value(key);
        QVERIFY(!name.isEmpty());
        if (accepted)
            QVERIFY(values.value(name).startsWith(address));
        else
            QVERIFY2(values.value(name).isEmpty(), qPrintable(values.value(name)));
    }

    // The refusal names the address as written, also when it is no valid
    // address at all, without its query or user name and password.
    void refusedAddressIsNamed_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("reason");
        const QString scheme = "only https addresses, or http on a loopback host, are allowed";
        QTest::newRow("port out of range") << "https://relay.example:99999/" << "https://relay.example:99999/"
                                           << "its port 99999 is not a number from 1 to 65535";
        QTest::newRow("port 0") << "https://relay.example:0/" << "https://relay.example:0/"
                                << "its port 0 is not a number from 1 to 65535";
        QTest::newRow("port not a number") << "https://relay.example:80a/api/" << "https://relay.example:80a/api/"
                                           << "its port is not a number from 1 to 65535";
        QTest::newRow("bad port, query") << "https://relay.example:70000/?key=hidden-value"
                                         << "https://relay.example:70000/"
                                         << "its port 70000 is not a number from 1 to 65535";
        QTest::newRow("bad port, user and password") << "https://ann:hidden-value@relay.example:0x50/"
                                                     << "https://relay.example:0x50/"
                                                     << "its port is not a number from 1 to 65535";
        QTest::newRow("bad port, IPv6 host") << "https://[::1]:65536/" << "https://[::1]:65536/"
                                             << "its port 65536 is not a number from 1 to 65535";
        QTest::newRow("valid, query") << "http://tokens.example/token?key=hidden-value" << "http://tokens.example/token"
                                      << scheme;
    }

    void refusedAddressIsNamed()
    {
        QFETCH(QString, address);
        QFETCH(QString, named);
        QFETCH(QString, reason);
        QVERIFY(m_env->startEngine());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
        QCOMPARE(ServiceConfig::reloadWithValuesForTesting({{"Services/maker_base", address}}),
                 QStringList{"Services/maker_base"});
        const QString log = m_env->logText();
        QVERIFY2(log.contains(QString("Services/maker_base refused: %1 (%2)").arg(reason, named)), qPrintable(log));
        QVERIFY(!log.contains("hidden-value"));
    }

    // A trust store that is not there is named when the configuration is read.
    void missingCaBundleIsNamed()
    {
        QVERIFY(m_env->startEngine());
        const QString missing = m_env->root() + "/no-such-bundle.pem";
        QVERIFY(ServiceConfig::reloadWithValuesForTesting({{"Network/ca_bundle", missing}}).isEmpty());
        QCOMPARE(kCaBundleFile, missing);
        QVERIFY2(m_env->logText().contains("Network/ca_bundle names a file that does not exist: " + missing),
                 qPrintable(m_env->logText()));
    }

    // The start-up path: ROSTELLA_CONFIG names the file; secrets are read but never logged.
    void fileNamedByEnvironmentIsRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("custom.ini");
        QVERIFY(writeFile(path, "[Services]\n"
                                "maker_base=https://maker.example/\n"
                                "google_token_url=http://127.0.0.1:4711/token\n"
                                "google_client_id=\"client-1.apps\"\n"
                                "google_client_secret=\"s3cret-value,with-comma\"\n"
                                "microsoft_client_secret=plain-s3cret,unquoted\n"
                                "microsoft_graph_base=https://graph.example/v1.0\n"
                                "update_service_base=https://updates.example/\n"
                                "[Links]\n"
                                "faq=https://maker.example/faq\n"
                                "[Network]\n"
                                "ca_bundle=/tmp/test-ca.pem\n"));
        qputenv("ROSTELLA_CONFIG", path.toUtf8());
        QCOMPARE(ServiceConfig::configFilePath(), path);
        QVERIFY(m_env->startEngine());
        QVERIFY(ServiceConfig::reloadForTesting().isEmpty());

        QCOMPARE(kCloudTokenUrl, QString("https://maker.example/API/get_cloud_access_token"));
        QCOMPARE(kGoogleTokenUrl, QString("http://127.0.0.1:4711/token"));
        QCOMPARE(kGoogleClientId, QString("client-1.apps"));
        QCOMPARE(kGoogleClientSecret, QString("s3cret-value,with-comma"));
        QCOMPARE(kMicrosoftClientSecret, QString("plain-s3cret,unquoted"));
        QCOMPARE(kGraphApiBase, QString("https://graph.example/v1.0/"));
        QCOMPARE(kUpdateServiceUrl, QString("https://updates.example/"));
        QCOMPARE(kAppFaqLink, QString("https://maker.example/faq"));
        QCOMPARE(kCaBundleFile, QString("/tmp/test-ca.pem"));
        // Keys the file leaves out keep their defaults.
        QCOMPARE(kPeopleApiBase, QString("https://people.googleapis.com/v1/"));

        const QString log = m_env->logText();
        QVERIFY(log.contains("Service configuration read from " + path));
        QVERIFY(!log.contains("s3cret"));
    }

    void missingFileGivesDefaults()
    {
        QTemporaryDir dir;
        qputenv("ROSTELLA_CONFIG", dir.filePath("absent.ini").toUtf8());
        QVERIFY(ServiceConfig::reloadWithValuesForTesting({{"Services/maker_base", "https://maker.example/"}}).isEmpty());
        QVERIFY(!kWebsiteUrl.isEmpty());
        QVERIFY(ServiceConfig::reloadForTesting().isEmpty());
        QVERIFY(kWebsiteUrl.isEmpty());
        QCOMPARE(kGoogleTokenUrl, QString("https://oauth2.googleapis.com/token"));
        QVERIFY(ServiceConfig::reportLines().join('\n').contains("Service configuration file not found"));

        qunsetenv("ROSTELLA_CONFIG");
        QCOMPARE(ServiceConfig::configFilePath(), QCoreApplication::applicationDirPath() + "/Rostella.ini");
    }

    // The shipped example lists every key with its default.
    void exampleFileMatchesTheDefaults()
    {
        const QString example = qEnvironmentVariable("ROSTELLA_SOURCE_DIR") + "/Rostella.ini.example";
        QVERIFY2(QFile::exists(example), qPrintable(example));
        ServiceConfig::reloadWithValuesForTesting({});
        const QMap<QString, QString> defaults = configured();
        QVERIFY(ServiceConfig::reloadForTesting(example).isEmpty());
        QCOMPARE(configured(), defaults);

        QFile f(example);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (const char* key : {"maker_base", "update_service_base", "google_auth_url", "google_token_url",
                                "google_people_api_base", "google_client_id", "google_client_secret",
                                "microsoft_auth_url", "microsoft_token_url", "microsoft_graph_base",
                                "microsoft_client_id", "microsoft_client_secret", "guide", "faq", "product",
                                "support", "ca_bundle"})
            QVERIFY2(text.contains(QRegularExpression(QString("(^|\\n)%1=").arg(key))), key);
    }

    // The first load happens before the log exists; the engine writes its report once the log is open.
    void startupReportReachesTheEngineLog()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
        ServiceConfig::reloadWithValuesForTesting({{"Services/maker_base", "http://maker.example/"}});
        QVERIFY(m_env->startEngine());
        QVERIFY(m_env->logText().contains("Service configuration: Services/maker_base refused"));
        QVERIFY(kCloudTokenUrl.isEmpty());
    }

private:
    QScopedPointer<TestEnv> m_env;
};

QTEST_GUILESS_MAIN(TestServiceConfig)
#include "tst_serviceconfig.moc"
