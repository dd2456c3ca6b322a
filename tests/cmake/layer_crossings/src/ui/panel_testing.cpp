// The kit's test hooks are for tests and benchmarks, never for a panel.
#include "ui/kit/kit_testing.h"
