// Only the platform adapter includes the HTML parser's C header.
#include <gumbo.h>

#include "common/records.h"
