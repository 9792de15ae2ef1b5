#include "FakeCloudImpl.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace fakecloud;

// Resources of a static library are registered by hand, outside any namespace.
static void initApiResources()
{
    Q_INIT_RESOURCE(fakecloud_apis);
}

namespace {

QList<QPair<QString, QString>> parseForm(const QByteArray& text)
{
    QList<QPair<QString, QString>> out;
    if (text.isEmpty())
        return out;
    for (QByteArray part : text.split('&')) {
        if (part.isEmpty())
            continue;
        part.replace('+', ' ');
        const int eq = part.indexOf('=');
        const QByteArray k = eq < 0 ? part : part.left(eq);
        const QByteArray v = eq < 0 ? QByteArray() : part.mid(eq + 1);
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(k)),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(v))});
    }
    return out;
}

QString formValue(const QList<QPair<QString, QString>>& form, const QString& key)
{
    for (const auto& p : form)
        if (p.first == key)
            return p.second;
    return {};
}

QString randomHex(int bytes)
{
    QByteArray b(bytes, 0);
    for (int i = 0; i < bytes; ++i)
        b[i] = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(b.toHex());
}

struct StateParts {
    bool ok = false;
    QString product, email, action;
    int cloudType = 0;
    quint16 port = 0;
};

// "product-cloud-email-port-action"; the e-mail may itself hold "-".
StateParts parseState(const QString& state)
{
    StateParts s;
    const QStringList parts = state.split('-');
    if (parts.size() < 5)
        return s;
    s.product = parts.first();
    s.cloudType = parts.at(1).toInt();
    s.action = parts.last();
    bool portOk = false;
    const int port = parts.at(parts.size() - 2).toInt(&portOk);
    s.email = parts.mid(2, parts.size() - 4).join('-');
    s.port = portOk && port > 0 && port < 65536 ? quint16(port) : 0;
    s.ok = !s.email.isEmpty();
    return s;
}

QByteArray html(const QString& title, const QString& text)
{
    return QString("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                   "<body><h1>%1</h1><p>%2</p></body></html>")
        .arg(title.toHtmlEscaped(), text.toHtmlEscaped())
        .toUtf8();
}

Answer htmlAnswer(int status, const QString& title, const QString& text)
{
    Answer a;
    a.status = status;
    a.contentType = "text/html; charset=utf-8";
    a.body = html(title, text);
    return a;
}

} // namespace

// ---------------------------------------------------------------------------
// LoggedRequest

QString FakeCloud::LoggedRequest::queryValue(const QString& key) const
{
    for (const auto& p : query)
        if (p.first == key)
            return p.second;
    return {};
}

bool FakeCloud::LoggedRequest::hasQuery(const QString& key) const
{
    for (const auto& p : query)
        if (p.first == key)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// plumbing

// Workers made as requests need them, up to a limit, and kept for the next
// ones: most fakes serve a handful of requests on one or two services, and
// making every worker of six servers up front cost more than the requests.
class GrowingThreadPool : public httplib::TaskQueue
{
public:
    explicit GrowingThreadPool(size_t limit) : m_limit(limit) {}

    void enqueue(std::function<void()> fn) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(fn));
            if (m_idle < m_jobs.size() && m_threads.size() < m_limit)
                m_threads.emplace_back([this] { work(); });
        }
        m_cond.notify_one();
    }

    void shutdown() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shutdown = true;
        }
        m_cond.notify_all();
        // No new worker starts once shut down, so the list no longer changes.
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    void work()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_cond.wait(lock, [this] { return !m_jobs.empty() || m_shutdown; });
            --m_idle;
            if (m_jobs.empty())
                return;
            std::function<void()> fn = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    const size_t m_limit;
    std::vector<std::thread> m_threads;
    std::deque<std::function<void()>> m_jobs;
    size_t m_idle = 0;
    bool m_shutdown = false;
    std::mutex m_mutex;
    std::condition_variable m_cond;
};


QString FakeCloud::Impl::base(Service s) const
{
    return QString("%1://127.0.0.1:%2/").arg(options.tlsCertificate.isEmpty() ? "http" : "https").arg(servers[s].port);
}

void FakeCloud::Impl::start()
{
    initApiResources();
    const QString dir = QStringLiteral(":/fakecloud");
    if (!google.load(dir + "/people.v1.json", &loadError) || !graph.load(dir + "/graph-contact.d.ts", &loadError)) {
        qWarning("FakeCloud: %s", qPrintable(loadError));
        return;
    }
    for (int i = 0; i < ServiceCount; ++i) {
        Slot& slot = servers[i];
        if (options.tlsCertificate.isEmpty())
            slot.server = std::make_unique<httplib::Server>();
        else
            slot.server = std::make_unique<httplib::SSLServer>(QFile::encodeName(options.tlsCertificate).constData(),
                                                               QFile::encodeName(options.tlsKey).constData());
        httplib::Server& s = *slot.server;
        // Enough workers that a few hanging requests do not starve the rest.
        s.new_task_queue = [] { return new GrowingThreadPool(12); };
        // A kept-alive connection left idle by a client holds stop() for the
        // whole keep-alive time-out, hence one request per connection unless asked.
        s.set_keep_alive_max_count(size_t(std::max(1, options.requestsPerConnection)));
        s.set_keep_alive_timeout(1);
        // Small answers go out at once instead of waiting for the delayed ACK.
        s.set_tcp_nodelay(true);
        s.set_payload_max_length(64u * 1024u * 1024u);
        const auto service = Service(i);
        auto handler = [this, service](const httplib::Request& req, httplib::Response& res) { serve(service, req, res); };
        s.Get(".*", handler);
        s.Post(".*", handler);
        s.Put(".*", handler);
        s.Patch(".*", handler);
        s.Delete(".*", handler);
        s.Options(".*", handler);
        if (options.basePort != 0) {
            slot.port = s.bind_to_port("127.0.0.1", options.basePort + i) ? options.basePort + i : -1;
        } else {
            slot.port = s.bind_to_any_port("127.0.0.1");
        }
        if (slot.port <= 0) {
            qWarning("FakeCloud: cannot listen for %s", qPrintable(FakeCloud::serviceName(service)));
            stop();
            return;
        }
        slot.thread = std::thread([&s] { s.listen_after_bind(); });
    }
    running = true;
}

