// Every bound the search sets against the sites, with its reason. No Qt here.
#pragma once

namespace tavlo {

// A search that goes on from a failing site to the next ends within this time, with an
// answer or the failure message: the user waits for it with the notice up and the search
// button off, and a site that has not answered in half a minute is not going to be read.
inline constexpr int SEARCH_TOTAL_MS = 30000;
// One site of such a search gets at most this long before the next one is asked: a results
// page is some hundred kilobytes, which arrive in a second or two even from far away, so a
// site still silent after this is hung rather than slow, and the others keep their turn
// inside SEARCH_TOTAL_MS.
inline constexpr int SEARCH_SITE_MS = 10000;
// A site is asked only while this much of SEARCH_TOTAL_MS is left: less is no time for an
// answer, and the search ends as timed out instead.
inline constexpr int SEARCH_SITE_LEAST_MS = 100;
// tavlo-cli search --pages: the first page and K-1 presses of 加载更多. A user loads a few
// pages; this bounds how many requests one command makes of a site.
inline constexpr long long SEARCH_MAX_PAGES = 50;

}  // namespace tavlo
