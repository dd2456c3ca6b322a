#include "platform/http_client.h"

// Beside: the update does not use the scraper.
#include "scraper/page_cache.h"
