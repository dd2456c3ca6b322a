#include <imgui.h>

// Up: the toolkit does not know the application state.
#include "ui/query_app.h"
