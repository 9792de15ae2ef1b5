// Starts the program on a copy of the given database, as at the user's next
// start, and prints the address of the account shown first ("shown:" line).
#include "AppHarness.h"
#include "AppStartup.h"

#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    AppStartup::setStartupEnvironment();
    QGuiApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Vorlane"));
    if (argc < 2)
        return 2;
    const QString source = QString::fromLocal8Bit(argv[1]);
    int code = 1;
    {
        AppHarness harness;
        const bool started = harness.start([&](const QString& path) {
            QFile::remove(path);
            return QFile::copy(source, path);
        });
        if (started && harness.waitFor([&] {
                return harness.property("accountListView", "expansionAccountIndex").toInt() >= 0;
            })) {
            QTextStream(stdout) << "shown:" << harness.property("accountListView", "expansionAccountName").toString()
                                << Qt::endl;
            code = 0;
        }
    }
    return code;
}
