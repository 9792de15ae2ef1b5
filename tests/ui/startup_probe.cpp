// Runs the program's start-up with the root QML file given as the first argument.
#include "AppStartup.h"

#include <QUrl>

int main(int argc, char* argv[])
{
    const QUrl root = argc > 1 ? QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])) : QUrl();
    return AppStartup::run(argc, argv, root);
}
