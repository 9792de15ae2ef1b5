#pragma once

// The engine's fixed values for its cloud services.
//
// Two kinds of name live here, both used as plain QString expressions
// (kPeopleApiBase + "people/me", QUrl(kCloudTokenUrl), kGoogleClientId.isEmpty()):
//  - literals (the scopes, the person-field lists);
//  - configured values: `const QString&` bound to the service configuration
//    (ServiceConfig.h), which is read once while the library loads, from
//    ROSTELLA_CONFIG or Rostella.ini beside the program. They are filled before
//    any engine function runs, but not before other files' namespace-scope
//    initialisers: read them inside functions only.
//
// A configured value is empty when it is not set or was refused (an address
// that is neither https nor http on a loopback host); callers that need one
// check for that and log why they stop. Composed addresses (the auth URLs
// with "?", the redirect and relay token addresses) are empty when their
// base is.
//
// Tests point the engine at fake services on 127.0.0.1 with
// ServiceConfig::reloadForTesting(iniPath) or
// ServiceConfig::reloadWithValuesForTesting({{"Services/google_token_url", ...}})
// (built with ROSTELLA_TEST_HOOKS; keys in ServiceConfig.h); the names below
// follow the reload at once.

#include "CloudType.h"
#include "EngineInfo.h"
#include "PeoplinkGlobal.h"

#include <QString>

inline const QString kDatabaseFileName = QStringLiteral("Rostella.db");

inline const QString kGoogleScopes = QStringLiteral(
    "https://www.googleapis.com/auth/contacts https://www.googleapis.com/auth/userinfo.email "
    "https://www.googleapis.com/auth/userinfo.profile openid");
// Already URL-encoded.
inline const QString kMicrosoftScopes = QStringLiteral(
    "contacts.ReadWrite%20openid%20offline_access%20user.ReadWrite%20MailboxSettings.ReadWrite%20People.Read");

inline const QString kPersonFieldsFull = QStringLiteral(
    "names,emailAddresses,phoneNumbers,addresses,birthdays,nicknames,photos,organizations,genders,biographies,"
    "metadata,memberships,urls,userDefined");
inline const QString kPersonFieldsBasic = QStringLiteral(
    "names,emailAddresses,phoneNumbers,addresses,birthdays,nicknames,organizations,genders,biographies");

// The maker's web service: base (ends in "/"), the sign-in relay page used as
// redirect address by both providers, and the relay's token address.
extern PEOPLINK_EXPORT const QString& kWebsiteUrl;
extern PEOPLINK_EXPORT const QString& kGoogleRedirectUri;
extern PEOPLINK_EXPORT const QString& kMicrosoftRedirectUri;
extern PEOPLINK_EXPORT const QString& kCloudTokenUrl;

// Google: authorisation address followed by "?", token address, People API
// base (ends in "/v1/"), registration.
extern PEOPLINK_EXPORT const QString& kGoogleAuthUrl;
extern PEOPLINK_EXPORT const QString& kGoogleTokenUrl;
extern PEOPLINK_EXPORT const QString& kPeopleApiBase;
extern PEOPLINK_EXPORT const QString& kGoogleClientId;
extern PEOPLINK_EXPORT const QString& kGoogleClientSecret;

// Microsoft: authorisation address followed by "?", token address, Graph base
// (ends in "/v1.0/"), registration.
extern PEOPLINK_EXPORT const QString& kMicrosoftAuthUrl;
extern PEOPLINK_EXPORT const QString& kMicrosoftTokenUrl;
extern PEOPLINK_EXPORT const QString& kGraphApiBase;
extern PEOPLINK_EXPORT const QString& kMicrosoftClientId;
extern PEOPLINK_EXPORT const QString& kMicrosoftClientSecret;

// The update service's base (ends in "/"); the help links are in EngineInfo.h.
extern PEOPLINK_EXPORT const QString& kUpdateServiceUrl;

// PEM file of trusted roots for the HTTPS GET; empty: the system store.
extern PEOPLINK_EXPORT const QString& kCaBundleFile;
