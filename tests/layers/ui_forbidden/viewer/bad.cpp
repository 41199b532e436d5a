#include "ui/viewer/main_view.h"

#include "ui/app/run_application.h"
#include "ui/kit/theme_registry.h"
#  include <ui/panels/side_panel.h>
