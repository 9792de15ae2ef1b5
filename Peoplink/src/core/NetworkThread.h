#pragma once

#include "CloudRequest.h"
#include "PeoplinkGlobal.h"
#include "WorkerTiming.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>

#include <functional>

class QThread;

// A network manager on a thread of its own, for a caller that is busy between
// its requests: Qt moves a request's body and its answer through the thread
// that owns the reply, a step at a time, so a reply owned by a busy thread
// waits for it at every step. Requests go through CloudRequest on that thread
// (throttled ones sent again there); the thread starts with the first request.
// Destroying the object stops the thread: requests in flight are dropped and
// their answers never reach the caller.
class PEOPLINK_EXPORT NetworkThread : public QObject
{
    Q_OBJECT
public:
    explicit NetworkThread(QObject* parent = nullptr);
    ~NetworkThread() override;

    // What a finished request's reader took from its reply.
    struct Answer
    {
        // Runs on this object's thread; nextSent: the series' first armed
        // request went out as this request ended.
        std::function<void(bool nextSent)> then;
        // The armed request waits for the caller (sendArmed() or disarm()).
        bool holdNext = false;
    };
    // Runs on the network thread with the reply that ends the request (deleted
    // after it returns); it may read only the reply and what it captured.
    using Read = std::function<Answer(QNetworkReply*)>;

    struct Call
    {
        QNetworkRequest request;
        QByteArray verb;
        QByteArray body;
        // When set, makes the body on the network thread instead.
        std::function<QByteArray()> makeBody;
        RetryTiming retry;
        int accountId = 0;
        Read read;
        // Whether the answer may hold the armed call back (Answer::holdNext);
        // when not, the armed call goes before the answer is read.
        bool answerMayHoldNext = true;
        CloudRequest::Prepare prepare;
        // The caller's series of calls, one in flight at a time: the first
        // call armed for it goes when this one ends. Callers sharing the thread
        // use series of their own.
        const void* series = nullptr;
    };

    void send(Call call);
    // For a series with one request in flight at a time: `call` goes out on
    // the network thread as soon as the series' request in flight ends,
    // without waiting for the caller's thread, unless that request's answer
    // holds it. Calls armed for a series go in the order they were armed,
    // each after the one before.
    void arm(Call call);
    // The series' first armed call goes out now (the request it waited for has ended).
    void sendArmed(const void* series);
    // The series' armed calls are dropped.
    void disarm(const void* series);

private:
    class Home;
    Home* home();

    QThread* m_thread = nullptr;
    Home* m_home = nullptr; // lives on m_thread
};
