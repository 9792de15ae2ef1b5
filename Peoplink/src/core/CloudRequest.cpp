/*
 * Sends requests and repeats the ones answered 429 or 503, with RetryPolicy choosing each pause or
 * giving up. The asynchronous path keeps one Pending per request: attempt() sends it, and its
 * reply's handler either sets a timer that calls attempt() again or hands the reply to the caller.
 * sendAndWait() runs the same cycle as a plain loop around a local event loop. Both, and
 * waitThen(), report their pauses to the shared ServiceBusy, which counts them per account, so
 * every begin() needs exactly one end() on each way out.
 */
#include "CloudRequest.h"

#include "LiveWork.h"
#include "TLogger.h"

#include <QEventLoop>
#include <QIODevice>
#include <QLocale>
#include <QMutexLocker>
#include "NetworkAccess.h"
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The three forms HTTP allows for a date, all in GMT.
QDateTime httpDate(const QByteArray& text)
{
    // simplified() also turns the double space of "Nov  6" into one, which the third format needs.
    QString t = QString::fromLatin1(text).simplified();
    // The day's name says nothing the date does not; a two-digit year would
    // make it disagree with the date read.
    const int space = t.indexOf(' ');
    if (space > 0 && t.at(0).isLetter())
        t = t.mid(space + 1);
    // The C locale reads English month names whatever language the user's system has.
    const QLocale c = QLocale::c();
    for (const char* format : {"dd MMM yyyy HH:mm:ss 'GMT'", "dd-MMM-yy HH:mm:ss 'GMT'", "MMM d HH:mm:ss yyyy"}) {
        QDateTime when = c.toDateTime(t, QLatin1String(format));
        if (!when.isValid())
            continue;
        // A two-digit year is of this century or the last.
        if (when.date().year() < 1970)
            when = when.addYears(100);
        // GMT is only literal text in the formats, so the parsed time counts as local; this
        // relabels it as UTC without shifting the clock reading.
        when.setTimeSpec(Qt::UTC);
        return when;
    }
    return {};
}

} // namespace

RetryPolicy::RetryPolicy(const RetryTiming& timing) : m_timing(timing) {}

qint64 RetryPolicy::retryAfterSeconds(const QByteArray& retryAfter, const QByteArray& date, const QDateTime& now)
{
    const QByteArray value = retryAfter.trimmed();
    if (value.isEmpty())
        return -1;
    bool number = false;
    // Digits too many for 64 bits fail here, then fail as a date, and so end as -1.
    const qint64 seconds = value.toLongLong(&number);
    if (number)
        return seconds < 0 ? -1 : seconds;
    const QDateTime when = httpDate(value);
    if (!when.isValid())
        return -1;
    // Both times then come from the service's clock, so a wrong local clock does not matter: Date
    // 10:00:00 with Retry-After 10:00:30 gives 30.
    const QDateTime answered = httpDate(date.trimmed());
    const QDateTime from = answered.isValid() ? answered : now.toUTC();
    return qMax<qint64>(0, from.secsTo(when));
}

RetryPolicy::Decision RetryPolicy::next(const QByteArray& retryAfter, const QByteArray& date)
{
    using std::chrono::milliseconds;
    Decision d;
    // m_sends starts at 1 for the send already made, so attempts counts all sends: 3 allows two
    // repeats.
    if (m_sends >= m_timing.attempts) {
        d.reason = QString("tried %1 times").arg(m_sends);
        return d;
    }
    const qint64 named = retryAfterSeconds(retryAfter, date);
    if (named >= 0) {
        d.wait = milliseconds(named * m_timing.retryAfterUnit.count());
        // A wait that is too long ends the request instead of being shortened, since an earlier
        // try would ignore what the service asked.
        if (d.wait > m_timing.longestWait) {
            d.reason = QString("the service asks for a wait of %1 s").arg(named);
            return d;
        }
    } else {
        // Doubling from the base, capped; a random half of it is left out.
        const int doublings = qMin(m_sends - 1, 30);
        const qint64 full = qMin<qint64>(m_timing.backoffCap.count(), m_timing.backoffBase.count() << doublings);
        const qint64 half = full / 2;
        // With a base of 1000 ms and a higher cap, the third repeat has full = 4000 and half =
        // 2000, so the wait falls between 2000 and 4000 ms.
        d.wait = milliseconds(full - half + qint64(QRandomGenerator::global()->bounded(double(half + 1))));
    }
    // The budget covers the pauses alone, not the time the requests take; a refused pause is not
    // added.
    if (m_waited + d.wait > m_timing.budget) {
        d.reason = QString("waited %1 ms already").arg(m_waited.count());
        return d;
    }
    m_waited += d.wait;
    ++m_sends;
    d.retry = true;
    return d;
}

// ---------------------------------------------------------------------------

