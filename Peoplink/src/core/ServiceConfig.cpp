#include "ServiceConfig.h"

#include "InstallLayout.h"
#include "TLogger.h"

#include <QDebug>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include <functional>

namespace {

using Lookup = std::function<QString(const QString& key)>;

enum class Kind { Address, Base, Text, Path };

struct KeySpec
{
    const char* key;
    QString ServiceConfig::Values::*member;
    Kind kind;
    const char* fallback;
};

using V = ServiceConfig::Values;

const KeySpec kKeys[] = {
    {"Services/maker_base", &V::websiteUrl, Kind::Base, ""},
    {"Services/update_service_base", &V::updateServiceUrl, Kind::Base, ""},
    {"Links/guide", &V::guideLink, Kind::Address, ""},
    {"Links/faq", &V::faqLink, Kind::Address, ""},
    {"Links/product", &V::productLink, Kind::Address, ""},
    {"Links/support", &V::supportLink, Kind::Address, ""},
    {"Services/google_auth_url", &V::googleAuthUrl, Kind::Address, "https://accounts.google.com/o/oauth2/auth"},
    {"Services/google_token_url", &V::googleTokenUrl, Kind::Address, "https://oauth2.googleapis.com/token"},
    {"Services/google_people_api_base", &V::peopleApiBase, Kind::Base, "https://people.googleapis.com/v1/"},
    {"Services/google_client_id", &V::googleClientId, Kind::Text, ""},
    {"Services/google_client_secret", &V::googleClientSecret, Kind::Text, ""},
    {"Services/microsoft_auth_url", &V::microsoftAuthUrl, Kind::Address,
     "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize"},
    {"Services/microsoft_token_url", &V::microsoftTokenUrl, Kind::Address,
     "https://login.microsoftonline.com/consumers/oauth2/v2.0/token"},
    {"Services/microsoft_graph_base", &V::graphApiBase, Kind::Base, "https://graph.microsoft.com/v1.0/"},
    {"Services/microsoft_client_id", &V::microsoftClientId, Kind::Text, ""},
    {"Services/microsoft_client_secret", &V::microsoftClientSecret, Kind::Text, ""},
    {"Network/ca_bundle", &V::caBundle, Kind::Path, ""},
};

struct LoadState
{
    QStringList refused;
    QStringList report;
};

LoadState& loadState()
{
    static LoadState state;
    return state;
}

// The address as it may be logged. One that does not parse (a port that is
// no number, or out of range) is named by its own text, cut before its query
// and fragment and without a user name and password.
QString addressForLog(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty())
        return urlForLog(url);
    QString shown = text.left(text.indexOf(QRegularExpression(QStringLiteral("[?#]"))));
    const int authority = shown.indexOf(QLatin1String("://"));
    const int pathStart = shown.indexOf(QLatin1Char('/'), authority < 0 ? 0 : authority + 3);
    const int at = shown.lastIndexOf(QLatin1Char('@'), pathStart < 0 ? -1 : pathStart);
    if (at > authority)
        shown.remove(authority < 0 ? 0 : authority + 3, at + 1 - (authority < 0 ? 0 : authority + 3));
    return shown;
}

void fill(V& values, const Lookup& lookup, LoadState& state)
{
    values = V();
    for (const KeySpec& spec : kKeys) {
        const QString key = QString::fromLatin1(spec.key);
        QString value = lookup ? lookup(key).trimmed() : QString();
        if (value.isEmpty())
            value = QString::fromLatin1(spec.fallback);
        if (!value.isEmpty() && (spec.kind == Kind::Address || spec.kind == Kind::Base)) {
            const QString problem = ServiceConfig::addressProblem(value);
            if (!problem.isEmpty()) {
                state.refused << key;
                state.report << QString("Service configuration: %1 refused: %2 (%3)")
                                    .arg(key, problem, addressForLog(value));
                value.clear();
            } else if (spec.kind == Kind::Base && !value.endsWith('/')) {
                value += '/';
            }
        }
        if (spec.kind == Kind::Path && !value.isEmpty() && !QFileInfo(value).isFile())
            state.report << QString("Service configuration: %1 names a file that does not exist: %2; requests that "
                                    "need it fail until it is there")
                                .arg(key, value);
        values.*spec.member = value;
    }

    if (!values.googleAuthUrl.isEmpty())
        values.googleAuthQueryUrl = values.googleAuthUrl + "?";
    if (!values.microsoftAuthUrl.isEmpty())
        values.microsoftAuthQueryUrl = values.microsoftAuthUrl + "?";
    if (!values.websiteUrl.isEmpty()) {
        values.googleRedirectUri = values.websiteUrl + "API/receive_cloud_auth_notice";
        values.microsoftRedirectUri = values.googleRedirectUri;
        values.cloudTokenUrl = values.websiteUrl + "API/get_cloud_access_token";
    }
}

