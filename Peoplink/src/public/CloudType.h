#pragma once

// The service an account belongs to, as the Account table, the screens and the
// engine's calls carry it.
// What each service does differently is the business of its provider
// (cloud/CloudProvider.h); code elsewhere does not compare these values.
namespace Cloud {
enum Type : int {
    Google = 1,
    Microsoft = 7,
};
inline constexpr Type kAll[] = {Google, Microsoft};
}
