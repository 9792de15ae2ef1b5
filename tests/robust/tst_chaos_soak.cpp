// The engine against cloud services that fail at random. Each round drives a
// seeded mix of operations through the facade on a Google and a Microsoft
// account (full and incremental syncs, creates, edits, deletes, favourites,
// labels, merges, merge-alls, imports, restores, photo downloads), several at
// a time, while the fakes' fault plan answers some requests with 429, 500 or
// 503 (naming a wait in seconds or as a date), answers late (the change
// applied before or after the wait), cuts or spoils the body, closes the
// connection, revokes the access token or expires a listing's sync state,
// and every account has a request quota per window. Then, with faults off and
// every request settled:
//   - every operation started got exactly one completion;
//   - no full pass failed because the services throttled it;
//   - nothing left the local list that the service still holds, unless a
//     sync pass put it in the trash (the sweep of a full pass);
//   - after a clean full pass the local live contacts equal the service's
//     (names, notes, e-mails, phones, labels, favourites);
//   - no contact the run made exists twice in the service, no restored
//     contact is lost, no local row vanished, no value of a merged group is
//     gone from the service;
//   - the database passes its integrity check and has no orphan rows;
//   - no token, code or client secret reached the log or the test output.
//
// The suite runs a short run with a fixed seed. A long run:
//   ROSTELLA_CHAOS_MINUTES   run rounds until this many minutes have passed
//   ROSTELLA_CHAOS_SEED      repeat a run (random seed for a long run otherwise)
//   ROSTELLA_CHAOS_ROUNDS    number of rounds (short run 3; long runs: no limit)
//   ROSTELLA_CHAOS_OPS       operations per round
//   ROSTELLA_CHAOS_CONTACTS  contacts of the Google account (Microsoft: half)
//   ROSTELLA_CHAOS_FAULTS    share of requests given a fault, in thousandths

#include "AvatarManager.h"
#include "ContactSyncWorker.h"
#include "FakeCloud.h"
#include "FakeCloudAccounts.h"
#include "FakeCloudSeed.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "UploadContact.h"
#include "WCloudServer.h"
#include "WNetServer.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <array>
#include <memory>

namespace {

using Fault = FakeCloud::Fault;

// How long a request may see no data before the engine gives up, and how
// long a late answer of the fakes waits: past it.
constexpr int kTimeoutMs = 2000;
constexpr int kLateMs = 3000;
// Operations in flight at once.
constexpr int kMaxInFlight = 4;
// Longest wait for the next completion before the run counts a hang.
constexpr int kStallMs = 180000;

enum class Op { FullSync, IncrementalSync, Create, Edit, Delete, Favourite, Label, Merge, MergeAll, Import, Restore, Photo, Count };
const char* const kOpNames[] = {"full sync", "incremental sync", "create", "edit", "delete", "favourite", "label",
                                "merge", "merge-all", "import", "restore", "photo download"};
// Relative weights of the operations in a round.
const int kOpWeights[] = {4, 6, 8, 8, 7, 7, 6, 4, 2, 4, 4, 5};

// The completion signals; labels' memberships complete as favourites do.
enum class Done { Pass, Create, Update, Delete, Favourite, Label, Merge, MergeAll, Import, Restore, Count };
const char* const kDoneNames[] = {"sync pass", "create", "update", "delete", "favourite or membership", "label",
                                  "merge", "merge-all", "import", "restore"};

const QList<Fault> kAllFaults = {Fault::Status429,     Fault::Status500,      Fault::Status503,
                                 Fault::LateBeforeApply, Fault::LateAfterApply, Fault::TruncatedBody,
                                 Fault::NotJsonBody,     Fault::ConnectionClosed, Fault::TokenRevoked,
                                 Fault::SyncStateExpired};
// The wait the planned 429 and 503 name, in the services' seconds, and the
// quota every account gets: this many requests per window.
constexpr int kRetryAfterSeconds = 1;
constexpr int kQuotaRequests = 200;
constexpr int kQuotaWindowMs = 1000;

// What the services say when they throttle: a pass that ends with one of
// these failed because of throttling alone.
const char* const kThrottlingTexts[] = {"Quota exceeded", "Application is over its", "currently unavailable",
                                        "temporarily unavailable", "Too many requests"};

// What the fakes hand out: tokens, codes and the two client secrets.
const char* const kSecretPattern = "(ya29\\.fake-|EwBfake-|1//fake-|M\\.C5fake-|M\\.C5_code\\.|4/0fake-)[0-9a-f]{8,}"
                                   "|FAKE-google-client-secret|FAKE~microsoft-client-secret";

QMutex s_mutex;
int s_secretMessages = 0;
QString s_secretExample;
QtMessageHandler s_previousHandler = nullptr;

// Every message of every thread is searched for secrets; only the test's own
// lines and warnings are shown.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&s_mutex);
        static const QRegularExpression secret(QString::fromLatin1(kSecretPattern));
        if (secret.match(message).hasMatch()) {
            ++s_secretMessages;
            if (s_secretExample.isEmpty())
                s_secretExample = QString(message).replace(secret, "<secret>").left(200);
        }
    }
    if (s_previousHandler && type != QtDebugMsg)
        s_previousHandler(type, context, message);
}

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

QString digits(const QString& text)
{
    QString out;
    for (const QChar c : text)
        if (c.isDigit())
            out += c;
    return out;
}

QString joined(QStringList list)
{
    list.removeAll(QString());
    list.sort();
    return list.join('|');
}

// A contact as both sides can show it.
struct Shape
{
    QString first, last, notes;
    QString emails, phones, labels;
    bool starred = false;
    bool operator==(const Shape& o) const
    {
        return first == o.first && last == o.last && notes == o.notes && emails == o.emails && phones == o.phones
               && labels == o.labels && starred == o.starred;
    }
    QString text() const
    {
        return QString("%1 %2 [%3] [%4] [%5]%6").arg(first, last, emails, phones, labels, starred ? " starred" : "");
    }
};

Shape shapeOfGooglePerson(const QJsonObject& p)
{
    Shape s;
    const QJsonObject name = p.value("names").toArray().first().toObject();
    s.first = name.value("givenName").toString();
    s.last = name.value("familyName").toString();
    s.notes = p.value("biographies").toArray().first().toObject().value("value").toString();
    QStringList emails, phones, labels;
    for (const QJsonValue& v : p.value("emailAddresses").toArray())
        emails << v.toObject().value("value").toString().toLower();
    for (const QJsonValue& v : p.value("phoneNumbers").toArray())
        phones << digits(v.toObject().value("value").toString());
    for (const QJsonValue& v : p.value("memberships").toArray()) {
        const QString group =
            v.toObject().value("contactGroupMembership").toObject().value("contactGroupResourceName").toString();
        if (!group.contains("myContacts"))
            labels << group;
    }
    s.starred = labels.contains("contactGroups/starred");
    s.emails = joined(emails);
    s.phones = joined(phones);
    s.labels = joined(labels);
    return s;
}

