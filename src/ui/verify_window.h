#pragma once
// The verification window's retry of an other-quotes entry, apart from the window.

#include "common/records.h"
#include "common/site_config.h"
#include "ui/query_app.h"

namespace trelvo {

// The entry to fetch again: "plimo" when its URL names the second site's domain, else
// "forum" (the target does not keep the kind the list gave).
Category other_quote_retry_category(const RetryTarget::OtherQuote& target, const SiteConfig& site);

}  // namespace trelvo
