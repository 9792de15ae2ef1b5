#pragma once

#include "PeoplinkGlobal.h"
#include "WorkerTiming.h"

#include <QString>

// A new access token from the service of an account, for its refresh token.
// Blocks in the token request's local event loop (see WNetServer).
namespace TokenRenewal {

struct Result
{
    // 200 when the service answered (with or without a token), 1 when it
    // refused the refresh token ("invalid_grant"), 2 for any other failure.
    int code = 2;
    bool renewed = false; // a new access token came
    QString accessToken;
    QString refreshToken; // the new one, else the one sent
    int lifetime = 0;     // seconds
    QString error;        // the service's error text on failure
};

// A throttled request goes again as retry says, the account (its local id,
// 0 when unknown) shown as busy meanwhile.
PEOPLINK_EXPORT Result renew(int cloudType, const QString& refreshToken, const RetryTiming& retry = RetryTiming(),
                             int accountId = 0);

} // namespace TokenRenewal
