#include "NetworkThread.h"

#include "NetworkAccess.h"

#include <QNetworkReply>
#include <QThread>

#include <deque>
#include <memory>
#include <unordered_map>

// The thread's own objects: the manager is made there, with the first request.
class NetworkThread::Home : public QObject
{
public:
    explicit Home(NetworkThread* owner) : m_owner(owner) {}

    void start(const Call& call)
    {
        if (!m_manager)
            m_manager = new NetworkAccess(this);
        const Read read = call.read;
        const void* series = call.series;
        const bool mayHold = call.answerMayHoldNext;
        CloudRequest::send(
            m_manager, call.request, call.verb, call.makeBody ? call.makeBody() : call.body, call.retry,
            call.accountId, this,
            [this, read, series, mayHold](QNetworkReply* reply) {
                // Reading a large answer takes a while: the next call need not wait for it.
                bool nextSent = !mayHold && startArmed(series);
                Answer answer = read(reply);
                reply->deleteLater();
                if (!nextSent && !answer.holdNext)
                    nextSent = startArmed(series);
                // The owner outlives the thread (its destructor waits for it).
                QMetaObject::invokeMethod(
                    m_owner, [then = std::move(answer.then), nextSent] { then(nextSent); }, Qt::QueuedConnection);
            },
            call.prepare);
    }

    // Whether the series had a call armed (its first is on its way now).
    bool startArmed(const void* series)
    {
        const auto it = m_armed.find(series);
        if (it == m_armed.end())
            return false;
        const Call call = std::move(it->second.front());
        it->second.pop_front();
        if (it->second.empty())
            m_armed.erase(it);
        start(call);
        return true;
    }

    std::unordered_map<const void*, std::deque<Call>> m_armed;

private:
    NetworkThread* m_owner;
    NetworkAccess* m_manager = nullptr;
};

NetworkThread::NetworkThread(QObject* parent) : QObject(parent) {}

NetworkThread::~NetworkThread()
{
    if (!m_thread)
        return;
    // The manager and the replies in flight go with Home, on their thread.
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

NetworkThread::Home* NetworkThread::home()
{
    if (!m_thread) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("NetworkThread"));
        m_home = new Home(this);
        m_home->moveToThread(m_thread);
        connect(m_thread, &QThread::finished, m_home, &QObject::deleteLater);
        m_thread->start();
    }
    return m_home;
}

void NetworkThread::send(Call call)
{
    Home* h = home();
    QMetaObject::invokeMethod(h, [h, call = std::move(call)] { h->start(call); }, Qt::QueuedConnection);
}

void NetworkThread::arm(Call call)
{
    Home* h = home();
    QMetaObject::invokeMethod(
        h, [h, call = std::move(call)] { h->m_armed[call.series].push_back(call); }, Qt::QueuedConnection);
}

void NetworkThread::sendArmed(const void* series)
{
    Home* h = home();
    QMetaObject::invokeMethod(h, [h, series] { h->startArmed(series); }, Qt::QueuedConnection);
}

void NetworkThread::disarm(const void* series)
{
    Home* h = home();
    QMetaObject::invokeMethod(h, [h, series] { h->m_armed.erase(series); }, Qt::QueuedConnection);
}