Shape shapeOfGraphContact(const QJsonObject& c)
{
    Shape s;
    s.first = c.value("givenName").toString();
    s.last = c.value("surname").toString();
    s.notes = c.value("personalNotes").toString();
    QStringList emails, phones, labels;
    for (const QJsonValue& v : c.value("emailAddresses").toArray())
        emails << v.toObject().value("address").toString().toLower();
    phones << digits(c.value("mobilePhone").toString());
    for (const char* key : {"homePhones", "businessPhones"})
        for (const QJsonValue& v : c.value(key).toArray())
            phones << digits(v.toString());
    // The favourites' category makes a favourite, not a label.
    for (const QJsonValue& v : c.value("categories").toArray())
        labels << v.toString();
    s.starred = labels.removeAll("starred") > 0;
    s.emails = joined(emails);
    s.phones = joined(phones);
    s.labels = joined(labels);
    return s;
}

QString cloudIdOf(int cloudType, const QJsonObject& contact)
{
    return contact.value(cloudType == 1 ? "resourceName" : "id").toString();
}

} // namespace

class TestChaosSoak : public QObject
{
    Q_OBJECT

public:
    TestChaosSoak()
    {
        // Qt Test stops a test function after five minutes; a long run, or
        // one of many rounds, lasts longer. Read when the first function
        // starts, so set here.
        const qint64 minutes = envInt("ROSTELLA_CHAOS_MINUTES", 0);
        const qint64 limit = minutes > 0 ? (minutes + 30) * 60000 : envInt("ROSTELLA_CHAOS_ROUNDS", 0) > 0 ? INT_MAX : 0;
        if (limit > 0 && !qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
            qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(qMin(limit, qint64(INT_MAX))));
    }

signals:
    void completed();

private slots:
    void initTestCase();
    void cleanupTestCase();
    void roundsUnderFaults();

private:
    struct Account
    {
        QString email;
        int cloudType = 1;
        int id = 0;
    };
    // A contact the run made, known by the marker address it carries.
    struct Marker
    {
        int account = 0;
        QString origin; // "create", "import" or "restore"
    };

    // ---- operations ----
    bool issueOne();
    bool tryOp(Op op, Account& account);
    bool fullSync(Account& a);
    bool incrementalSync(Account& a);
    bool create(Account& a);
    bool edit(Account& a);
    bool remove(Account& a);
    bool favourite(Account& a);
    bool label(Account& a);
    bool merge(Account& a, bool all);
    bool import(Account& a);
    bool restore(Account& a);
    bool photo(Account& a);
    void started(Done d) { ++m_started[int(d)]; }
    // The completion is awaited before the call: some operations complete
    // inside it. ok: what the call returned (false: nothing was started).
    template <typename Call> bool expect(Done d, Op op, Call call)
    {
        started(d);
        const bool ok = call();
        if (!ok)
            --m_started[int(d)];
        ++(ok ? m_opsStarted : m_opsRefused)[int(op)];
        return ok;
    }
    void finished(Done d);
    int inFlight(Done d) const { return m_started[int(d)] - m_done[int(d)]; }
    int inFlight() const;
    QString newMarker() { return QString("chaos-%1-%2@soak.test").arg(m_seed, 0, 16).arg(++m_markerCount); }

    // ---- local state ----
    QList<int> liveContacts(const Account& a, int limit, const QSet<int>& excluded = {});
    QStringList valuesOf(const QList<int>& ids);
    QString signatureOf(int contactId);
    QMap<int, QString> allSignatures(const Account& a);

    // ---- round end ----
    void runRound(int round);
    bool settle(const QString& when);
    bool cleanPass(const Account& a);
    void checkCompletions();
    void checkTrash(const Account& a);
    void checkEqual(const Account& a);
    void checkRunContacts(const Account& a);
    void checkIntegrity();
    void checkSecrets();
    void violation(const QString& text);

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeCloud> m_fake;
    WCloudServer* m_server = nullptr;
    QList<Account> m_accounts;
    QRandomGenerator m_random;
    quint32 m_seed = 0;
    int m_perMille = 0;
    int m_round = 0;

    std::array<int, int(Done::Count)> m_started{};
    std::array<int, int(Done::Count)> m_done{};
    std::array<int, int(Op::Count)> m_opsStarted{};
    std::array<int, int(Op::Count)> m_opsRefused{};
    int m_photoFiles = 0;
    bool m_fullPassRunning = false;
    QMap<QString, int> m_passFailures;   // failed passes by kind and message
    int m_markerCount = 0;
    int m_importCount = 0;
    int m_labelCount = 0;
    int m_editCount = 0;

    // Per round.
    QSet<int> m_deleteReserved;          // asked to be deleted this round
    QSet<int> m_mergeReserved;           // in a merge group this round
    QHash<int, QSet<QString>> m_mergeValues;         // account -> values of the groups merged
    QHash<int, QSet<int>> m_rowsAtStart;             // account -> local row ids
    QHash<int, QString> m_restoreSources;            // local id -> signature, restored this round
    QHash<QString, Marker> m_markers;                // over the whole run
    QSet<int> m_restoreRunning;                      // trashed rows of the restore in flight
    QSet<int> m_restoreUncertain;                    // rows of a failed restore: never offered again
    QSet<QString> m_mergedMarkers;                   // markers of contacts that were in a merge group
    QStringList m_violations;
    QStringList m_roundViolations;
};

