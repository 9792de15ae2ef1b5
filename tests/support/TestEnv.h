#pragma once

#include "TestTiming.h"
#include "WebSocketServer.h"

#include <QByteArray>
#include <QDate>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>

class WCloudServer;

// Gives a test a private per-user folder (XDG_* variables under a temporary
// directory) and the program's organisation and application names, and
// resets the engine when it goes away. One TestEnv at a time per process.
class TestEnv
{
public:
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    QString root() const { return m_dir.path(); }
    // The engine's per-user data folder (QStandardPaths::AppDataLocation).
    QString dataDir() const;
    QString databasePath() const;

    // The template database beside the test binary.
    static QString templatePath();
    // A fresh copy of the template at path (owner read/write); false on failure.
    static bool copyTemplate(const QString& path);

    // The facade singleton, initialised; nullptr when initialization() fails.
    // Its workers get the test timing unless told otherwise.
    WCloudServer* startEngine(const EngineTiming& timing = testtiming::engine(),
                              const WebSocketLimits& signIn = WebSocketLimits());
    // Forget the facade, the default connection and the logger.
    void resetEngine();

    QString logPath(const QDate& date = QDate::currentDate()) const;
    QString logText(const QDate& date = QDate::currentDate()) const;

private:
    QTemporaryDir m_dir;
    QMap<QByteArray, QByteArray> m_savedEnv;
};

// Runs sql with positional values on the named connection (default when empty)
// and returns the first column of the first row, or an invalid QVariant.
QVariant sqlScalar(const QString& sql, const QVariantList& values = {}, const QString& connection = QString());
// Executes sql with positional values; QFAIL-style helpers can check the result.
bool sqlExec(const QString& sql, const QVariantList& values = {}, const QString& connection = QString());

// A run of count free loopback ports for the sign-in server, below the
// system's ephemeral range (where the fake services listen) and away from the
// program's range, which other programs may hold; {0, 0} when none is free.
PortRange freeLoopbackPorts(int count);

// Fills the disk holding folder with a file of its own until about leaveBytes
// are free; false when the file cannot be made.
bool fillDisk(const QString& folder, qint64 leaveBytes = 0);
