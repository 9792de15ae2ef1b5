#include "CloudConstants.h"

#include "ServiceConfig.h"

// Bound to members of a static object, so these references are set before any
// code runs; the values behind them are filled while the library loads.
using serviceconfig_detail::g_values;

const QString& kWebsiteUrl = g_values.websiteUrl;
const QString& kGoogleRedirectUri = g_values.googleRedirectUri;
const QString& kMicrosoftRedirectUri = g_values.microsoftRedirectUri;
const QString& kCloudTokenUrl = g_values.cloudTokenUrl;

const QString& kGoogleAuthUrl = g_values.googleAuthQueryUrl;
const QString& kGoogleTokenUrl = g_values.googleTokenUrl;
const QString& kPeopleApiBase = g_values.peopleApiBase;
const QString& kGoogleClientId = g_values.googleClientId;
const QString& kGoogleClientSecret = g_values.googleClientSecret;

const QString& kMicrosoftAuthUrl = g_values.microsoftAuthQueryUrl;
const QString& kMicrosoftTokenUrl = g_values.microsoftTokenUrl;
const QString& kGraphApiBase = g_values.graphApiBase;
const QString& kMicrosoftClientId = g_values.microsoftClientId;
const QString& kMicrosoftClientSecret = g_values.microsoftClientSecret;

const QString& kUpdateServiceUrl = g_values.updateServiceUrl;
const QString& kAppGuideLink = g_values.guideLink;
const QString& kAppFaqLink = g_values.faqLink;
const QString& kAppProductLink = g_values.productLink;
const QString& kAppSupportLink = g_values.supportLink;

const QString& kCaBundleFile = g_values.caBundle;
