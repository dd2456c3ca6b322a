// A folder no layer declares.
#include "common/records.h"
