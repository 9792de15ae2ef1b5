#pragma once

#include "PeoplinkGlobal.h"

#include <QMap>
#include <QString>
#include <QStringList>

// Where the engine's outside services live and which registrations it uses.
//
// Read once when the library loads, from the INI file named by the environment
// variable ROSTELLA_CONFIG, or else from Rostella.ini beside the program. A
// missing file or key leaves the default: the public Google and Microsoft
// addresses; registrations, the maker's addresses and the help links empty.
// An empty value in the file counts as absent.
//
// Keys (group/key):
//   Services/maker_base                 the maker's web service, ends in "/"
//   Services/update_service_base        the update service, ends in "/"
//   Services/google_auth_url            without the trailing "?"
//   Services/google_token_url
//   Services/google_people_api_base     ends in "/v1/"
//   Services/google_client_id, Services/google_client_secret
//   Services/microsoft_auth_url         without the trailing "?"
//   Services/microsoft_token_url
//   Services/microsoft_graph_base       ends in "/v1.0/"
//   Services/microsoft_client_id, Services/microsoft_client_secret
//   Links/guide, Links/faq, Links/product, Links/support   the help links
//   Network/ca_bundle                   PEM file of trusted roots for the
//                                       token GET, used instead of the system
//                                       store (tests, local proxies)
//
// Every address must be https, or http on a loopback host (127.0.0.0/8, ::1,
// localhost). Any other address is refused: it stays empty and a line naming
// the key is logged. The bases get a trailing "/" when it is missing.
//
// Code reads the values through the names in CloudConstants.h.
class PEOPLINK_EXPORT ServiceConfig
{
public:
    struct Values
    {
        QString websiteUrl;
        QString updateServiceUrl;
        QString guideLink;
        QString faqLink;
        QString productLink;
        QString supportLink;

        QString googleAuthUrl;
        QString googleTokenUrl;
        QString peopleApiBase;
        QString googleClientId;
        QString googleClientSecret;

        QString microsoftAuthUrl;
        QString microsoftTokenUrl;
        QString graphApiBase;
        QString microsoftClientId;
        QString microsoftClientSecret;

        QString caBundle;

        // Composed from the values above; empty when their base is empty.
        QString googleAuthQueryUrl;    // googleAuthUrl + "?"
        QString microsoftAuthQueryUrl; // microsoftAuthUrl + "?"
        QString googleRedirectUri;     // websiteUrl + "API/receive_cloud_auth_notice"
        QString microsoftRedirectUri;  // the same page
        QString cloudTokenUrl;         // websiteUrl + "API/get_cloud_access_token"
    };

    static const Values& values();

    // The file the configuration is read from: ROSTELLA_CONFIG when set, else
    // Rostella.ini among the program's shipped files (beside it in a build tree,
    // share/rostella/ when installed).
    static QString configFilePath();

    // Keys refused at the last load (group/key), and the load's report lines.
    static QStringList refusedKeys();
    static QStringList reportLines();

    // Writes the load's report into the engine log; the first load runs before
    // the log exists, so the facade calls this once the log is open.
    static void writeReportToLog();

    // Whether the address may be used: https, or http on a loopback host.
    static bool isAllowedAddress(const QString& address);
    // Why the address may not be used, in words for the log; empty when it may.
    static QString addressProblem(const QString& address);

#ifdef ROSTELLA_TEST_HOOKS
    // Test-only. Loads the configuration again, in place: every name of
    // CloudConstants.h sees the new values at once. Not thread-safe: call it
    // while no pass or worker runs.
    //   reloadForTesting()            the start-up path (ROSTELLA_CONFIG, then
    //                                 Rostella.ini beside the program)
    //   reloadForTesting(path)        the given INI file
    //   reloadWithValuesForTesting(overrides)   defaults with these group/key values on
    //                                 top, e.g. {{"Services/google_token_url",
    //                                 "http://127.0.0.1:4711/token"}}
    // Report lines go to the engine log (when open) and to the Qt warning
    // output. Returns the refused keys.
    static QStringList reloadForTesting(const QString& iniPath = QString());
    static QStringList reloadWithValuesForTesting(const QMap<QString, QString>& overrides);
#endif
};

namespace serviceconfig_detail {
// The one instance, filled while the library loads; CloudConstants.cpp binds
// its names to these members. Not for use outside the library.
extern ServiceConfig::Values g_values;
} // namespace serviceconfig_detail