void TestChaosSoak::initTestCase()
{
    s_previousHandler = qInstallMessageHandler(messageHandler);
    m_env = std::make_unique<TestEnv>();
    m_fake = std::make_unique<FakeCloud>();
    QVERIFY(m_fake->isRunning());
    QCOMPARE(loadIniFor(*m_fake, *m_env), QStringList());

    // Short waits, so a late answer costs seconds, not minutes. A wait the
    // services name lasts as long as they say: their quota windows are real.
    RetryTiming retry;
    retry.backoffBase = std::chrono::milliseconds(200);
    retry.backoffCap = std::chrono::milliseconds(4000);
    retry.retryAfterUnit = std::chrono::milliseconds(1000);
    retry.longestWait = std::chrono::milliseconds(30000);
    retry.budget = std::chrono::milliseconds(120000);
    EngineTiming timing = testtiming::engine();
    timing.sync = SyncTiming{std::chrono::milliseconds(kTimeoutMs), std::chrono::milliseconds(100), retry};
    timing.writes.transferTimeout = std::chrono::milliseconds(kTimeoutMs);
    timing.writes.retry = retry;
    timing.batchImport.transferTimeout = std::chrono::milliseconds(kTimeoutMs);
    timing.batchImport.retry = retry;
    timing.photos.transferTimeout = std::chrono::milliseconds(kTimeoutMs);
    timing.photos.retry = retry;
    WNetServer::makeInstanceForTesting(NetTiming{std::chrono::milliseconds(kTimeoutMs), NetTiming().getTimeout});

    m_server = m_env->startEngine(timing);
    QVERIFY(m_server);

    const bool longRun = qEnvironmentVariableIsSet("ROSTELLA_CHAOS_MINUTES");
    m_seed = quint32(envInt("ROSTELLA_CHAOS_SEED", longRun ? int(QRandomGenerator::global()->bounded(1, 1 << 30)) : 1729));
    m_random.seed(m_seed);
    m_perMille = envInt("ROSTELLA_CHAOS_FAULTS", 80);
    const int googleContacts = envInt("ROSTELLA_CHAOS_CONTACTS", longRun ? 3000 : 1200);

    m_accounts = {{"chaos.soak@gmail.test", 1, 0}, {"chaos.soak@outlook.test", 7, 0}};
    for (Account& a : m_accounts)
        a.id = addSignedInAccount(*m_fake, a.email, a.cloudType);
    QCOMPARE(m_fake->addGoogleContacts(m_accounts[0].email, FakeCloudSeed::generate(googleContacts, m_seed)).size(),
             googleContacts);
    QCOMPARE(m_fake->addGraphContacts(m_accounts[1].email, FakeCloudSeed::generate(googleContacts / 2, m_seed + 1))
                 .size(),
             googleContacts / 2);

    connect(m_server, &WCloudServer::onAddACountComplated, this, [this](int, int errCode, const QString& message) {
        if (errCode != 0) {
            ++m_passFailures[QString("%1: %2").arg(m_fullPassRunning ? "full" : "incremental", message.left(80))];
            bool throttled = false;
            for (const char* text : kThrottlingTexts)
                throttled = throttled || message.contains(QLatin1String(text));
            if (m_fullPassRunning && throttled)
                violation("a full pass failed because the service throttled it: " + message.left(120));
        }
        finished(Done::Pass);
    });
    // A full pass refused for its token, or an incremental one whose sync
    // token was refused, ends with this instead.
    connect(m_server, &WCloudServer::onAuthorizedError, this, [this](int, int action, const QString&) {
        if (action == 1)
            finished(Done::Pass);
    });
    connect(m_server, &WCloudServer::onCreateContactComplated, this, [this] { finished(Done::Create); });
    connect(m_server, &WCloudServer::onUpdateContactComplated, this, [this] { finished(Done::Update); });
    connect(m_server, &WCloudServer::onDeletedContactComplated, this, [this] { finished(Done::Delete); });
    connect(m_server, &WCloudServer::onManageFavoritesComplated, this, [this] { finished(Done::Favourite); });
    connect(m_server, &WCloudServer::onManageLabelComplated, this, [this] { finished(Done::Label); });
    connect(m_server, &WCloudServer::onMergerContactComplated, this, [this] { finished(Done::Merge); });
    connect(m_server, &WCloudServer::onMergerAllContactComplated, this, [this] { finished(Done::MergeAll); });
    connect(m_server, &WCloudServer::onImportCompleted, this, [this] { finished(Done::Import); });
    connect(m_server, &WCloudServer::onRestoryCompleted, this, [this](int, int failed) {
        // A failed restore may still have made its copies: the service's
        // answer was lost. Restoring those rows again would be the user's
        // own second copy, not the engine's.
        if (failed > 0)
            m_restoreUncertain.unite(m_restoreRunning);
        m_restoreRunning.clear();
        finished(Done::Restore);
    });

    // Trash moves made on the engine's main connection (the write workers);
    // a sync pass trashes through a connection of its own.
    QVERIFY(sqlExec("CREATE TABLE IF NOT EXISTS soak_trash_events (contact_id INTEGER, cloud_id TEXT)"));
    QVERIFY(sqlExec("CREATE TEMP TRIGGER soak_trash AFTER UPDATE OF is_deleted ON main.Contact "
                    "WHEN NEW.is_deleted = 1 AND OLD.is_deleted = 0 BEGIN "
                    "INSERT INTO soak_trash_events (contact_id, cloud_id) VALUES (NEW.id, NEW.cloud_id); END"));

    qInfo("seed %u (ROSTELLA_CHAOS_SEED repeats it), %d Google and %d Microsoft contacts, faults on %d of 1000 "
          "requests",
          m_seed, googleContacts, googleContacts / 2, m_perMille);
    for (const Account& a : m_accounts)
        QVERIFY2(cleanPass(a), qPrintable(m_violations.join('\n')));
}

void TestChaosSoak::cleanupTestCase()
{
    if (m_fake)
        m_fake->clearFailures();
    QTRY_COMPARE_WITH_TIMEOUT(ContactSyncWorker::liveWorkersForTesting(), 0, 60000);
    m_server = nullptr;
    m_env.reset();
    m_fake.reset();
    ServiceConfig::reloadForTesting();
    WNetServer::makeInstanceForTesting(NetTiming());
    qInstallMessageHandler(s_previousHandler);
}

void TestChaosSoak::finished(Done d)
{
    ++m_done[int(d)];
    if (m_done[int(d)] > m_started[int(d)])
        violation(QString("a %1 completion came that no started operation waited for").arg(kDoneNames[int(d)]));
    emit completed();
}

int TestChaosSoak::inFlight() const
{
    int n = 0;
    for (int i = 0; i < int(Done::Count); ++i)
        n += qMax(0, m_started[i] - m_done[i]);
    return n;
}

void TestChaosSoak::violation(const QString& text)
{
    m_roundViolations << QString("round %1: %2").arg(m_round).arg(text);
}

// ---------------------------------------------------------------------------
// operations

