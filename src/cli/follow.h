// hexstat-cli --site DIR --follow: the site kept up to date while its logs grow, for a match
// to be watched as it is played.
#pragma once

#include <functional>

#include "site/site.h"

namespace hexstat::cli {

// Holds the site's lock, brings the site up to date, then waits for the logs to change and
// updates it again, at most once per `interval` seconds, with the pages of matches in
// progress and the index reloading themselves after that interval. SIGINT, SIGTERM and
// SIGHUP end it after the update in hand and one more without the reloads, as a run without
// --follow leaves the pages; it returns 0 then. A site that cannot be updated throws
// RunFailure, as a single update does. `afterUpdate` is called after each update.
int FollowSite(site::SiteSettings settings, int interval, bool wait, site::SiteObserver& observer,
               const std::function<void()>& afterUpdate);

}  // namespace hexstat::cli
