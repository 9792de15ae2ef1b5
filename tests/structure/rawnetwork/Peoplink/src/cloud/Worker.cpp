// A worker that makes its own manager: the check must name it.
#include <QNetworkAccessManager>

void send()
{
    QNetworkAccessManager manager;
}
