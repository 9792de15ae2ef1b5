/*
 * Hands control to AppStartup::run and returns its exit code.
 */
#include "AppStartup.h"

#include <QUrl>

int main(int argc, char* argv[])
{
    return AppStartup::run(argc, argv, QUrl(QStringLiteral("qrc:/qml/App.qml")));
}