ServiceBusy* ServiceBusy::instance()
{
    // Never deleted, so a wait that ends late in the program's exit still finds it.
    static ServiceBusy* busy = new ServiceBusy;
    return busy;
}

// Waits of one account overlap, so only the step from none to one is announced. The signal goes
// out after the lock is released: a directly connected slot that calls isBusy() would otherwise
// deadlock.
void ServiceBusy::begin(int accountId)
{
    bool first = false;
    {
        QMutexLocker lock(&m_mutex);
        first = ++m_waits[accountId] == 1;
    }
    if (first)
        emit changed(accountId);
}

void ServiceBusy::end(int accountId)
{
    bool last = false;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_waits.find(accountId);
        // An end without a begin is ignored, so the count cannot go below zero.
        if (it == m_waits.end())
            return;
        last = --it.value() <= 0;
        if (last)
            m_waits.erase(it);
    }
    if (last)
        emit changed(accountId);
}

bool ServiceBusy::isBusy(int accountId) const
{
    QMutexLocker lock(&m_mutex);
    return m_waits.value(accountId) > 0;
}

// ---------------------------------------------------------------------------

namespace {

const auto kSendOnce = QNetworkRequest::Attribute(QNetworkRequest::User + 1);

// A request body the network layer may read once: it can start again only
// while nothing of it has been read, that is before any of it was sent.
class SendOnceBody : public QIODevice
{
public:
    explicit SendOnceBody(const QByteArray& data) : m_data(data) { open(QIODevice::ReadOnly); }

    qint64 size() const override { return m_data.size(); }
    bool reset() override { return !m_read && QIODevice::reset(); }
    // A seek to the current position moves nothing, so it stays allowed after reading.
    bool seek(qint64 pos) override { return (!m_read || pos == this->pos()) && QIODevice::seek(pos); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, m_data.size() - pos());
        // The end of the data gives 0 and leaves m_read alone; only bytes handed out rule out a
        // restart.
        if (n <= 0)
            return n < 0 ? -1 : 0;
        memcpy(data, m_data.constData() + pos(), size_t(n));
        m_read = true;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray m_data;
    bool m_read = false;
};

// The request with its body read once, when it is marked so.
QNetworkReply* sendMarkedOnce(NetworkAccess* manager, QNetworkRequest request, const QByteArray& verb,
                              const QByteArray& body)
{
    // Each call makes a fresh, unread body, so a repeat after a throttled answer still works; only
    // the network layer's own resend is stopped.
    auto* device = new SendOnceBody(body);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    QNetworkReply* reply = verb == "POST"  ? manager->post(request, device)
                           : verb == "PUT" ? manager->put(request, device)
                                           : manager->sendCustomRequest(request, verb, device);
    // The body is read after this function returns, so it must live as long as the reply.
    device->setParent(reply);
    return reply;
}

// What one request keeps between its sends. The reply's handler and the retry timer share it, and
// it goes with the last of them.
struct Pending
{
    NetworkAccess* manager = nullptr;
    QNetworkRequest request;
    QByteArray verb;
    QByteArray body;
    RetryPolicy policy;
    int accountId = 0;
    QPointer<QObject> context;
    CloudRequest::Finished finished;
    CloudRequest::Prepare prepare;
    bool waiting = false;
    // From the first send until the handler of the last reply has returned.
    LiveWork::Token live = LiveWork::Token::start();

    explicit Pending(const RetryTiming& timing) : policy(timing) {}
    ~Pending()
    {
        // A request dropped while it waited (its worker went away) ends its wait too.
        if (waiting)
            ServiceBusy::instance()->end(accountId);
    }
};

void attempt(const std::shared_ptr<Pending>& p)
{
    // Checked before every send, as the context may have gone during the pause; finished is then
    // not called.
    if (!p->context)
        return;
    QNetworkReply* reply = nullptr;
    if (p->request.attribute(kSendOnce).toBool() && !p->body.isEmpty())
        reply = sendMarkedOnce(p->manager, p->request, p->verb, p->body);
    else if (p->verb == "GET")
        reply = p->manager->get(p->request);
    else if (p->verb == "POST")
        reply = p->manager->post(p->request, p->body);
    else if (p->verb == "PUT")
        reply = p->manager->put(p->request, p->body);
    else if (p->verb == "DELETE" && p->body.isEmpty())
        reply = p->manager->deleteResource(p->request);
    else
        reply = p->manager->sendCustomRequest(p->request, p->verb, p->body);
    // Runs for every try, since each has a new reply.
    if (p->prepare)
        p->prepare(reply);
    QObject::connect(reply, &QNetworkReply::finished, p->context, [p, reply] {
        // Without an HTTP answer the status is 0, so a network error goes straight to finished and
        // is not repeated here.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (RetryPolicy::isThrottled(status)) {
            const RetryPolicy::Decision d = p->policy.next(reply->rawHeader("Retry-After"), reply->rawHeader("Date"));
            if (d.retry) {
                splog_d(QString("%1 %2 was throttled (%3); sent again in %4 ms, try %5")
                            .arg(QString::fromLatin1(p->verb), urlForLog(reply->url()))
                            .arg(status)
                            .arg(d.wait.count())
                            .arg(p->policy.sends()));
                // Several pauses count as one wait: the account stays busy through the repeated
                // sends until the request ends.
                if (!p->waiting) {
                    p->waiting = true;
                    ServiceBusy::instance()->begin(p->accountId);
                }
                // Deleted later because this code runs inside the reply's own signal.
                reply->deleteLater();
                QTimer::singleShot(d.wait, p->context, [p] { attempt(p); });
                return;
            }
            splog_d(QString("%1 %2 was throttled (%3) and is not sent again: %4")
                        .arg(QString::fromLatin1(p->verb), urlForLog(reply->url()))
                        .arg(status)
                        .arg(d.reason));
        }
        // Ended before the handler runs, so the handler does not find the account busy on this
        // request's behalf; clearing the flag keeps the destructor from ending it twice.
        if (p->waiting) {
            p->waiting = false;
            ServiceBusy::instance()->end(p->accountId);
        }
        p->finished(reply);
        // Released by hand because the connection keeps p until the reply is deleted, which may be
        // much later.
        p->live.reset();
    });
}

} // namespace