void FakeCloud::Impl::waitLate(int milliseconds)
{
    std::unique_lock<std::mutex> hl(hangMutex);
    hangCv.wait_for(hl, std::chrono::milliseconds(milliseconds), [&] { return stopping.load() || lateReleased; });
}

void FakeCloud::Impl::stop()
{
    stopping = true;
    {
        std::lock_guard<std::mutex> hl(hangMutex);
    }
    hangCv.notify_all();
    for (Slot& slot : servers) {
        // A server stopped before its thread has started listening would listen forever.
        for (int i = 0; i < 5000 && slot.thread.joinable() && !slot.server->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (slot.server)
            slot.server->stop();
    }
    // Joined after all are told to stop, so their waits for the requests
    // still being answered overlap.
    for (Slot& slot : servers) {
        if (slot.thread.joinable())
            slot.thread.join();
        slot.server.reset();
    }
    QList<std::shared_future<bool>> pending;
    {
        std::lock_guard<std::mutex> rl(relayMutex);
        pending = relays;
    }
    for (auto& f : pending)
        f.wait();
    running = false;
}

namespace {

// Fixed hashes, so a seed draws the same faults in every process (qHash is
// seeded per process).
quint64 fnv1a(const QByteArray& bytes)
{
    quint64 h = 1469598103934665603ull;
    for (const char c : bytes) {
        h ^= quint8(c);
        h *= 1099511628211ull;
    }
    return h;
}

quint64 mix(quint64 x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

bool isStatusFault(FakeCloud::Fault f)
{
    return f == FakeCloud::Fault::Status429 || f == FakeCloud::Fault::Status500 || f == FakeCloud::Fault::Status503;
}

int faultStatus(FakeCloud::Fault f)
{
    return f == FakeCloud::Fault::Status429 ? 429 : f == FakeCloud::Fault::Status500 ? 500 : 503;
}

// A listing that goes on from a sync token (Google) or from a delta or next
// link (Graph).
bool carriesSyncState(const Call& call)
{
    if (call.method != "GET")
        return false;
    if (call.service == FakeCloud::People)
        return !call.q("syncToken").isEmpty();
    if (call.service == FakeCloud::Graph)
        return call.path.endsWith("/contacts/delta") && (call.has("$deltatoken") || call.has("$skiptoken"));
    return false;
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleepUnlessStopping(int milliseconds, const std::atomic<bool>& stopping)
{
    for (int waited = 0; waited < milliseconds && !stopping; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

FakeCloud::Fault FakeCloud::Impl::drawFault(const Call& call)
{
    using F = FakeCloud::Fault;
    if (!planOn || plan.perMille <= 0)
        return F::None;
    const QList<Service> services = plan.services.isEmpty()
                                        ? QList<Service>{People, GooglePhotos, Graph, GoogleOAuth, MicrosoftLogin}
                                        : plan.services;
    if (!services.contains(call.service))
        return F::None;
    QList<F> kinds = plan.kinds.isEmpty() ? QList<F>{F::Status429, F::Status500, F::Status503, F::LateBeforeApply,
                                                     F::LateAfterApply, F::TruncatedBody, F::NotJsonBody,
                                                     F::ConnectionClosed, F::TokenRevoked, F::SyncStateExpired}
                                          : plan.kinds;
    kinds.removeAll(F::None);
    // Only the contact services take an access token that could be revoked.
    if (call.service != People && call.service != Graph)
        kinds.removeAll(F::TokenRevoked);
    // Only a listing that goes on from a sync state can find it expired.
    if (!carriesSyncState(call))
        kinds.removeAll(F::SyncStateExpired);
    if (kinds.isEmpty())
        return F::None;

    QStringList query;
    for (const auto& q : call.query)
        query << q.first + '=' + q.second;
    query.sort();
    const QString key = FakeCloud::serviceName(call.service) + ' ' + call.method + ' ' + call.path + '?' + query.join('&');
    const quint64 occurrence = planSeen[key]++;
    const quint64 h = mix(quint64(plan.seed) ^ mix(fnv1a(key.toUtf8()) ^ mix(occurrence)));
    if (int(h % 1000) >= plan.perMille)
        return F::None;
    return kinds.at(int((h >> 32) % quint64(kinds.size())));
}

Answer FakeCloud::Impl::statusAnswer(Service service, int status) const
{
    switch (service) {
    case People: return googleStatusError(status);
    case Graph: return graphStatusError(status);
    case GoogleOAuth:
    case MicrosoftLogin: {
        const bool microsoft = service == MicrosoftLogin;
        if (status == 429)
            return oauthError(429, "temporarily_unavailable", "Too many requests; try again later.", microsoft);
        return oauthError(status, status >= 500 ? "server_error" : "invalid_request",
                          "The server could not handle the request.", microsoft);
    }
    case Maker: return makerError(status, "Service error");
    default: return htmlAnswer(status, "Error", "The server could not handle the request.");
    }
}

bool FakeCloud::Impl::chargeQuota(Account& a, Service service, const QString& request, Answer* refusal)
{
    // The rest of the window the refusal names, in milliseconds, and the limit.
    qint64 left = 0;
    int limit = a.quotaRequests;
    if (a.quotaRefusalsPerRequest > 0) {
        limit = qMax(1, limit);
        int& refused = a.quotaRefused[request];
        if (refused >= a.quotaRefusalsPerRequest) {
            a.quotaRefused.remove(request);
            return true;
        }
        ++refused;
    } else {
        int windowMs = a.quotaWindowMs;
        if (limit <= 0 && planOn && plan.quotaRequests > 0) {
            limit = plan.quotaRequests;
            windowMs = plan.quotaWindowMs;
        }
        if (limit <= 0)
            return true;
        windowMs = qMax(1, windowMs);
        const qint64 now = steadyMs();
        if (a.quotaWindowStart < 0 || now - a.quotaWindowStart >= windowMs) {
            a.quotaWindowStart = now;
            a.quotaUsed = 0;
        }
        if (a.quotaUsed < limit) {
            ++a.quotaUsed;
            return true;
        }
        left = a.quotaWindowStart + windowMs - now;
    }
    ++quotaRefusals;
    if (service == Graph) {
        *refusal = graphError(429, "ApplicationThrottled", "Application is over its MailboxConcurrency limit.");
        // The rest of the window, in whole seconds.
        refusal->addHeader("Retry-After", QByteArray::number(qMax<qint64>(1, (left + 999) / 1000)));
    } else {
        // The real quota answer names the metric and limit and no wait.
        const QJsonObject info{
            {"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
            {"reason", "RATE_LIMIT_EXCEEDED"},
            {"domain", "googleapis.com"},
            {"metadata", QJsonObject{{"quota_limit", "CriticalReadsPerMinutePerProjectPerUser"},
                                     {"service", "people.googleapis.com"},
                                     {"quota_metric", "people.googleapis.com/critical_read_requests"},
                                     {"consumer", "projects/424242424242"},
                                     {"quota_limit_value", QString::number(limit)}}}};
        *refusal = json(429, QJsonObject{{"error", QJsonObject{
            {"code", 429},
            {"message", "Quota exceeded for quota metric 'Critical read requests (Contact and Profile Reads)' and limit "
                        "'Critical read requests (Contact and Profile Reads) per minute per user' of service "
                        "'people.googleapis.com' for consumer 'project_number:424242424242'."},
            {"status", "RESOURCE_EXHAUSTED"},
            {"details", QJsonArray{info}}}}});
    }
    return false;
}

void FakeCloud::Impl::addRetryAfter(Answer& a, Service service, const QDateTime& now,
                                    const RetryAfterSetting* planned) const
{
    if (a.status != 429 && a.status != 503)
        return;
    for (const auto& h : a.headers)
        if (h.first.compare("Retry-After", Qt::CaseInsensitive) == 0)
            return;
    const RetryAfterSetting& set =
        planned ? *planned : (a.status == 429 ? retryAfter429[service] : retryAfter503[service]);
    if (set.form == FakeCloud::RetryAfter::Seconds)
        a.addHeader("Retry-After", QByteArray::number(set.seconds));
    else if (set.form == FakeCloud::RetryAfter::HttpDate)
        a.addHeader("Retry-After", httpDate(now.addSecs(set.seconds)));
}

void FakeCloud::Impl::serve(Service service, const httplib::Request& req, httplib::Response& res)
{
    struct Counted {
        std::atomic<int>& n;
        explicit Counted(std::atomic<int>& c) : n(c) { ++n; }
        ~Counted() { --n; }
    } counted(inFlight);

    Call call;
    call.service = service;
    call.method = QString::fromStdString(req.method);
    call.path = QString::fromStdString(req.path);
    const int q = int(req.target.find('?'));
    if (q >= 0)
        call.query = parseForm(QByteArray::fromStdString(req.target.substr(size_t(q) + 1)));
    for (const auto& h : req.headers)
        call.headers.insert(QString::fromStdString(h.first).toLower(), QString::fromStdString(h.second));
    call.body = QByteArray::fromStdString(req.body);

    ServiceSwitches sw;
    quint64 serial = 0;
    FakeCloud::Fault planned = FakeCloud::Fault::None;
    int lateMs = 0;
    RetryAfterSetting plannedRetry;
    bool hasPlannedRetry = false;
    bool overQuota = false;
    Answer quotaAnswer;
    {
        std::lock_guard<std::mutex> lock(m);
        sw = switches[service];
        if (switches[service].failCount > 0)
            --switches[service].failCount;
        if (switches[service].faultCount > 0)
            --switches[service].faultCount;
        LoggedRequest entry;
        entry.service = service;
        entry.method = call.method;
        entry.path = call.path;
        entry.query = call.query;
        entry.headers = call.headers;
        entry.body = call.body;
        serial = ++requestSerial;
        entry.headers.insert(QStringLiteral("x-fakecloud-serial"), QString::number(serial));
        log.append(entry);

        if (sw.failCount == 0 && sw.faultCount == 0 && !sw.hang)
            planned = drawFault(call);
        if (planned != FakeCloud::Fault::None) {
            injected.append({serial, service, call.method, call.path, planned});
            lateMs = plan.lateMs;
        }
        if (planned == FakeCloud::Fault::TokenRevoked) {
            if (Account* a = byAccessToken.value(call.bearer(), nullptr)) {
                for (const QString& t : a->accessTokens)
                    byAccessToken.remove(t);
                a->accessTokens.clear();
            }
        }
        if (planned == FakeCloud::Fault::SyncStateExpired) {
            if (Account* a = byAccessToken.value(call.bearer(), nullptr))
                ++a->syncEpoch;
        }
        if (planned != FakeCloud::Fault::None && isStatusFault(planned) && plan.retryAfterSeconds > 0) {
            // Seconds or a date, drawn with the fault.
            plannedRetry.form = (serial ^ quint64(plan.seed)) % 2 ? FakeCloud::RetryAfter::HttpDate
                                                                  : FakeCloud::RetryAfter::Seconds;
            plannedRetry.seconds = plan.retryAfterSeconds;
            hasPlannedRetry = true;
        }
        // The quota counts what reaches the service; a $batch counts its requests one by one.
        if (sw.failCount == 0 && !isStatusFault(planned) && (service == People || service == Graph)
            && !call.path.endsWith("/$batch")) {
            Account* a = byAccessToken.value(call.bearer(), nullptr);
            if (a && a->cloudType == (service == People ? kGoogleCloud : kMicrosoftCloud))
                overQuota = !chargeQuota(*a, service, call.method + ' ' + QString::fromStdString(req.target) + '\n' + QString::fromUtf8(call.body),
                                         &quotaAnswer);
        }
    }

    sleepUnlessStopping(sw.delayMs, stopping);
    if (sw.hang) {
        std::unique_lock<std::mutex> hl(hangMutex);
        hangCv.wait(hl, [&] {
            std::lock_guard<std::mutex> lock(m);
            return stopping.load() || !switches[service].hang;
        });
    }
    if (planned == FakeCloud::Fault::LateBeforeApply)
        waitLate(lateMs);

    Answer a;
    if (stopping) {
        a = htmlAnswer(503, "Service Unavailable", "The fake is stopping.");
    } else if (sw.failCount > 0) {
        a = statusAnswer(service, sw.failStatus);
    } else if (isStatusFault(planned)) {
        a = statusAnswer(service, faultStatus(planned));
    } else if (overQuota) {
        a = quotaAnswer;
    } else {
        a = dispatch(call);
    }
    // Every answer is dated, as the real services' are; a wait named as a
    // date counts from it.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    a.addHeader("Date", httpDate(now));
    {
        std::lock_guard<std::mutex> lock(m);
        addRetryAfter(a, service, now, hasPlannedRetry ? &plannedRetry : nullptr);
    }
    if (planned == FakeCloud::Fault::LateAfterApply)
        waitLate(lateMs);

    FakeCloud::BodyFault fault = FakeCloud::BodyFault::None;
    if (sw.faultCount > 0)
        fault = sw.fault;
    else if (planned == FakeCloud::Fault::TruncatedBody)
        fault = FakeCloud::BodyFault::Truncated;
    else if (planned == FakeCloud::Fault::NotJsonBody)
        fault = FakeCloud::BodyFault::NotJson;
    else if (planned == FakeCloud::Fault::ConnectionClosed)
        fault = FakeCloud::BodyFault::ConnectionCut;
    res.status = a.status;
    for (const auto& h : a.headers)
        res.set_header(h.first.toStdString(), h.second.toStdString());
    switch (fault) {
    case FakeCloud::BodyFault::None:
        res.set_content(a.body.toStdString(), a.contentType.toStdString());
        break;
    case FakeCloud::BodyFault::Truncated:
        res.set_content(a.body.left(a.body.size() / 2).toStdString(), a.contentType.toStdString());
        break;
    case FakeCloud::BodyFault::NotJson:
        res.status = 200;
        res.set_content(html("Service Unavailable", "Please try again later.").toStdString(), "text/html; charset=utf-8");
        break;
    case FakeCloud::BodyFault::ConnectionCut: {
        auto body = std::make_shared<std::string>(a.body.toStdString());
        if (body->size() < 2)
            *body = "{\"connection\":\"cut\"}";
        res.set_content_provider(body->size(), a.contentType.toStdString(),
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0)
                                         sink.write(body->data(), body->size() / 2);
                                     return false;   // drops the connection
                                 });
        break;
    }
    }

    std::lock_guard<std::mutex> lock(m);
    for (int i = log.size() - 1; i >= 0; --i) {
        if (log[i].headers.value(QStringLiteral("x-fakecloud-serial")) == QString::number(serial)) {
            log[i].headers.remove(QStringLiteral("x-fakecloud-serial"));
            log[i].status = res.status;
            break;
        }
    }
}

Answer FakeCloud::Impl::dispatch(const Call& call)
{
    switch (call.service) {
    case GoogleOAuth: return oauth(call, false);
    case MicrosoftLogin: return oauth(call, true);
    case People: return people(call);
    case GooglePhotos: return photos(call);
    case Graph: return graphTop(call);
    case Maker: return maker(call);
    default: return htmlAnswer(404, "Not Found", "");
    }
}

// ---------------------------------------------------------------------------
// accounts and tokens

Account* FakeCloud::Impl::accountByEmail(const QString& email) const
{
    const auto it = accounts.find(email.toLower());
    return it == accounts.end() ? nullptr : it->second.get();
}

Account& FakeCloud::Impl::ensureAccount(const QString& email, int cloudType, const QString& displayName)
{
    if (Account* a = accountByEmail(email))
        return *a;
    auto acc = std::make_unique<Account>();
    Account& a = *acc;
    a.email = email;
    a.cloudType = cloudType == kMicrosoftCloud ? kMicrosoftCloud : kGoogleCloud;
    a.key = QString::fromLatin1(QCryptographicHash::hash(email.toLower().toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    const QString local = email.section('@', 0, 0);
    a.displayName = displayName.isEmpty() ? local : displayName;
    a.givenName = a.displayName.section(' ', 0, 0);
    a.familyName = a.displayName.section(' ', 1);
    a.rotateRefresh = a.cloudType == kMicrosoftCloud;
    a.refreshToken = newRefreshToken(a);
    newAccessToken(a);
    byKey.insert(a.key, &a);
    accounts.emplace(email.toLower(), std::move(acc));
    if (a.cloudType == kGoogleCloud)
        ensureSystemGroups(a);
    return a;
}

QString FakeCloud::Impl::newAccessToken(Account& a)
{
    const QString t = (a.cloudType == kGoogleCloud ? "ya29.fake-" : "EwBfake-") + randomHex(24);
    a.accessTokens.append(t);
    byAccessToken.insert(t, &a);
    return t;
}

QString FakeCloud::Impl::newRefreshToken(Account& a)
{
    return (a.cloudType == kGoogleCloud ? "1//fake-" : "M.C5fake-") + randomHex(24);
}

void FakeCloud::Impl::rotateRefreshToken(Account& a)
{
    // A refused grant stays refused: only a new sign-in brings tokens back.
    if (!a.refreshToken.isEmpty() && !a.refreshRevoked)
        a.earlierRefreshTokens.append(a.refreshToken);
    a.refreshToken = newRefreshToken(a);
}

Answer FakeCloud::Impl::oauth(const Call& call, bool microsoft)
{
    const QString tokenPath = microsoft ? "/consumers/oauth2/v2.0/token" : "/token";
    const QString authPath = microsoft ? "/consumers/oauth2/v2.0/authorize" : "/o/oauth2/auth";
    const QString clientId = microsoft ? options.microsoftClientId : options.googleClientId;
    const QString clientSecret = microsoft ? options.microsoftClientSecret : options.googleClientSecret;

    if (microsoft && call.path.endsWith("/oauth2/v2.0/token") && call.path != tokenPath) {
        return oauthError(400, "invalid_request",
                          "AADSTS50059: The application is registered for personal Microsoft accounts only; use the consumers tenant.", true);
    }
    if (call.path == authPath && call.method == "GET") {
        const QString redirect = formValue(call.query, "redirect_uri");
        const QString state = formValue(call.query, "state");
        const QString expectedRedirect = base(Maker) + "API/receive_cloud_auth_notice";
        if (formValue(call.query, "client_id") != clientId)
            return htmlAnswer(400, "Error 401: invalid_client", "The OAuth client was not found.");
        if (redirect != expectedRedirect)
            return htmlAnswer(400, "Error 400: redirect_uri_mismatch", "The redirect address does not match the registration.");
        if (formValue(call.query, "response_type") != "code" || formValue(call.query, "scope").isEmpty())
            return htmlAnswer(400, "Error 400: invalid_request", "response_type must be code and a scope is required.");
        const StateParts sp = parseState(state);
        QUrl target(redirect);
        QString query;
        std::lock_guard<std::mutex> lock(m);
        if (consentDenied || !sp.ok) {
            query = "error=access_denied";
        } else {
            const QString code = (microsoft ? "M.C5_code." : "4/0fake-") + randomHex(16);
            codes.insert(code, PendingCode{microsoft ? 7 : 1, sp.email, state});
            query = "code=" + QString::fromLatin1(QUrl::toPercentEncoding(code));
            if (!microsoft)
                query += "&scope=" + QString::fromLatin1(QUrl::toPercentEncoding(formValue(call.query, "scope")));
        }
        query += "&state=" + QString::fromLatin1(QUrl::toPercentEncoding(state));
        Answer a;
        a.status = 302;
        a.contentType = "text/html; charset=utf-8";
        a.addHeader("Location", (redirect + "?" + query).toUtf8());
        a.body = html("Moved", "Continue to the relay page.");
        return a;
    }
    if (call.path != tokenPath)
        return microsoft ? htmlAnswer(404, "Not Found", "") : googleNotFoundPage(call.method, call.path);
    if (call.method != "POST")
        return oauthError(405, "invalid_request", "Method not allowed.", microsoft);
    if (!call.header("content-type").startsWith("application/x-www-form-urlencoded"))
        return oauthError(400, "invalid_request",
                          microsoft ? "AADSTS900144: The request body must contain the following parameter: 'grant_type'."
                                    : "Invalid Content-Type; expected application/x-www-form-urlencoded.", microsoft);
    const auto form = parseForm(call.body);
    const QString grant = formValue(form, "grant_type");
    if (grant.isEmpty())
        return oauthError(400, "invalid_request",
                          microsoft ? "AADSTS900144: The request body must contain the following parameter: 'grant_type'."
                                    : "Missing required parameter: grant_type", microsoft);
    if (formValue(form, "client_id") != clientId || formValue(form, "client_secret") != clientSecret)
        return oauthError(401, "invalid_client",
                          microsoft ? "AADSTS7000215: Invalid client secret provided. Ensure the secret being sent in the request is the client secret value, not the client secret ID."
                                    : "The OAuth client was not found.", microsoft);

    std::lock_guard<std::mutex> lock(m);
    Account* acc = nullptr;
    if (grant == "refresh_token") {
        const QString rt = formValue(form, "refresh_token");
        if (rt.isEmpty())
            return oauthError(400, "invalid_request",
                              microsoft ? "AADSTS900144: The request body must contain the following parameter: 'refresh_token'."
                                        : "Missing required parameter: refresh_token", microsoft);
        for (auto& it : accounts)
            if ((it.second->refreshToken == rt || it.second->earlierRefreshTokens.contains(rt))
                && it.second->cloudType == (microsoft ? kMicrosoftCloud : kGoogleCloud))
                acc = it.second.get();
        if (!acc || acc->refreshRevoked)
            return oauthError(400, "invalid_grant",
                              microsoft ? "AADSTS70000: The provided value for the 'refresh_token' is not valid."
                                        : "Token has been expired or revoked.", microsoft);
    } else if (grant == "authorization_code") {
        const QString code = formValue(form, "code");
        if (!codes.contains(code))
            return oauthError(400, "invalid_grant", microsoft ? "AADSTS70000: The provided authorization code is not valid." : "Malformed auth code.", microsoft);
        const PendingCode pc = codes.take(code);
        acc = &ensureAccount(pc.email, pc.cloudType, {});
        rotateRefreshToken(*acc);
        acc->refreshRevoked = false;
    } else {
        return oauthError(400, "unsupported_grant_type",
                          microsoft ? "AADSTS70003: The app requested an unsupported grant type." : "Invalid grant_type: " + grant, microsoft);
    }
    QJsonObject o{{"access_token", newAccessToken(*acc)}, {"token_type", "Bearer"}};
    if (microsoft) {
        o.insert("expires_in", 3600);
        o.insert("ext_expires_in", 3600);
        o.insert("scope", "Contacts.ReadWrite openid User.ReadWrite MailboxSettings.ReadWrite People.Read");
    } else {
        o.insert("expires_in", 3599);
        o.insert("scope", "https://www.googleapis.com/auth/contacts openid");
    }
    if (acc->rotateRefresh || grant == "authorization_code") {
        if (grant == "refresh_token")
            rotateRefreshToken(*acc);
        o.insert("refresh_token", acc->refreshToken);
    }
    Answer a = json(200, o);
    a.addHeader("Cache-Control", "no-store");
    return a;
}

// ---------------------------------------------------------------------------
// the maker's web service

QJsonObject FakeCloud::Impl::signInResult(Account& a, const QString& state, bool authorize)
{
    const StateParts sp = parseState(state);
    if (authorize) {
        rotateRefreshToken(a);
        a.refreshRevoked = false;
    }
    return QJsonObject{
        {"authorize", authorize ? "1" : "0"},
        {"action_code", sp.action},
        {"account", a.email},
        {"access_token", authorize ? newAccessToken(a) : QString()},
        {"refresh_token", authorize ? a.refreshToken : QString()},
        {"expiration", a.cloudType == kGoogleCloud ? "3599" : "3600"},
        {"created_at", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss")},
        {"picture", ""},
        {"name", a.displayName},
        {"family_name", a.familyName},
        {"given_name", a.givenName},
        {"cloud_id", QString::number(a.cloudType)},
    };
}

bool FakeCloud::Impl::deliver(quint16 port, const QByteArray& message)
{
    if (port == 0 || !QCoreApplication::instance())
        return false;
    QString origin = base(Maker);
    origin.chop(1);
    QWebSocket socket(origin);
    QEventLoop loop;
    bool sent = false;
    QObject::connect(&socket, &QWebSocket::connected, &loop, [&] {
        socket.sendTextMessage(QString::fromUtf8(message));
        socket.flush();
        sent = true;
        socket.close();
    });
    QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    socket.open(QUrl(QString("ws://127.0.0.1:%1").arg(port)));
    if (socket.state() != QAbstractSocket::UnconnectedState)
        loop.exec();
    return sent;
}

Answer FakeCloud::Impl::maker(const Call& call)
{
    QString path = call.path;
    while (path.startsWith("//"))
        path.remove(0, 1);
    if (path.endsWith('/'))
        path.chop(1);
    if (call.method != "GET")
        return makerError(405, "Method Not Allowed");

    if (path == "/API/receive_cloud_auth_notice") {
        const QString state = call.q("state");
        const StateParts sp = parseState(state);
        if (!sp.ok)
            return htmlAnswer(400, "Sign-in failed", "The sign-in state is missing or malformed.");
        QJsonObject result;
        {
            std::lock_guard<std::mutex> lock(m);
            const bool granted = call.has("code") && !call.has("error");
            if (granted) {
                const PendingCode pc = codes.take(call.q("code"));
                if (pc.email.isEmpty())
                    return htmlAnswer(400, "Sign-in failed", "The authorisation code is not valid.");
                result = signInResult(ensureAccount(pc.email, pc.cloudType, {}), state, true);
                signInResults.insert(state, result);
            } else {
                Account tmp;
                tmp.email = sp.email;
                tmp.cloudType = sp.cloudType;
                result = signInResult(tmp, state, false);
            }
        }
        const bool delivered = deliver(sp.port, QJsonDocument(result).toJson(QJsonDocument::Compact));
        return htmlAnswer(200, delivered ? "Sign-in complete" : "Sign-in finished",
                          delivered ? "You can close this page and return to the program."
                                    : "The program could not be reached on this computer.");
    }
    if (path == "/API/get_cloud_access_token") {
        const QString userId = call.q("user_id");
        if (userId.isEmpty())
            return json(200, QJsonObject{{"code", 400}, {"msg", "user_id is required"}});
        std::lock_guard<std::mutex> lock(m);
        if (!signInResults.contains(userId))
            return json(200, QJsonObject{{"code", 404}, {"msg", "No sign-in result for this user id"}});
        QJsonObject o = signInResults.value(userId);
        o.remove("authorize");
        o.remove("action_code");
        o.insert("code", 200);
        o.insert("msg", "success");
        return json(200, o);
    }
    if (path == "/API/update_information" || path == "/API/install_success") {
        if (call.q("product_id").isEmpty() || call.q("version").isEmpty() || call.q("device_id").isEmpty())
            return json(200, QJsonObject{{"code", 200}, {"msg", "product_id, version and device_id are required"}});
        if (path == "/API/install_success")
            return json(200, QJsonObject{{"code", 200}, {"msg", "success"}});
        std::lock_guard<std::mutex> lock(m);
        QJsonObject o{{"code", updateCode}};
        if (updateCode == 400) {
            o.insert("version", updateVersion);
            o.insert("download_url", updateUrl);
        } else if (updateCode == 200) {
            o.insert("msg", "no update information for this product");
        } else if (updateCode == 403) {
            o.insert("msg", "Requests are too frequent");
        }
        return json(200, o);
    }
    return makerError(404, "Not Found");
}

// ---------------------------------------------------------------------------
// FakeCloud

FakeCloud::FakeCloud() : FakeCloud(Options()) {}

FakeCloud::FakeCloud(const Options& options) : d(std::make_unique<Impl>())
{
    d->options = options;
    // The real Graph and Microsoft sign-in always name a wait when they throttle.
    d->retryAfter429[Graph] = {RetryAfter::Seconds, 1};
    d->retryAfter429[MicrosoftLogin] = {RetryAfter::Seconds, 1};
    d->start();
}

FakeCloud::~FakeCloud()
{
    d->stop();
}

bool FakeCloud::isRunning() const { return d->running; }
quint16 FakeCloud::port(Service service) const { return quint16(d->servers[service].port); }
QString FakeCloud::baseUrl(Service service) const { return d->base(service); }
QString FakeCloud::googleAuthUrl() const { return d->base(GoogleOAuth) + "o/oauth2/auth"; }
QString FakeCloud::googleTokenUrl() const { return d->base(GoogleOAuth) + "token"; }
QString FakeCloud::peopleApiBase() const { return d->base(People) + "v1/"; }
QString FakeCloud::microsoftAuthUrl() const { return d->base(MicrosoftLogin) + "consumers/oauth2/v2.0/authorize"; }
QString FakeCloud::microsoftTokenUrl() const { return d->base(MicrosoftLogin) + "consumers/oauth2/v2.0/token"; }
QString FakeCloud::graphBase() const { return d->base(Graph) + "v1.0/"; }
QString FakeCloud::makerBase() const { return d->base(Maker); }
const FakeCloud::Options& FakeCloud::options() const { return d->options; }

QString FakeCloud::serviceName(Service service)
{
    switch (service) {
    case GoogleOAuth: return "google-oauth";
    case People: return "people";
    case GooglePhotos: return "google-photos";
    case MicrosoftLogin: return "microsoft-login";
    case Graph: return "graph";
    case Maker: return "maker";
    default: return "unknown";
    }
}

QString FakeCloud::iniFragment() const
{
    QString s;
    s += "[Services]\n";
    s += "maker_base=" + makerBase() + "\n";
    s += "update_service_base=" + makerBase() + "\n";
    s += "google_auth_url=" + googleAuthUrl() + "\n";
    s += "google_token_url=" + googleTokenUrl() + "\n";
    s += "google_people_api_base=" + peopleApiBase() + "\n";
    s += "google_client_id=" + d->options.googleClientId + "\n";
    s += "google_client_secret=" + d->options.googleClientSecret + "\n";
    s += "microsoft_auth_url=" + microsoftAuthUrl() + "\n";
    s += "microsoft_token_url=" + microsoftTokenUrl() + "\n";
    s += "microsoft_graph_base=" + graphBase() + "\n";
    s += "microsoft_client_id=" + d->options.microsoftClientId + "\n";
    s += "microsoft_client_secret=" + d->options.microsoftClientSecret + "\n";
    return s;
}

FakeCloud::AccountTokens FakeCloud::addAccount(const QString& email, int cloudType, const QString& displayName)
{
    std::lock_guard<std::mutex> lock(d->m);
    fakecloud::Account& a = d->ensureAccount(email, cloudType, displayName);
    return {a.accessTokens.isEmpty() ? QString() : a.accessTokens.last(), a.refreshToken};
}

bool FakeCloud::hasAccount(const QString& email) const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->accountByEmail(email) != nullptr;
}

FakeCloud::AccountTokens FakeCloud::tokens(const QString& email) const
{
    std::lock_guard<std::mutex> lock(d->m);
    const fakecloud::Account* a = d->accountByEmail(email);
    if (!a)
        return {};
    return {a->accessTokens.isEmpty() ? QString() : a->accessTokens.last(), a->refreshToken};
}

void FakeCloud::expireAccessTokens(const QString& email)
{
    std::lock_guard<std::mutex> lock(d->m);
    if (fakecloud::Account* a = d->accountByEmail(email)) {
        for (const QString& t : a->accessTokens)
            d->byAccessToken.remove(t);
        a->accessTokens.clear();
    }
}

void FakeCloud::revokeRefreshToken(const QString& email)
{
    std::lock_guard<std::mutex> lock(d->m);
    if (fakecloud::Account* a = d->accountByEmail(email)) {
        a->refreshRevoked = true;
        a->earlierRefreshTokens.clear();
    }
}

void FakeCloud::setRotateRefreshTokens(const QString& email, bool rotate)
{
    std::lock_guard<std::mutex> lock(d->m);
    if (fakecloud::Account* a = d->accountByEmail(email))
        a->rotateRefresh = rotate;
}

void FakeCloud::setUpdateAnswer(int code, const QString& version, const QString& downloadUrl)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->updateCode = code;
    d->updateVersion = version;
    d->updateUrl = downloadUrl;
}

QJsonObject FakeCloud::storedSignInResult(const QString& state) const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->signInResults.value(state);
}

std::shared_future<bool> FakeCloud::relaySignIn(const QString& state, bool authorize)
{
    const StateParts sp = parseState(state);
    QJsonObject result;
    {
        std::lock_guard<std::mutex> lock(d->m);
        if (sp.ok && authorize) {
            result = d->signInResult(d->ensureAccount(sp.email, sp.cloudType, {}), state, true);
            d->signInResults.insert(state, result);
        } else {
            fakecloud::Account tmp;
            tmp.email = sp.email;
            tmp.cloudType = sp.cloudType;
            result = d->signInResult(tmp, state, false);
        }
    }
    const QByteArray message = QJsonDocument(result).toJson(QJsonDocument::Compact);
    Impl* impl = d.get();
    const quint16 port = sp.port;
    std::shared_future<bool> f = std::async(std::launch::async, [impl, port, message] {
        return impl->deliver(port, message);
    }).share();
    std::lock_guard<std::mutex> rl(d->relayMutex);
    d->relays.append(f);
    return f;
}

void FakeCloud::setConsentDenied(bool denied)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->consentDenied = denied;
}

void FakeCloud::failNext(Service service, int count, int status)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->switches[service].failCount = count;
    d->switches[service].failStatus = status;
}

void FakeCloud::faultNext(Service service, int count, BodyFault fault)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->switches[service].faultCount = count;
    d->switches[service].fault = fault;
}

void FakeCloud::setHang(Service service, bool hang)
{
    {
        std::lock_guard<std::mutex> lock(d->m);
        d->switches[service].hang = hang;
    }
    std::lock_guard<std::mutex> hl(d->hangMutex);
    d->hangCv.notify_all();
}

void FakeCloud::setDelay(Service service, int milliseconds)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->switches[service].delayMs = milliseconds;
}

void FakeCloud::expireSyncTokens(const QString& email)
{
    std::lock_guard<std::mutex> lock(d->m);
    if (fakecloud::Account* a = d->accountByEmail(email))
        ++a->syncEpoch;
}

void FakeCloud::setGraphExpiry(GraphExpiry expiry)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->graphExpiry = expiry;
}