bool TestChaosSoak::issueOne()
{
    int total = 0;
    for (int w : kOpWeights)
        total += w;
    for (int attempt = 0; attempt < 12; ++attempt) {
        int pick = int(m_random.bounded(total));
        int op = 0;
        while (pick >= kOpWeights[op])
            pick -= kOpWeights[op++];
        Account& account = m_accounts[int(m_random.bounded(m_accounts.size()))];
        if (tryOp(Op(op), account))
            return true;
    }
    return false;
}

// False when the operation cannot be tried now; true when it was asked for
// (started or refused by the engine).
bool TestChaosSoak::tryOp(Op op, Account& account)
{
    switch (op) {
    case Op::FullSync:
        return inFlight(Done::Pass) == 0 && fullSync(account);
    case Op::IncrementalSync:
        return inFlight(Done::Pass) == 0 && incrementalSync(account);
    case Op::Create:
        return create(account);
    case Op::Edit:
        return edit(account);
    case Op::Delete:
        return remove(account);
    case Op::Favourite:
        return favourite(account);
    case Op::Label:
        return label(account);
    case Op::Merge:
    case Op::MergeAll:
        return inFlight(Done::Merge) == 0 && inFlight(Done::MergeAll) == 0 && merge(account, op == Op::MergeAll);
    case Op::Import:
        return inFlight(Done::Import) == 0 && inFlight(Done::Restore) == 0 && import(account);
    case Op::Restore:
        return inFlight(Done::Import) == 0 && inFlight(Done::Restore) == 0 && restore(account);
    case Op::Photo:
        return photo(account);
    case Op::Count:
        break;
    }
    return false;
}

bool TestChaosSoak::fullSync(Account& a)
{
    m_fullPassRunning = true;
    // Ends with a pass completion, or with a refused token reported at once.
    expect(Done::Pass, Op::FullSync, [&] {
        m_server->get_all_contacts(QString::fromUtf8(QJsonDocument(QJsonObject{{"account", a.email}}).toJson()));
        return true;
    });
    return true;
}

bool TestChaosSoak::incrementalSync(Account& a)
{
    m_fullPassRunning = false;
    expect(Done::Pass, Op::IncrementalSync, [&] { return m_server->get_modified_contacts(a.email, true); });
    return true;
}

bool TestChaosSoak::create(Account& a)
{
    const QString marker = newMarker();
    const int n = m_markerCount;
    const QJsonObject contact{
        {"first_name", QString("Chaos%1").arg(n)},
        {"last_name", "Created"},
        {"notes", QString("made by round %1").arg(m_round)},
        {"emails", QJsonArray{QJsonObject{{"value", marker}, {"type", "home"}}}},
        {"phone_numbers", QJsonArray{QJsonObject{{"number", QString("+1 555 %1").arg(100000 + n)}, {"type", "mobile"}}}}};
    if (expect(Done::Create, Op::Create,
               [&] { return m_server->add_contact(a.id, QString::fromUtf8(QJsonDocument(contact).toJson())); }))
        m_markers.insert(marker, {a.id, "create"});
    return true;
}

bool TestChaosSoak::edit(Account& a)
{
    const QList<int> ids = liveContacts(a, 1);
    if (ids.isEmpty())
        return false;
    ++m_editCount;
    QJsonObject change{{"notes", QString("edited %1 in round %2").arg(m_editCount).arg(m_round)}};
    if (m_random.bounded(2) == 0)
        change.insert("nickname", QString("nick%1").arg(m_editCount));
    expect(Done::Update, Op::Edit, [&] {
        return m_server->update_contact(ids.first(), QString::fromUtf8(QJsonDocument(change).toJson()));
    });
    return true;
}

bool TestChaosSoak::remove(Account& a)
{
    const QList<int> ids = liveContacts(a, 1 + int(m_random.bounded(3)), m_mergeReserved);
    if (ids.isEmpty())
        return false;
    QStringList text;
    for (int id : ids) {
        text << QString::number(id);
        m_deleteReserved.insert(id);
    }
    expect(Done::Delete, Op::Delete, [&] { return m_server->del_contact(a.id, text.join(',')); });
    return true;
}

bool TestChaosSoak::favourite(Account& a)
{
    const QList<int> ids = liveContacts(a, 1 + int(m_random.bounded(3)));
    if (ids.isEmpty())
        return false;
    QStringList text;
    for (int id : ids)
        text << QString::number(id);
    const QString action = m_random.bounded(3) == 0 ? "remove" : "add";
    expect(Done::Favourite, Op::Favourite,
           [&] { return m_server->manage_favorites(a.id, action, text.join(','), QString()); });
    return true;
}

bool TestChaosSoak::label(Account& a)
{
    QList<QPair<QString, QString>> labels; // id, name
    {
        QSqlQuery q(QSqlDatabase::database());
        q.prepare("SELECT api_group_id, name FROM Groups WHERE account_id = ? AND name LIKE 'Chaos %' ORDER BY id");
        q.addBindValue(a.id);
        if (q.exec())
            while (q.next())
                labels.append({q.value(0).toString(), q.value(1).toString()});
    }
    enum { Create, Rename, Delete, AddMembers, RemoveMembers };
    QList<int> choices;
    if (labels.size() < 3)
        choices << Create;
    if (!labels.isEmpty())
        choices << Rename << Delete << AddMembers << AddMembers << RemoveMembers;
    const int what = choices.at(int(m_random.bounded(choices.size())));
    if (what == Create) {
        const QString name = QString("Chaos %1").arg(++m_labelCount);
        expect(Done::Label, Op::Label, [&] { return m_server->manage_groups(a.email, "create", name, QString()); });
        return true;
    }
    const auto chosen = labels.at(int(m_random.bounded(labels.size())));
    if (what == Rename) {
        const QString name = QString("Chaos %1 renamed").arg(++m_labelCount);
        expect(Done::Label, Op::Label, [&] { return m_server->manage_groups(a.email, "update", name, chosen.first); });
    } else if (what == Delete) {
        expect(Done::Label, Op::Label,
               [&] { return m_server->manage_groups(a.email, "delete", chosen.second, chosen.first); });
    } else {
        QStringList text;
        for (int id : liveContacts(a, 1 + int(m_random.bounded(3))))
            text << QString::number(id);
        if (text.isEmpty())
            return false;
        // Memberships complete as favourites do.
        expect(Done::Favourite, Op::Label, [&] {
            return m_server->manage_favorites(a.id, what == AddMembers ? "add" : "remove", text.join(','), chosen.first);
        });
    }
    return true;
}

