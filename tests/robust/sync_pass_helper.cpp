// Runs one full contact pass of one account and exits: 0 when the pass
// completed, 1 when it ended with an error, 2 on bad arguments.
//
//   rostella_sync_pass_helper <config.ini> <accountId> <cloudType>
//
// The access token is read from the first line of standard input, so it never
// shows on a command line. The per-user folders come from the environment
// (XDG_*), as the test that starts it set them.

#include "ContactSyncWorker.h"
#include "ServiceConfig.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>

namespace {

// The pass logs every page through qDebug; the test reads only our own lines.
void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(quietDebug);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Vorlane");
    QCoreApplication::setApplicationName("Vorlane Rostella");
    if (argc != 4) {
        std::fprintf(stderr, "usage: rostella_sync_pass_helper <config.ini> <accountId> <cloudType>\n");
        return 2;
    }
    ServiceConfig::reloadForTesting(QString::fromLocal8Bit(argv[1]));
    const int accountId = QString(argv[2]).toInt();
    const int cloudType = QString(argv[3]).toInt();
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 2;
    const QString token = QString::fromUtf8(in.readLine()).trimmed();
    if (accountId <= 0 || token.isEmpty())
        return 2;

    const QJsonObject params{{"accountId", accountId}, {"accessToken", token}, {"cloudType", cloudType},
                             {"pageToken", ""},        {"syncToken", ""},      {"account_email", ""}};
    ContactSyncWorker worker(params, 0);
    QEventLoop loop;
    int code = -1;
    QObject::connect(&worker, &ContactSyncWorker::syncCompleted, &loop,
                     [&](const QJsonObject&, int errCode, const QString& error) {
                         code = errCode;
                         if (errCode != 0)
                             std::fprintf(stderr, "pass failed: %d %s\n", errCode, qPrintable(error));
                         loop.quit();
                     });
    worker.start();
    loop.exec();
    worker.wait();
    return code == 0 ? 0 : 1;
}
