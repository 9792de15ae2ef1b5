#pragma once

#include "FakeCloud.h"
#include "TestEnv.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class WCloudServer;

// A private engine (data folder, database) pointed at a fresh fake cloud.
struct PhotoFixture
{
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<FakeCloud> fake;
    WCloudServer* server = nullptr;

    // false when the fake or the engine did not start.
    bool start();
    // Stops the fake and the engine; returns the engine log of the run.
    QString stop();

    QString cacheDir() const;
    QString photoPath(int contactId) const;

    // An Account row whose access token is fresh (or long expired).
    int insertAccount(const QString& email, int cloudType, const QString& accessToken, bool expired = false) const;
    // A Contact row; avatarPath may be a null QString (stored as NULL).
    int insertContact(int accountId, const QString& cloudId, const QString& avatarPath, int mark = 1,
                      int deleted = 0) const;
    // The fake's generated photo at its photo host.
    QString defaultPhotoUrl(int letter = 'A') const;
    // Requests of the service the fake has not answered yet.
    int inFlight(FakeCloud::Service service) const;
    int requestCount() const;
};

QByteArray jpegImage(int size = 40);
QByteArray pngImage(int seed = 1);
QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

// Prefixes of the tokens the fake hands out; none may reach the log.
extern const QStringList kTokenMarks;
