#pragma once
#include "common/records.h"
