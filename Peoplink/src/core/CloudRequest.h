#pragma once

#include "PeoplinkGlobal.h"
#include "WorkerTiming.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QNetworkRequest>
#include <QObject>

#include <chrono>
#include <functional>

class NetworkAccess;
class QNetworkReply;

// When a throttled request goes again. The services answer 429 (too many
// requests) or 503 (unavailable) before doing anything, so every request,
// writes included, may be sent again: after the wait the answer names in its
// Retry-After header (seconds, or an HTTP date counted from the answer's Date
// header), else after a pause that doubles with each try, with jitter so that
// requests throttled together do not come back together. One policy belongs
// to one request (a batch is one request): its tries and waits are its own.
class PEOPLINK_EXPORT RetryPolicy
{
public:
    explicit RetryPolicy(const RetryTiming& timing);

    static bool isThrottled(int httpStatus) { return httpStatus == 429 || httpStatus == 503; }
    // The seconds a Retry-After value names, counted from the answer's Date
    // header (or from now when it has none); -1 when it names none or cannot
    // be read. A date already past names 0.
    static qint64 retryAfterSeconds(const QByteArray& retryAfter, const QByteArray& date,
                                    const QDateTime& now = QDateTime::currentDateTimeUtc());

    struct Decision
    {
        bool retry = false;
        std::chrono::milliseconds wait{0};
        QString reason;   // why not, for the log
    };
    // The request was throttled once more: whether to send it again, and after how long.
    Decision next(const QByteArray& retryAfter, const QByteArray& date);

    int sends() const { return m_sends; }

private:
    RetryTiming m_timing;
    int m_sends = 1;
    std::chrono::milliseconds m_waited{0};
};

// Which accounts have a throttled request waiting to go again. Any thread may
// begin and end a wait; `changed` is emitted on the thread that made the
// change, so a receiver on another thread reads isBusy() when it arrives.
class PEOPLINK_EXPORT ServiceBusy : public QObject
{
    Q_OBJECT
public:
    static ServiceBusy* instance();

    void begin(int accountId);
    void end(int accountId);
    bool isBusy(int accountId) const;

signals:
    void changed(int accountId);

private:
    mutable QMutex m_mutex;
    QHash<int, int> m_waits;
};

// The one way the engine sends a request to a service: a throttled answer is
// sent again as the request's RetryPolicy says (the same verb, address,
// headers and body: a batch goes again whole), while ServiceBusy says the
// account is waiting. `finished` gets the reply that ends the request, the
// service's answer or the last refusal; the caller deletes it. Nothing more
// is sent or called once `context` is gone; the waits and the handler run on
// its thread.
class PEOPLINK_EXPORT CloudRequest
{
public:
    using Finished = std::function<void(QNetworkReply*)>;
    using Prepare = std::function<void(QNetworkReply*)>;

    static void send(NetworkAccess* manager, const QNetworkRequest& request, const QByteArray& verb,
                     const QByteArray& body, const RetryTiming& timing, int accountId, QObject* context,
                     Finished finished, Prepare prepare = Prepare());

    // Marks a request the service must not get twice (a create). The network
    // layer sends a request again by itself, up to twice, when its connection
    // closes before any answer: for a create that may reach the service, that
    // makes a second copy. A marked request goes again only while none of its
    // body has gone; after that its reply ends with ContentReSendError, as an
    // answer lost, which its caller settles as it settles any lost answer.
    static void sendOnce(QNetworkRequest& request);

    // For callers that wait for their answer in a local event loop (photos,
    // token requests): `attempt` sends the request and returns its finished
    // reply; it is sent again, after the policy's wait in a local loop, while
    // the reply is throttled. `stop`, when given, ends a wait early. Returns
    // the last reply; the caller deletes it.
    static QNetworkReply* sendAndWait(const RetryTiming& timing, int accountId,
                                      const std::function<QNetworkReply*()>& attempt,
                                      const std::function<bool()>& stop = {});

    // For the parts of a batch the service throttled inside its answer:
    // runs `then` on context's thread after `wait`, the account busy meanwhile.
    static void waitThen(int accountId, std::chrono::milliseconds wait, QObject* context, std::function<void()> then);
};