bool TestChaosSoak::merge(Account& a, bool all)
{
    m_server->query_duplicate_summary(a.id);
    QList<QList<int>> groups;
    for (int type : {2, 1}) {
        for (const QVariant& row : m_server->query_duplicate_details(a.id, type)) {
            QList<int> group;
            bool usable = true;
            for (const QString& piece : row.toMap().value("duplicate_ids").toString().split(',', Qt::SkipEmptyParts)) {
                const int id = piece.toInt();
                usable = usable && !m_deleteReserved.contains(id) && !m_mergeReserved.contains(id);
                group << id;
            }
            if (usable && group.size() > 1)
                groups << group;
        }
        if (!groups.isEmpty())
            break;
    }
    if (groups.isEmpty())
        return false;
    QList<QList<int>> chosen;
    const int wanted = all ? 1 + int(m_random.bounded(6)) : 1;
    while (!groups.isEmpty() && chosen.size() < wanted) {
        const QList<int> group = groups.takeAt(int(m_random.bounded(groups.size())));
        bool overlaps = false;
        for (const QList<int>& other : chosen)
            for (int id : group)
                overlaps = overlaps || other.contains(id);
        if (!overlaps)
            chosen << group;
    }
    QJsonArray list;
    for (const QList<int>& group : chosen) {
        QStringList ids;
        for (int id : group) {
            ids << QString::number(id);
            m_mergeReserved.insert(id);
        }
        for (const QString& v : valuesOf(group)) {
            m_mergeValues[a.id].insert(v);
            if (v.startsWith("e:chaos-"))
                m_mergedMarkers.insert(v.mid(2));
        }
        list.append(ids.join(','));
    }
    expect(all ? Done::MergeAll : Done::Merge, all ? Op::MergeAll : Op::Merge, [&] {
        return all ? m_server->merge_all_duplicate_contacts(a.id, QString::fromUtf8(QJsonDocument(list).toJson()))
                   : m_server->merge_duplicate_contacts(a.id, list.first().toString());
    });
    return true;
}

bool TestChaosSoak::import(Account& a)
{
    // Now and then more than one Google call's worth.
    const int rows = m_random.bounded(8) == 0 ? 205 : 1 + int(m_random.bounded(15));
    QByteArray csv = "First Name,Last Name,E-mail Address,Mobile Phone\r\n";
    QStringList markers;
    for (int i = 0; i < rows; ++i) {
        const QString marker = newMarker();
        markers << marker;
        csv += QString("Imported%1,Chaos,%2,+1 555 %3\r\n").arg(m_markerCount).arg(marker).arg(200000 + m_markerCount).toUtf8();
    }
    const QString path = m_env->root() + QString("/import-%1.csv").arg(++m_importCount);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size())
        return false;
    file.close();
    if (expect(Done::Import, Op::Import, [&] { return m_server->import_contacts(a.id, path) > 0; }))
        for (const QString& marker : markers)
            m_markers.insert(marker, {a.id, "import"});
    return true;
}

bool TestChaosSoak::restore(Account& a)
{
    QList<int> ids;
    {
        // Contacts the run made first: they carry a marker to count copies by.
        QSqlQuery q(QSqlDatabase::database());
        q.prepare("SELECT c.id FROM Contact c WHERE c.account_id = ? AND c.is_deleted = 1 "
                  "ORDER BY EXISTS (SELECT 1 FROM Emails e WHERE e.contact_id = c.id AND e.email LIKE 'chaos-%') "
                  "DESC, c.id DESC");
        q.addBindValue(a.id);
        if (q.exec())
            while (q.next() && ids.size() < 20)
                if (!m_restoreUncertain.contains(q.value(0).toInt()))
                    ids << q.value(0).toInt();
    }
    if (ids.isEmpty())
        return false;
    QList<int> chosen;
    const int wanted = 1 + int(m_random.bounded(3));
    while (!ids.isEmpty() && chosen.size() < wanted)
        chosen << ids.takeAt(int(m_random.bounded(qMin(ids.size(), 6))));
    QStringList text;
    for (int id : chosen)
        text << QString::number(id);
    QHash<int, QString> signatures;
    for (int id : chosen)
        signatures.insert(id, signatureOf(id));
    m_restoreRunning = QSet<int>(chosen.cbegin(), chosen.cend());
    if (expect(Done::Restore, Op::Restore, [&] { return m_server->restore_deleted_contact(a.id, text.join(',')); })) {
        for (int id : chosen) {
            m_restoreSources.insert(id, signatures.value(id));
            QSqlQuery q(QSqlDatabase::database());
            q.prepare("SELECT email FROM Emails WHERE contact_id = ? AND email LIKE 'chaos-%'");
            q.addBindValue(id);
            if (q.exec())
                while (q.next())
                    m_markers.insert(q.value(0).toString().toLower(), {a.id, "restore"});
        }
    }
    return true;
}

bool TestChaosSoak::photo(Account& a)
{
    int contact = 0;
    {
        QSqlQuery q(QSqlDatabase::database());
        q.prepare("SELECT id FROM Contact WHERE account_id = ? AND is_deleted = 0 AND (? = 7 OR avatar_path <> '') "
                  "ORDER BY id LIMIT 1 OFFSET ?");
        q.addBindValue(a.id);
        q.addBindValue(a.cloudType);
        q.addBindValue(int(m_random.bounded(300)));
        if (q.exec() && q.next())
            contact = q.value(0).toInt();
    }
    if (contact == 0)
        return false;
    // Waits for its answer in a local event loop; other completions arrive meanwhile.
    const QString file = m_server->download_contact_photo(a.id, contact);
    if (!file.isEmpty())
        ++m_photoFiles;
    ++m_opsStarted[int(Op::Photo)];
    return true;
}

// ---------------------------------------------------------------------------
// local state

QList<int> TestChaosSoak::liveContacts(const Account& a, int limit, const QSet<int>& excluded)
{
    QList<int> out;
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("SELECT id FROM Contact WHERE account_id = ? AND is_deleted = 0 AND cloud_id IS NOT NULL "
              "ORDER BY id LIMIT ? OFFSET ?");
    q.addBindValue(a.id);
    q.addBindValue(limit * 4);
    q.addBindValue(int(m_random.bounded(500)));
    if (q.exec()) {
        while (q.next() && out.size() < limit) {
            const int id = q.value(0).toInt();
            if (!excluded.contains(id) && m_random.bounded(2) == 0)
                out << id;
        }
    }
    return out;
}

