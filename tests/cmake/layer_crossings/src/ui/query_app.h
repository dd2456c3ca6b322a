#pragma once
#include "scraper/page_cache.h"
#include "ui/kit/kit.h"
