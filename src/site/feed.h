// The site's Atom feed: the newest finished matches, for a clan's chat or forum to announce
// them as they are played.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "site/render.h"

namespace hexstat::site {

inline constexpr std::string_view kFeedName = "feed.xml";
inline constexpr std::size_t kFeedEntries = 50;

// The feed of the newest kFeedEntries finished matches of `matches` (in number order), newest
// first: each titled with the teams and their kills and captures, linked to its page, dated
// midnight UTC of the day it was first seen ended. Ids are stable across runs: the feed's
// from the team names, an entry's from those, its number, first line and date.
std::string FeedXml(const std::vector<MatchSummary>& matches, const RenderSettings& settings);

// Text for XML: UTF-8 by Utf8Text (base/utf8.h), markup characters escaped, control
// characters and the two non-characters that XML cannot hold as U+FFFD.
std::string XmlText(std::string_view text);

}  // namespace hexstat::site
