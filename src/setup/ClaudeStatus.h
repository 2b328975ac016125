#pragma once

#include "setup/SetupChecks.h"

// What "claude auth status" says.
namespace ClaudeStatus {
// Its standard output carries the signed-in marker.
inline bool signedIn(const SetupChecks::ShellResult &result)
{
    return result.out.contains(QLatin1String("\"loggedIn\": true"))
        || result.out.contains(QLatin1String("\"loggedIn\":true"));
}
}
