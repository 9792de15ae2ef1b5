#include "NetworkAccess.h"

#include "CloudConstants.h"
#include "TLogger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <mutex>

namespace {

struct Cache
{
    std::mutex mutex;
    QString path;
    qint64 size = -1;
    QDateTime modified;
    TrustStore::Roots roots;
    bool filled = false;
};

Cache& cache()
{
    static Cache c;
    return c;
}

TrustStore::Roots readBundle(const QString& path)
{
    TrustStore::Roots roots;
    roots.file = path;
    roots.fromBundle = true;
    roots.usable = false;
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!QFileInfo(path).isFile()) {
        roots.problem = QString("the ca_bundle file %1 does not exist").arg(shown);
    } else if (!file.open(QIODevice::ReadOnly)) {
        roots.problem = QString("the ca_bundle file %1 cannot be read: %2").arg(shown, file.errorString());
    } else {
        roots.certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
        if (roots.certificates.isEmpty())
            roots.problem = QString("the ca_bundle file %1 holds no certificate").arg(shown);
        else
            roots.usable = true;
    }
    return roots;
}

// Finishes with an error once the caller has had the chance to connect.
class RefusedReply : public QNetworkReply
{
public:
    RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, const QString& why,
                 QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        open(QIODevice::ReadOnly);
        setError(QNetworkReply::SslHandshakeFailedError, why);
        QMetaObject::invokeMethod(
            this,
            [this]() {
                setFinished(true);
                emit errorOccurred(error());
                emit finished();
            },
            Qt::QueuedConnection);
    }
    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

} // namespace

TrustStore::Roots TrustStore::current()
{
    const QString path = kCaBundleFile;
    const QFileInfo info(path);
    const bool exists = !path.isEmpty() && info.exists();
    const qint64 size = exists ? info.size() : -1;
    const QDateTime modified = exists ? info.lastModified() : QDateTime();
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.filled || c.path != path || c.size != size || c.modified != modified) {
        const quint64 generation = c.roots.generation + 1;
        c.roots = path.isEmpty() ? Roots() : readBundle(path);
        c.roots.generation = generation;
        c.path = path;
        c.size = size;
        c.modified = modified;
        c.filled = true;
    }
    return c.roots;
}

NetworkAccess::NetworkAccess(QObject* parent) : QNetworkAccessManager(parent) {}

QNetworkReply* NetworkAccess::createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData)
{
    const TrustStore::Roots roots = TrustStore::current();
    // Open connections were verified against the roots of their time.
    if (roots.generation != m_trustGeneration) {
        clearConnectionCache();
        m_trustGeneration = roots.generation;
    }
    if (!roots.usable) {
        const QString why = roots.problem + "; nothing is sent";
        splog_d(QString("Request refused: %1 (%2)").arg(why, urlForLog(request.url())));
        return new RefusedReply(op, request, why, this);
    }
    if (!roots.fromBundle)
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    QNetworkRequest trusted(request);
    QSslConfiguration tls = trusted.sslConfiguration();
    // Replaces the system's roots, which are then no longer looked up.
    tls.setCaCertificates(roots.certificates);
    trusted.setSslConfiguration(tls);
    return QNetworkAccessManager::createRequest(op, trusted, outgoingData);
}
