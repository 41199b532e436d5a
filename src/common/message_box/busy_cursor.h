#pragma once
// Forcing one cursor over a window's client area, e.g. the wait cursor while
// printing starts or the page editor works.

#include "platform/window.h"

class QWidget;

using platform::CursorKind;

void set_window_cursor(QWidget* window, CursorKind kind);
void clear_window_cursor(QWidget* window);
