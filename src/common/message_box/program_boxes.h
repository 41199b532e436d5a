#pragma once
// The boxes the program shows, each over the window of the view that asks.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/config/app_config.h"
#include "core/values/error_kinds.h"

class QWidget;

namespace message_box {

void show_bookmark_error(QWidget* window, const std::string& message);
void show_bookmark_error(QWidget* window, BookmarkError error);

// Whether to drop the page editor's changes: `answered` hears true for Yes
// only, false for any other way the box is closed.
void show_discard_question(QWidget* window, std::function<void(bool discard)> answered);

// Whatever the answer, `end_process` runs (by default the event loop ends
// with exit code 1).
void show_pdfium_error(QWidget* window, std::string_view detail, std::function<void()> end_process = {});

void show_missing_file(QWidget* window, std::string_view path);

// kind: 1 format, 2 file, other values other.
void show_open_error(QWidget* window, std::string_view path, values::OpenErrorKind kind);

void print_error_box(QWidget* window, const std::string& message);
// kind: 0 no printer, 1 printer, 2 render, 3 spool, 4 other.
void show_print_error(QWidget* window, values::PrintError error);
void show_print_not_allowed(QWidget* window);

}  // namespace message_box
