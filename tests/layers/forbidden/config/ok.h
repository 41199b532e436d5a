#pragma once
// Allowed: the one viewer header config may use, its own folder, util.
#include "core/config/app_config.h"
#include "core/util/paths.h"
#include "core/viewer/viewer_types.h"