void CloudRequest::send(NetworkAccess* manager, const QNetworkRequest& request, const QByteArray& verb,
                        const QByteArray& body, const RetryTiming& timing, int accountId, QObject* context,
                        Finished finished, Prepare prepare)
{
    auto p = std::make_shared<Pending>(timing);
    p->manager = manager;
    p->request = request;
    // attempt() compares with upper-case names, so "post" must become "POST".
    p->verb = verb.toUpper();
    p->body = body;
    p->accountId = accountId;
    p->context = context;
    p->finished = std::move(finished);
    p->prepare = std::move(prepare);
    attempt(p);
}

void CloudRequest::sendOnce(QNetworkRequest& request)
{
    // The attribute is copied with the request, so set it before send(); repeats then keep it.
    request.setAttribute(kSendOnce, true);
}

void CloudRequest::waitThen(int accountId, std::chrono::milliseconds wait, QObject* context, std::function<void()> then)
{
    // The mark goes when the wait ends, or when its context goes first.
    struct Mark
    {
        int account;
        LiveWork::Token live = LiveWork::Token::start();
        explicit Mark(int a) : account(a) { ServiceBusy::instance()->begin(account); }
        ~Mark() { ServiceBusy::instance()->end(account); }
    };
    // Once this function returns, the timer's closure is the only owner, so dropping the closure
    // ends the wait.
    auto mark = std::make_shared<Mark>(accountId);
    QTimer::singleShot(wait, context, [mark, then]() mutable {
        // What then starts holds its own token before the wait's goes.
        const LiveWork::Token during = mark->live;
        mark.reset();
        then();
    });
}

QNetworkReply* CloudRequest::sendAndWait(const RetryTiming& timing, int accountId,
                                         const std::function<QNetworkReply*()>& attempt,
                                         const std::function<bool()>& stop)
{
    RetryPolicy policy(timing);
    bool waiting = false;
    QNetworkReply* reply = nullptr;
    for (;;) {
        reply = attempt();
        // A null reply counts as status 0 and leaves the loop, so the code below always has a
        // reply.
        const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
        if (!RetryPolicy::isThrottled(status) || (stop && stop()))
            break;
        const RetryPolicy::Decision d = policy.next(reply->rawHeader("Retry-After"), reply->rawHeader("Date"));
        if (!d.retry) {
            splog_d(QString("%1 was throttled (%2) and is not sent again: %3")
                        .arg(urlForLog(reply->url()))
                        .arg(status)
                        .arg(d.reason));
            break;
        }
        splog_d(QString("%1 was throttled (%2); sent again in %3 ms, try %4")
                    .arg(urlForLog(reply->url()))
                    .arg(status)
                    .arg(d.wait.count())
                    .arg(policy.sends()));
        if (!waiting) {
            waiting = true;
            ServiceBusy::instance()->begin(accountId);
        }
        QEventLoop loop;
        // With the loop as context, a timer left over after an early stop cannot call a destroyed
        // loop.
        QTimer::singleShot(d.wait, &loop, &QEventLoop::quit);
        QTimer poll;
        if (stop) {
            QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &stop] {
                if (stop())
                    loop.quit();
            });
            poll.start(50);
        }
        // Clicks and keys are held back meanwhile, so the user cannot re-enter the caller; timers
        // and network events still run.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // A stopped wait keeps the throttled reply, so the caller gets it back instead of null.
        if (stop && stop())
            break;
        delete reply;
        reply = nullptr;
    }
    if (waiting)
        ServiceBusy::instance()->end(accountId);
    return reply;
}