void loadFromFile(V& values, const QString& path, LoadState& state)
{
    if (!QFileInfo(path).isFile()) {
        state.report << QString("Service configuration file not found: %1; using the default addresses").arg(path);
        fill(values, Lookup(), state);
        return;
    }
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    if (ini.status() != QSettings::NoError) {
        state.report << QString("Service configuration file could not be read: %1; using the default addresses")
                            .arg(path);
        fill(values, Lookup(), state);
        return;
    }
    state.report << QString("Service configuration read from %1").arg(path);
    fill(values,
         [&ini](const QString& key) {
             const QVariant v = ini.value(key);
             // An unquoted value with commas comes back as a list.
             if (v.type() == QVariant::StringList)
                 return v.toStringList().join(',');
             return v.toString();
         },
         state);
}

// Runs while the library loads, before anything can read the values.
struct StartupLoad
{
    StartupLoad()
    {
        LoadState& state = loadState();
        loadFromFile(serviceconfig_detail::g_values, ServiceConfig::configFilePath(), state);
        // The engine log is not open yet: refusals go to the Qt output now and
        // into the log later (writeReportToLog).
        for (const QString& line : state.report)
            if (line.contains(" refused: "))
                qWarning().noquote() << line;
    }
};

#ifdef ROSTELLA_TEST_HOOKS
QStringList finishReload(LoadState& state)
{
    for (const QString& line : state.report) {
        splog_d(line);
        if (line.contains(" refused: "))
            qWarning().noquote() << line;
    }
    return state.refused;
}
#endif

} // namespace

namespace serviceconfig_detail {
ServiceConfig::Values g_values;
}

// Declared after g_values so that it is filled after its construction.
static StartupLoad s_startupLoad;

const ServiceConfig::Values& ServiceConfig::values()
{
    return serviceconfig_detail::g_values;
}

QString ServiceConfig::configFilePath()
{
    // The first load runs before any application object exists; the layout finds
    // the program's folder either way.
    return InstallLayout::configFile();
}

QStringList ServiceConfig::refusedKeys()
{
    return loadState().refused;
}

QStringList ServiceConfig::reportLines()
{
    return loadState().report;
}

void ServiceConfig::writeReportToLog()
{
    for (const QString& line : loadState().report)
        splog_d(line);
}

bool ServiceConfig::isAllowedAddress(const QString& address)
{
    return addressProblem(address).isEmpty();
}

QString ServiceConfig::addressProblem(const QString& address)
{
    // A port that is no number from 1 to 65535 is the fault, whatever the scheme.
    static const QRegularExpression portPart(
        QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://(?:[^/?#@]*@)?(?:\\[[^\\]/?#]*\\]|[^:/?#]*):([^/?#]+)"));
    const QRegularExpressionMatch port = portPart.match(address);
    if (port.hasMatch()) {
        bool number = false;
        const QString text = port.captured(1);
        const uint value = text.toUInt(&number, 10);
        // Only digits are quoted: anything else may be part of a password.
        if (!number || !text.at(0).isDigit())
            return QStringLiteral("its port is not a number from 1 to 65535");
        if (value < 1 || value > 65535)
            return QStringLiteral("its port %1 is not a number from 1 to 65535").arg(text.left(12));
    }
    static const QString schemeOnly = QStringLiteral("only https addresses, or http on a loopback host, are allowed");
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return schemeOnly;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return QString();
    if (scheme != QLatin1String("http"))
        return schemeOnly;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QString();
    const QHostAddress ip(host);
    return !ip.isNull() && ip.isLoopback() ? QString() : schemeOnly;
}

#ifdef ROSTELLA_TEST_HOOKS
QStringList ServiceConfig::reloadForTesting(const QString& iniPath)
{
    LoadState& state = loadState();
    state = LoadState();
    loadFromFile(serviceconfig_detail::g_values, iniPath.isEmpty() ? configFilePath() : iniPath, state);
    return finishReload(state);
}

QStringList ServiceConfig::reloadWithValuesForTesting(const QMap<QString, QString>& overrides)
{
    LoadState& state = loadState();
    state = LoadState();
    state.report << QStringLiteral("Service configuration set by a test");
    fill(serviceconfig_detail::g_values, [&overrides](const QString& key) { return overrides.value(key); }, state);
    return finishReload(state);
}
#endif
