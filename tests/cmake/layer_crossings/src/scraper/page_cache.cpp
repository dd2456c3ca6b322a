#include "scraper/page_cache.h"

// Up: the scraper may not know the window.
#include "ui/query_app.h"