void FakeCloud::setRetryAfter(Service service, int status, RetryAfter form, int seconds)
{
    std::lock_guard<std::mutex> lock(d->m);
    fakecloud::RetryAfterSetting& set = status == 503 ? d->retryAfter503[service] : d->retryAfter429[service];
    set.form = form;
    set.seconds = qMax(0, seconds);
}

void FakeCloud::setQuotaRefusalsPerRequest(const QString& email, int refusals)
{
    std::lock_guard<std::mutex> lock(d->m);
    if (fakecloud::Account* a = d->accountByEmail(email)) {
        a->quotaRefusalsPerRequest = qMax(0, refusals);
        a->quotaRefused.clear();
    }
}

void FakeCloud::setRequestQuota(const QString& email, int requests, int windowMs)
{
    std::lock_guard<std::mutex> lock(d->m);
    if (fakecloud::Account* a = d->accountByEmail(email)) {
        a->quotaRequests = qMax(0, requests);
        a->quotaWindowMs = qMax(1, windowMs);
        a->quotaWindowStart = -1;
        a->quotaUsed = 0;
    }
}

int FakeCloud::quotaRefusals() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->quotaRefusals;
}

void FakeCloud::repeatPageToken(int count)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->repeatPages = count;
}

void FakeCloud::clearFailures()
{
    {
        std::lock_guard<std::mutex> lock(d->m);
        for (auto& s : d->switches)
            s = fakecloud::ServiceSwitches();
        d->repeatPages = 0;
        d->consentDenied = false;
        d->planOn = false;
    }
    std::lock_guard<std::mutex> hl(d->hangMutex);
    d->hangCv.notify_all();
}

