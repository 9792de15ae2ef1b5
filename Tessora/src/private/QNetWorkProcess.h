#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

// HTTP client of the update check.
class QNetWorkProcess : public QObject
{
    Q_OBJECT
public:
    static QNetWorkProcess* instance(const QString& dir, QObject* parent = nullptr);

    // GET bounded by wait in a local event loop that holds back user input.
    // status is 0 when no HTTP status came back.
    void syncGet(const QString& url, std::chrono::milliseconds wait, QString& body, int& status);
    // Fire-and-forget GET of the install report, aborted when still running after lifetime.
    void sendInstallReport(const QString& productId, const QString& version, const QString& deviceId,
                           std::chrono::milliseconds lifetime);

    // Installed and update-check replies are small; anything bigger is refused.
    static constexpr qint64 kMaxAnswerBytes = 256 * 1024;

protected slots:
    void finishedConnected(QNetworkReply* reply);

private:
    QNetWorkProcess(const QString& dir, QObject* parent);

    QNetworkAccessManager* m_manager;
    QString m_dir;
};

// "%1?product_id=%2&version=%3&device_id=%4" on the endpoint's full address.
QString tessoraRequestUrl(const QString& endpoint, const QString& productId, const QString& version,
                          const QString& deviceId);
