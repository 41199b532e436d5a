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

// Yes sets `discard_confirmed`; any other answer leaves it alone.
void show_discard_question(QWidget* window, std::shared_ptr<bool> discard_confirmed);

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
