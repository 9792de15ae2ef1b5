// Writes the database a user of this program has after a session: a Google
// and a Microsoft account signed in through the relay and downloaded, with
// favourites, labels, contacts in the trash, photos fetched and still marked,
// ignored findings and changed settings. Every row is written by the engine
// against the fake services.
//
//     build/bin/write_upgrade_fixture out.db
//
// tests/data/upgrade/ keeps such databases, one per schema version, as text
// dumps (see the header of each for how it was made).

#include "FakeCloudAccounts.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUrlQuery>

#include <cstdio>
#include <future>
#include <vector>

namespace {

const QString kGoogle = "fixture.ann@gmail.com";
const QString kMicrosoft = "fixture.bo@outlook.com";

// Answers the consent page the engine opens, as the browser and relay page would.
class Consent : public QObject
{
    Q_OBJECT
public:
    explicit Consent(FakeCloud& fake) : m_fake(fake) {}
    std::vector<std::shared_future<bool>> delivered;
public slots:
    void open(const QUrl& url) { delivered.push_back(m_fake.relaySignIn(QUrlQuery(url).queryItemValue("state", QUrl::FullyDecoded))); }

private:
    FakeCloud& m_fake;
};

TestEnv* g_env = nullptr;

[[noreturn]] void fail(const char* what)
{
    if (g_env)
        std::fprintf(stderr, "%s\n", qPrintable(g_env->logText().right(3000)));
    std::fprintf(stderr, "write_upgrade_fixture: %s\n", what);
    std::exit(1);
}

void require(bool ok, const char* what)
{
    if (!ok)
        fail(what);
}

QString ids(const QString& sql, const QVariantList& values)
{
    QSqlQuery q(QSqlDatabase::database());
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    require(q.exec(), "query");
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out.join(',');
}

// Waits for one completion signal with error code 0 in argument errIndex.
template <typename Signal>
void waitFor(WCloudServer* server, Signal signal, int errIndex, const std::function<bool()>& start, const char* what)
{
    QSignalSpy spy(server, signal);
    require(start(), what);
    require(!spy.isEmpty() || spy.wait(60000), what);
    if (spy.first().at(errIndex).toInt() != 0) {
        for (const QVariant& v : spy.first())
            std::fprintf(stderr, "  %s\n", qPrintable(v.toString()));
        fail(what);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2)
        fail("usage: write_upgrade_fixture out.db");
    const QString out = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();

    TestEnv env;
    g_env = &env;
    FakeCloud fake;
    require(loadIniFor(fake, env).isEmpty(), "configuration");
    fake.addAccount(kGoogle, 1, "Ann Fixture");
    fake.addAccount(kMicrosoft, 7, "Bo Fixture");
    require(fake.addGoogleContacts(kGoogle, FakeCloudSeed::generate(24, 41)).size() == 24, "Google contacts");
    require(fake.addGraphContacts(kMicrosoft, FakeCloudSeed::generate(12, 42)).size() == 12, "Graph contacts");

    Consent consent(fake);
    QDesktopServices::setUrlHandler("http", &consent, "open");
    WebSocketLimits signIn;
    signIn.ports = freeLoopbackPorts(8);
    WCloudServer* server = env.startEngine(testtiming::engine(), signIn);
    require(server, "engine start");

    // Two photos fail and stay marked for the next run.
    fake.failNext(FakeCloud::GooglePhotos, 2, 500);
    for (const QString& email : {kGoogle, kMicrosoft}) {
        // Action 1: a new account, downloaded whole.
        waitFor(server, &WCloudServer::onAddACountComplated, 1, [&] { return server->start_authorization(email, 1); },
                "sign-in and download");
    }
    const int google = sqlScalar("SELECT id FROM Account WHERE account = ?", {kGoogle}).toInt();
    const int microsoft = sqlScalar("SELECT id FROM Account WHERE account = ?", {kMicrosoft}).toInt();
    require(google > 0 && microsoft > 0, "accounts");
    // The photo runs end on their own; nothing more is asked of them.
    require(QTest::qWaitFor([] { return sqlScalar("SELECT COUNT(*) FROM Contact WHERE re_download_avatar = 1 "
                                                  "AND avatar_path IS NOT NULL").toInt() <= 2; },
                            60000),
            "photo download");

    for (int account : {google, microsoft}) {
        const QString email = account == google ? kGoogle : kMicrosoft;
        const QString live = "SELECT id FROM Contact WHERE account_id = ? AND is_deleted = 0 ORDER BY id LIMIT ? OFFSET ?";
        waitFor(server, &WCloudServer::onManageFavoritesComplated, 3,
                [&] { return server->manage_favorites(account, "add", ids(live, {account, 2, 0}), QString()); },
                "favourites");
        waitFor(server, &WCloudServer::onManageLabelComplated, 2,
                [&] { return server->manage_groups(email, "create", "Fixture friends", QString()); }, "label");
        const QString label =
            sqlScalar("SELECT api_group_id FROM Groups WHERE account_id = ? AND name = 'Fixture friends'", {account})
                .toString();
        require(!label.isEmpty(), "label row");
        waitFor(server, &WCloudServer::onManageFavoritesComplated, 3,
                [&] { return server->manage_favorites(account, "add", ids(live, {account, 3, 1}), label); },
                "label members");
        waitFor(server, &WCloudServer::onDeletedContactComplated, 0,
                [&] { return server->del_contact(account, ids(live, {account, 2, 5})); }, "trash");

        server->query_duplicate_summary(account);
        int ignored = 0;
        for (int type = 1; type <= 15 && ignored < 2; ++type) {
            const QVariantList rows = server->query_duplicate_details(account, type);
            if (rows.isEmpty())
                continue;
            QString found = rows.first().toMap().value("duplicate_ids").toString();
            if (found.isEmpty())
                found = rows.first().toMap().value("id").toString();
            require(server->ignore_duplicate_contacts(found, type), "ignore");
            ++ignored;
        }
        require(ignored > 0, "no finding to ignore");
    }

    require(server->updateSetting("General", "show_first_name", 1), "setting");
    require(server->updateSetting("General", "default_account", microsoft), "setting");
    require(server->updateSetting("Conflicts", "empty_notes", true), "setting");
    require(server->updateSetting("Conflicts", "allow_prefix", QStringList{"Dr", "Prof", "Dame"}), "setting");
    require(server->updateSetting("ExportFields", "notes", false), "setting");
    require(server->updateSetting("FullName", "prefix", true), "setting");

    // Kept in the repository: nothing in it should look like a live token.
    require(sqlExec("UPDATE Account SET access_token = 'fixture-access-' || id, refresh_token = 'fixture-refresh-' || id"),
            "tokens");

    env.resetEngine();
    QFile::remove(out);
    require(QFile::copy(env.databasePath(), out), "copy out");
    for (const auto& d : consent.delivered)
        d.wait();
    return 0;
}

#include "write_fixture.moc"
