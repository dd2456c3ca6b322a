#include "ui/query_app.h"
