// The one place that may name the manager.
#include <QNetworkAccessManager>
