#pragma once
// Direct printing on Windows: the engine library that the program loaded
// opens the file once more and draws each page into the printer's device
// context itself, as PostScript where the driver passes it through.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/printing.h"

namespace platform::win32 {

// The job's own copy of the file on `dc`, with the print mode set for the
// job when the driver takes PostScript; null when the library is not
// loaded, lacks an entry point, or cannot open the file. Dropping it sets
// the print mode back and closes the copy; `dc` must outlive it.
std::unique_ptr<EnginePages> open_engine_pages(HDC dc, const std::string& path,
                                               const std::optional<std::string>& password);

}  // namespace platform::win32