// The e-mail addresses and phone numbers of the contacts, as "e:" and "p:" values.
QStringList TestChaosSoak::valuesOf(const QList<int>& ids)
{
    QStringList out;
    for (int id : ids) {
        QSqlQuery q(QSqlDatabase::database());
        q.prepare("SELECT 'e', lower(email) FROM Emails WHERE contact_id = ? "
                  "UNION ALL SELECT 'p', phone_number FROM PhoneNumbers WHERE contact_id = ?");
        q.addBindValue(id);
        q.addBindValue(id);
        if (q.exec()) {
            while (q.next()) {
                const QString value = q.value(0).toString() == "e" ? q.value(1).toString() : digits(q.value(1).toString());
                if (!value.isEmpty())
                    out << q.value(0).toString() + ':' + value;
            }
        }
    }
    return out;
}

// Names, e-mails and phones of a local contact: how a restored copy is recognised.
QString TestChaosSoak::signatureOf(int contactId)
{
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("SELECT coalesce(first_name, ''), coalesce(last_name, '') FROM Contact WHERE id = ?");
    q.addBindValue(contactId);
    if (!q.exec() || !q.next())
        return QString();
    QStringList values = valuesOf({contactId});
    values.sort();
    return q.value(0).toString() + '|' + q.value(1).toString() + '|' + values.join(',');
}

QMap<int, QString> TestChaosSoak::allSignatures(const Account& a)
{
    QMap<int, QString> out;
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("SELECT id FROM Contact WHERE account_id = ?");
    q.addBindValue(a.id);
    QList<int> ids;
    if (q.exec())
        while (q.next())
            ids << q.value(0).toInt();
    for (int id : ids)
        out.insert(id, signatureOf(id));
    return out;
}

// ---------------------------------------------------------------------------
// rounds

void TestChaosSoak::roundsUnderFaults()
{
    const bool longRun = qEnvironmentVariableIsSet("ROSTELLA_CHAOS_MINUTES");
    const qint64 limitMs = qint64(envInt("ROSTELLA_CHAOS_MINUTES", 0)) * 60000;
    const int rounds = envInt("ROSTELLA_CHAOS_ROUNDS", longRun ? 1000000 : 3);
    QElapsedTimer clock;
    clock.start();
    int faultsBefore = 0;
    int done = 0;
    for (m_round = 1; m_round <= rounds; ++m_round) {
        if (longRun && clock.elapsed() >= limitMs)
            break;
        ++done;
        QElapsedTimer roundClock;
        roundClock.start();
        runRound(m_round);
        const int faults = m_fake->injectedFaults().size();
        int ops = 0;
        for (int i = 0; i < int(Op::Count); ++i)
            ops += m_opsStarted[i] + m_opsRefused[i];
        qInfo("round %d: %lld ms, %d operations so far, %d faults injected, %d violations", m_round,
              roundClock.elapsed(), ops, faults - faultsBefore, int(m_roundViolations.size()));
        faultsBefore = faults;
        m_violations << m_roundViolations;
        // A broken round is reported with its seed; later rounds would only repeat it.
        if (!m_roundViolations.isEmpty())
            break;
    }

    // The figures of the run.
    QMap<QString, int> faultsByKind;
    for (const FakeCloud::InjectedFault& f : m_fake->injectedFaults())
        ++faultsByKind[FakeCloud::faultName(f.fault) + " (" + FakeCloud::serviceName(f.service) + ")"];
    QStringList opLines, faultLines, doneLines;
    int started = 0, refused = 0;
    for (int i = 0; i < int(Op::Count); ++i) {
        opLines << QString("%1 %2/%3").arg(kOpNames[i]).arg(m_opsStarted[i]).arg(m_opsRefused[i]);
        started += m_opsStarted[i];
        refused += m_opsRefused[i];
    }
    for (int i = 0; i < int(Done::Count); ++i)
        doneLines << QString("%1 %2").arg(kDoneNames[i]).arg(m_done[i]);
    for (auto it = faultsByKind.cbegin(); it != faultsByKind.cend(); ++it)
        faultLines << QString("%1 %2").arg(it.key()).arg(it.value());
    qInfo("seed %u: %d rounds in %lld s; operations %d started, %d refused at once (started/refused: %s); "
          "%d photo files fetched",
          m_seed, done, clock.elapsed() / 1000, started, refused, qPrintable(opLines.join(", ")), m_photoFiles);
    qInfo("completions: %s", qPrintable(doneLines.join(", ")));
    qInfo("faults injected: %d (%s), %d requests over the quota", int(m_fake->injectedFaults().size()),
          qPrintable(faultLines.join(", ")), m_fake->quotaRefusals());
    QStringList failureLines;
    for (auto it = m_passFailures.cbegin(); it != m_passFailures.cend(); ++it)
        failureLines << QString("%1 x%2").arg(it.key()).arg(it.value());
    qInfo("failed passes: %s", failureLines.isEmpty() ? "none" : qPrintable(failureLines.join("; ")));
    qInfo("invariant violations: %d", int(m_violations.size()));
    QVERIFY2(m_violations.isEmpty(), qPrintable(QString("seed %1\n").arg(m_seed) + m_violations.join('\n')));
}

void TestChaosSoak::runRound(int round)
{
    m_roundViolations.clear();
    m_deleteReserved.clear();
    m_mergeReserved.clear();
    m_mergeValues.clear();
    m_restoreSources.clear();
    m_rowsAtStart.clear();
    QVERIFY(sqlExec("DELETE FROM soak_trash_events"));
    for (const Account& a : m_accounts) {
        QSqlQuery q(QSqlDatabase::database());
        q.prepare("SELECT id FROM Contact WHERE account_id = ?");
        q.addBindValue(a.id);
        if (q.exec())
            while (q.next())
                m_rowsAtStart[a.id].insert(q.value(0).toInt());
    }

    FakeCloud::FaultPlan plan;
    plan.seed = m_seed * 1000003u + quint32(round);
    plan.perMille = m_perMille;
    plan.kinds = kAllFaults;
    plan.lateMs = kLateMs;
    plan.retryAfterSeconds = kRetryAfterSeconds;
    plan.quotaRequests = kQuotaRequests;
    plan.quotaWindowMs = kQuotaWindowMs;
    m_fake->setFaultPlan(plan);

    const int ops = envInt("ROSTELLA_CHAOS_OPS", 40);
    int issued = 0;
    while (issued < ops || inFlight() > 0) {
        if (issued < ops && inFlight() < kMaxInFlight) {
            issueOne();
            ++issued;
            continue;
        }
        QSignalSpy spy(this, &TestChaosSoak::completed);
        if (inFlight() == 0)
            continue;
        if (!spy.wait(kStallMs)) {
            QStringList waiting;
            for (int i = 0; i < int(Done::Count); ++i)
                if (m_started[i] > m_done[i])
                    waiting << QString("%1 x%2").arg(kDoneNames[i]).arg(m_started[i] - m_done[i]);
            violation(QString("no completion for %1 s; still waiting for: %2").arg(kStallMs / 1000).arg(waiting.join(", ")));
            // What never completed is not counted again.
            m_done = m_started;
            break;
        }
    }

    m_fake->stopFaultPlan();
    if (!settle("after the operations"))
        return;
    checkCompletions();
    for (const Account& a : m_accounts)
        checkTrash(a);
    for (const Account& a : m_accounts) {
        if (!cleanPass(a))
            continue;
        checkEqual(a);
        checkRunContacts(a);
    }
    checkIntegrity();
    checkSecrets();
}