void FakeCloud::setFaultPlan(const FaultPlan& plan)
{
    {
        // Before the plan: its first late answer must not find an old release.
        std::lock_guard<std::mutex> hl(d->hangMutex);
        d->lateReleased = false;
    }
    std::lock_guard<std::mutex> lock(d->m);
    d->plan = plan;
    d->planOn = true;
    d->planSeen.clear();
}

void FakeCloud::releaseLateAnswers()
{
    {
        std::lock_guard<std::mutex> hl(d->hangMutex);
        d->lateReleased = true;
    }
    d->hangCv.notify_all();
}

void FakeCloud::stopFaultPlan()
{
    std::lock_guard<std::mutex> lock(d->m);
    d->planOn = false;
}

QList<FakeCloud::InjectedFault> FakeCloud::injectedFaults() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->injected;
}

int FakeCloud::requestsInFlight() const
{
    return d->inFlight.load();
}

QString FakeCloud::faultName(Fault fault)
{
    switch (fault) {
    case Fault::None: return "none";
    case Fault::Status429: return "status 429";
    case Fault::Status500: return "status 500";
    case Fault::Status503: return "status 503";
    case Fault::LateBeforeApply: return "late, applied after the wait";
    case Fault::LateAfterApply: return "late, applied before the wait";
    case Fault::TruncatedBody: return "truncated body";
    case Fault::NotJsonBody: return "body not JSON";
    case Fault::ConnectionClosed: return "connection closed";
    case Fault::TokenRevoked: return "access token revoked";
    case Fault::SyncStateExpired: return "sync state expired";
    }
    return "unknown";
}

