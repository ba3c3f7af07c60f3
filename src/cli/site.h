// hexstat-cli --site DIR: keeps a season site up to date with its logs (site/site.h), for
// cron: quiet on success, one line per failure on standard error.
#pragma once

#include "cli/options.h"
#include "settings/config.h"

namespace hexstat::cli {

// Exit 0 when the site and every log are done, 1 when a log or the site failed.
int RunSite(const Options& options, const JobSettings& job);

}  // namespace hexstat::cli