bool TestChaosSoak::settle(const QString& when)
{
    // Late answers finish (applying their change), passes and photo runs end.
    // Every operation has completed, so every client of a late answer has
    // given up on it: the answers go out now rather than at the end of their wait.
    m_fake->releaseLateAnswers();
    for (int i = 0; i < 1200; ++i) {
        if (m_fake->requestsInFlight() == 0 && ContactSyncWorker::liveWorkersForTesting() == 0)
            return true;
        QTest::qWait(50);
    }
    violation(QString("%1: requests or sync passes still running after 60 s").arg(when));
    return false;
}

bool TestChaosSoak::cleanPass(const Account& a)
{
    QSignalSpy done(m_server, &WCloudServer::onAddACountComplated);
    QSignalSpy refused(m_server, &WCloudServer::onAuthorizedError);
    started(Done::Pass);
    m_fullPassRunning = true;
    m_server->get_all_contacts(QString::fromUtf8(QJsonDocument(QJsonObject{{"account", a.email}}).toJson()));
    if (!refused.isEmpty()) {
        violation(QString("the clean full pass of %1 was refused: error %2, action %3")
                      .arg(a.email)
                      .arg(refused.first().at(0).toInt())
                      .arg(refused.first().at(1).toInt()));
        return false;
    }
    if (done.isEmpty() && !done.wait(kStallMs)) {
        violation(QString("the clean full pass of %1 never ended").arg(a.email));
        return false;
    }
    const int err = done.first().at(1).toInt();
    if (err != 0) {
        violation(QString("the clean full pass of %1 failed: %2 %3").arg(a.email).arg(err).arg(done.first().at(2).toString()));
        return false;
    }
    // The group pass that follows a Google pass.
    return settle("after the clean pass of " + a.email);
}

// ---------------------------------------------------------------------------
// invariants

void TestChaosSoak::checkCompletions()
{
    for (int i = 0; i < int(Done::Count); ++i) {
        if (m_started[i] != m_done[i])
            violation(QString("%1: %2 started, %3 completions").arg(kDoneNames[i]).arg(m_started[i]).arg(m_done[i]));
    }
    m_done = m_started;
}

void TestChaosSoak::checkTrash(const Account& a)
{
    QSet<QString> cloudLive;
    for (const QJsonObject& c : m_fake->liveContacts(a.email))
        cloudLive.insert(cloudIdOf(a.cloudType, c));
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("SELECT DISTINCT t.contact_id, t.cloud_id FROM soak_trash_events t JOIN Contact c ON c.id = t.contact_id "
              "WHERE c.account_id = ?");
    q.addBindValue(a.id);
    QVERIFY(q.exec());
    QStringList wrong;
    while (q.next()) {
        if (cloudLive.contains(q.value(1).toString()))
            wrong << QString("%1 (%2)").arg(q.value(0).toInt()).arg(q.value(1).toString());
    }
    if (!wrong.isEmpty())
        violation(QString("%1: %2 contacts went to the trash while the service still holds them: %3")
                      .arg(a.email)
                      .arg(wrong.size())
                      .arg(wrong.mid(0, 5).join(", ")));
}

void TestChaosSoak::checkEqual(const Account& a)
{
    QHash<QString, Shape> cloud;
    for (const QJsonObject& c : m_fake->liveContacts(a.email))
        cloud.insert(cloudIdOf(a.cloudType, c), a.cloudType == 1 ? shapeOfGooglePerson(c) : shapeOfGraphContact(c));

    QHash<QString, Shape> local;
    QHash<int, QString> cloudIdById;
    {
        QSqlQuery q(QSqlDatabase::database());
        q.prepare("SELECT id, cloud_id, coalesce(first_name, ''), coalesce(last_name, ''), coalesce(notes, ''), "
                  "is_favorites FROM Contact WHERE account_id = ? AND is_deleted = 0");
        q.addBindValue(a.id);
        QVERIFY(q.exec());
        while (q.next()) {
            Shape s;
            s.first = q.value(2).toString();
            s.last = q.value(3).toString();
            s.notes = q.value(4).toString();
            s.starred = q.value(5).toInt() == 1;
            cloudIdById.insert(q.value(0).toInt(), q.value(1).toString());
            local.insert(q.value(1).toString(), s);
        }
    }
    QHash<QString, QStringList> emails, phones, labels;
    {
        QSqlQuery q(QSqlDatabase::database());
        q.prepare("SELECT e.contact_id, lower(e.email) FROM Emails e JOIN Contact c ON c.id = e.contact_id "
                  "WHERE c.account_id = ? AND c.is_deleted = 0");
        q.addBindValue(a.id);
        QVERIFY(q.exec());
        while (q.next())
            emails[cloudIdById.value(q.value(0).toInt())] << q.value(1).toString();
        q.prepare("SELECT p.contact_id, p.phone_number FROM PhoneNumbers p JOIN Contact c ON c.id = p.contact_id "
                  "WHERE c.account_id = ? AND c.is_deleted = 0");
        q.addBindValue(a.id);
        QVERIFY(q.exec());
        while (q.next())
            phones[cloudIdById.value(q.value(0).toInt())] << digits(q.value(1).toString());
        // Google labels by resource name, Microsoft ones by the category's name.
        q.prepare(a.cloudType == 1 ? "SELECT l.contact_id, l.label_name FROM Labels l JOIN Contact c ON c.id = l.contact_id "
                                     "WHERE c.account_id = ? AND c.is_deleted = 0"
                                   : "SELECT l.contact_id, g.name FROM Labels l JOIN Contact c ON c.id = l.contact_id "
                                     "JOIN Groups g ON g.api_group_id = l.label_name "
                                     "WHERE c.account_id = ? AND c.is_deleted = 0");
        q.addBindValue(a.id);
        QVERIFY(q.exec());
        while (q.next())
            labels[cloudIdById.value(q.value(0).toInt())] << q.value(1).toString();
    }
    for (auto it = local.begin(); it != local.end(); ++it) {
        it->emails = joined(emails.value(it.key()));
        it->phones = joined(phones.value(it.key()));
        it->labels = joined(labels.value(it.key()));
    }

    QStringList onlyLocal, onlyCloud, differ;
    for (auto it = local.cbegin(); it != local.cend(); ++it) {
        if (!cloud.contains(it.key()))
            onlyLocal << it.key();
        else if (!(cloud.value(it.key()) == it.value()))
            differ << QString("%1: local %2, service %3").arg(it.key(), it->text(), cloud.value(it.key()).text());
    }
    for (auto it = cloud.cbegin(); it != cloud.cend(); ++it)
        if (!local.contains(it.key()))
            onlyCloud << it.key();
    if (!onlyLocal.isEmpty() || !onlyCloud.isEmpty() || !differ.isEmpty())
        violation(QString("%1 after a clean pass: %2 live only locally (%3), %4 only in the service (%5), %6 differ (%7)")
                      .arg(a.email)
                      .arg(onlyLocal.size())
                      .arg(onlyLocal.mid(0, 3).join(", "))
                      .arg(onlyCloud.size())
                      .arg(onlyCloud.mid(0, 3).join(", "))
                      .arg(differ.size())
                      .arg(differ.mid(0, 3).join("; ")));
}

