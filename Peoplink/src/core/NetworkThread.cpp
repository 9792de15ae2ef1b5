#include "NetworkThread.h"

#include "NetworkAccess.h"

#include <QNetworkReply>
#include <QThread>

#include <memory>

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
        CloudRequest::send(
            m_manager, call.request, call.verb, call.makeBody ? call.makeBody() : call.body, call.retry,
            call.accountId, this,
            [this, read](QNetworkReply* reply) {
                Answer answer = read(reply);
                reply->deleteLater();
                const bool nextSent = m_armed && !answer.holdNext;
                if (nextSent)
                    startArmed();
                // The owner outlives the thread (its destructor waits for it).
                QMetaObject::invokeMethod(
                    m_owner, [then = std::move(answer.then), nextSent] { then(nextSent); }, Qt::QueuedConnection);
            },
            call.prepare);
    }

    void startArmed()
    {
        if (!m_armed)
            return;
        const std::unique_ptr<Call> call = std::move(m_armed);
        start(*call);
    }

    std::unique_ptr<Call> m_armed;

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
        h, [h, call = std::move(call)] { h->m_armed = std::make_unique<Call>(call); }, Qt::QueuedConnection);
}

void NetworkThread::sendArmed()
{
    Home* h = home();
    QMetaObject::invokeMethod(h, [h] { h->startArmed(); }, Qt::QueuedConnection);
}

void NetworkThread::disarm()
{
    Home* h = home();
    QMetaObject::invokeMethod(h, [h] { h->m_armed.reset(); }, Qt::QueuedConnection);
}
