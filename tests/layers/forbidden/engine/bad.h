#pragma once
// The engine never reads the settings.
#include "core/config/app_config.h"
#include "core/values/page_values.h"