void TestChaosSoak::checkRunContacts(const Account& a)
{
    // Copies in the service of each contact the run made.
    QHash<QString, int> copies;
    QSet<QString> cloudValues;
    for (const QJsonObject& c : m_fake->liveContacts(a.email)) {
        const Shape s = a.cloudType == 1 ? shapeOfGooglePerson(c) : shapeOfGraphContact(c);
        for (const QString& e : s.emails.split('|', Qt::SkipEmptyParts)) {
            cloudValues.insert("e:" + e);
            if (m_markers.contains(e))
                ++copies[e];
        }
        for (const QString& p : s.phones.split('|', Qt::SkipEmptyParts))
            cloudValues.insert("p:" + p);
    }
    // A merge whose deletions failed leaves the kept contact and the others,
    // each with the marker: not a copy made by a retry.
    QStringList twice;
    for (auto it = copies.cbegin(); it != copies.cend(); ++it)
        if (it.value() > 1 && !m_mergedMarkers.contains(it.key()))
            twice << QString("%1 x%2 (%3)").arg(it.key()).arg(it.value()).arg(m_markers.value(it.key()).origin);
    if (!twice.isEmpty())
        violation(QString("%1: the service holds contacts twice: %2").arg(a.email, twice.mid(0, 5).join(", ")));

    // No local row vanished, except old copies of restored contacts whose
    // new copy is there: a row with at least the same e-mails and phones
    // (more, and maybe other names, when a merge of the same round kept the
    // copy), or the same names when there are none.
    const QMap<int, QString> now = allSignatures(a);
    const QSet<QString> present = QSet<QString>(now.cbegin(), now.cend());
    QHash<QString, QList<int>> rowsByValue;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        for (const QString& v : it.value().mid(it.value().lastIndexOf('|') + 1).split(',', Qt::SkipEmptyParts))
            rowsByValue[v] << it.key();
    auto copyPresent = [&](const QString& source) {
        const QStringList wanted = source.mid(source.lastIndexOf('|') + 1).split(',', Qt::SkipEmptyParts);
        if (wanted.isEmpty())
            return present.contains(source);
        QSet<int> rows(rowsByValue.value(wanted.first()).cbegin(), rowsByValue.value(wanted.first()).cend());
        for (const QString& v : wanted)
            rows.intersect(QSet<int>(rowsByValue.value(v).cbegin(), rowsByValue.value(v).cend()));
        return !rows.isEmpty();
    };
    QStringList vanished;
    for (int id : m_rowsAtStart.value(a.id)) {
        if (now.contains(id))
            continue;
        if (m_restoreSources.contains(id) && copyPresent(m_restoreSources.value(id)))
            continue;
        vanished << QString::number(id);
    }
    if (!vanished.isEmpty())
        violation(QString("%1: %2 local contacts vanished: %3").arg(a.email).arg(vanished.size()).arg(vanished.mid(0, 5).join(", ")));

    QStringList lost;
    for (const QString& v : m_mergeValues.value(a.id))
        if (!cloudValues.contains(v))
            lost << v;
    if (!lost.isEmpty())
        violation(QString("%1: values of merged groups gone from the service: %2").arg(a.email, lost.mid(0, 5).join(", ")));
}

void TestChaosSoak::checkIntegrity()
{
    const QString integrity = sqlScalar("PRAGMA integrity_check").toString();
    if (integrity != QLatin1String("ok"))
        violation("integrity check: " + integrity);
    for (const char* table : {"Emails", "PhoneNumbers", "Addresses", "Labels"}) {
        const int orphans =
            sqlScalar(QString("SELECT COUNT(*) FROM %1 WHERE contact_id NOT IN (SELECT id FROM Contact)").arg(table)).toInt();
        if (orphans > 0)
            violation(QString("%1 rows of %2 belong to no contact").arg(orphans).arg(table));
    }
}

void TestChaosSoak::checkSecrets()
{
    static const QRegularExpression secret(QString::fromLatin1(kSecretPattern));
    const QString log = m_env->logText();
    int inLog = 0;
    QString example;
    for (QRegularExpressionMatchIterator it = secret.globalMatch(log); it.hasNext(); it.next())
        ++inLog;
    if (inLog > 0) {
        const int at = log.indexOf(secret);
        const int lineStart = log.lastIndexOf('\n', at) + 1;
        example = log.mid(lineStart, log.indexOf('\n', at) - lineStart).replace(secret, "<secret>").left(200);
        violation(QString("%1 secrets in the log, e.g. %2").arg(inLog).arg(example));
    }
    QMutexLocker lock(&s_mutex);
    if (s_secretMessages > 0)
        violation(QString("%1 messages with a secret, e.g. %2").arg(s_secretMessages).arg(s_secretExample));
    s_secretMessages = 0;
    s_secretExample.clear();
}

QTEST_GUILESS_MAIN(TestChaosSoak)
#include "tst_chaos_soak.moc"
