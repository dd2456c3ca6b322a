#pragma once
#include "platform/http_client.h"
