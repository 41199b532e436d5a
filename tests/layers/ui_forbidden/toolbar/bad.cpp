#include "ui/panels/side_panel.h"
#include "ui/panels/bookmark_panel.h"
#include "ui/viewer/main_view.h"
