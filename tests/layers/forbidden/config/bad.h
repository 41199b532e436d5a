#pragma once
// Only viewer_types.h of the viewer is allowed here.
#include "core/viewer/viewer_state.h"
