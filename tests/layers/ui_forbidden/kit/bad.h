#pragma once
#include <QWidget>

#include "core/viewer/viewer_state.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/settings/number_input.h"
