#pragma once
// A header alone crosses: a lower layer naming a higher one.
#include "scraper/page_cache.h"
