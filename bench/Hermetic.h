#pragma once

// Every service address a benchmark's engine knows, on the loopback: nothing
// a benchmark runs may look up or reach another host. Addresses a benchmark
// does not serve point at port 9 of 127.0.0.1, where nothing listens, so a
// request to them fails at once.

#include <QByteArray>
#include <QMap>
#include <QString>

namespace bench {

// group/key -> value, with `over` on top.
inline QMap<QString, QString> loopbackServices(const QMap<QString, QString>& over = {})
{
    const QString dead = QStringLiteral("http://127.0.0.1:9/");
    QMap<QString, QString> v = {
        {"Services/maker_base", dead},
        {"Services/update_service_base", dead},
        {"Services/google_auth_url", dead + "o/oauth2/auth"},
        {"Services/google_token_url", dead + "token"},
        {"Services/google_people_api_base", dead + "v1/"},
        {"Services/microsoft_auth_url", dead + "consumers/oauth2/v2.0/authorize"},
        {"Services/microsoft_token_url", dead + "consumers/oauth2/v2.0/token"},
        {"Services/microsoft_graph_base", dead + "v1.0/"},
        {"Links/guide", dead + "guide"},
        {"Links/faq", dead + "faq"},
        {"Links/product", dead + "product"},
        {"Links/support", dead + "support"},
    };
    for (auto it = over.cbegin(); it != over.cend(); ++it)
        v.insert(it.key(), it.value());
    return v;
}

// The same as an INI file's text.
inline QByteArray loopbackIni(const QMap<QString, QString>& over = {})
{
    QByteArray out;
    QString group;
    const QMap<QString, QString> v = loopbackServices(over);
    for (auto it = v.cbegin(); it != v.cend(); ++it) {
        const QString g = it.key().section('/', 0, 0), key = it.key().section('/', 1);
        if (g != group) {
            out += "[" + g.toUtf8() + "]\n";
            group = g;
        }
        out += key.toUtf8() + "=" + it.value().toUtf8() + "\n";
    }
    return out;
}

} // namespace bench