QList<FakeCloud::LoggedRequest> FakeCloud::requests() const
{
    std::lock_guard<std::mutex> lock(d->m);
    QList<LoggedRequest> out = d->log;
    for (auto& r : out)
        r.headers.remove(QStringLiteral("x-fakecloud-serial"));
    return out;
}

QList<FakeCloud::LoggedRequest> FakeCloud::requests(Service service) const
{
    QList<LoggedRequest> out;
    for (const auto& r : requests())
        if (r.service == service)
            out.append(r);
    return out;
}

void FakeCloud::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->m);
    // Requests still in flight keep their entry so their status can be filled in.
    QList<LoggedRequest> inFlight;
    for (const auto& r : d->log)
        if (r.headers.contains(QStringLiteral("x-fakecloud-serial")))
            inFlight.append(r);
    d->log = inFlight;
}

qint64 FakeCloud::personSerialisations() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->serialisations;
}

void FakeCloud::setGoogleDefaultPhotos(bool on)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->defaultPhotos = on;
    for (auto& acc : d->accounts)
        for (auto& p : acc.second->people)
            p.second->cache.clear();
}

void FakeCloud::setGraphPageSize(int size)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->graphPageSize = qMax(1, size);
    d->graphMaxPageSize = d->graphPageSize;
}

void FakeCloud::setGraphBatchShuffle(bool on)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->graphShuffle = on;
}
