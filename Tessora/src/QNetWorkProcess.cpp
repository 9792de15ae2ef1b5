/*
 * Sends GET requests in two ways. One blocks its caller in a nested event loop and hands back
 * status and text; the other fires a report through the shared manager, whose finished signal logs
 * and disposes of the reply. Both cap the answer's size and limit how long a request may run.
 */
#include "QNetWorkProcess.h"

#include "Tessora.h"

#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

QNetWorkProcess* g_process = nullptr;

// Drops an answer that grows past the cap instead of buffering it.
void capAnswer(QNetworkReply* reply, bool* oversize)
{
    // The flag is written through a pointer, so it must live as long as the reply.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, oversize](qint64 received, qint64) {
        if (received > QNetWorkProcess::kMaxAnswerBytes) {
            if (oversize)
                *oversize = true;
            reply->abort();
        }
    });
}

} // namespace

QString tessoraRequestUrl(const QString& endpoint, const QString& productId, const QString& version,
                          const QString& deviceId)
{
    // One arg call fills all four places in a single pass, so a "%2" inside a value is not taken
    // for a place.
    return QString("%1?product_id=%2&version=%3&device_id=%4").arg(endpoint, productId, version, deviceId);
}

QNetWorkProcess::QNetWorkProcess(const QString& dir, QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)), m_dir(dir)
{
    connect(m_manager, SIGNAL(finished(QNetworkReply*)), this, SLOT(finishedConnected(QNetworkReply*)));
}

QNetWorkProcess* QNetWorkProcess::instance(const QString& dir, QObject* parent)
{
    // Only the first call's dir and parent count; later calls get the existing object whatever
    // they pass.
    if (!g_process)
        g_process = new QNetWorkProcess(dir, parent);
    return g_process;
}

void QNetWorkProcess::syncGet(const QString& url, std::chrono::milliseconds wait, QString& body, int& status)
{
    // A manager of its own keeps this reply away from finishedConnected, which would read its body
    // and delete it.
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl::fromUserInput(url));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = manager.get(request);
    bool oversize = false;
    capAnswer(reply, &oversize);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, [&loop]() {
        if (loop.isRunning())
            loop.quit();
    });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(wait);
    // User input waits while this loop runs, but timers and other events are still delivered, so
    // other code can run before the call returns.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    // An aborted reply counts as finished, hence the separate flag. Status 0 marks both cases:
    // after a wait of 5000 the body reads "no answer within 5000 ms". An HTTP error such as 404
    // keeps its status, with the error text as body.
    if (!reply->isFinished() || oversize) {
        status = 0;
        body = oversize ? QStringLiteral("answer too large")
                        : QStringLiteral("no answer within %1 ms").arg(qint64(wait.count()));
    } else {
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError)
            body = reply->errorString();
        else
            body = QString::fromLocal8Bit(reply->readAll());
    }
    delete reply; // aborts a request still running
}

void QNetWorkProcess::sendInstallReport(const QString& productId, const QString& version, const QString& deviceId,
                                        std::chrono::milliseconds lifetime)
{
    const QString base = Tessora::serviceBase();
    if (base.isEmpty())
        return;
    const QString url = tessoraRequestUrl(base + "API/install_success/", productId, version, deviceId);
    qDebug() << "installSuccess=" << url;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json;charset=utf-8");
    QNetworkReply* reply = m_manager->get(request);
    capAnswer(reply, nullptr);
    // Nothing waits for the report; a stuck one must not live for ever.
    QTimer::singleShot(lifetime, reply, [reply]() {
        // The reply is the timer's context, so nothing runs if it is already deleted. Aborting
        // emits finished, which leads to finishedConnected and its clean-up.
        if (reply->isRunning())
            reply->abort();
    });
}

void QNetWorkProcess::finishedConnected(QNetworkReply* reply)
{
    qDebug() << reply->url().path();
    if (reply->error() != QNetworkReply::NoError)
        qWarning() << "get return data is failed!";
    else
        qDebug() << QString::fromUtf8(reply->readAll());
    // Deletion is deferred because the reply's own signal is still being handled.
    reply->deleteLater();
}
