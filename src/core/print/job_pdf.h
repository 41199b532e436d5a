#pragma once
// Direct mode's view of the document file through a PDF structure library:
// whether the job's pages can go as PDF at all, and the job's PDF itself,
// one sheet of the paper per job page, the page drawn on it at its
// placement. The engine draws nothing here; it only gives the looks of the
// annotations that print (see take_looks). Render thread only, like the
// job; no exception leaves this interface.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/print/print_job.h"

namespace print {

// A page as the engine shows it: its size in points, turned by the page's
// own rotation.
struct ViewSize {
    float width = 0;
    float height = 0;
};

class JobPdf {
public:
    ~JobPdf();
    JobPdf(const JobPdf&) = delete;
    JobPdf& operator=(const JobPdf&) = delete;

    // Null when the file does not read cleanly, without repair (a wrong
    // password included).
    static std::unique_ptr<JobPdf> open(const std::string& path, const std::optional<std::string>& password);

    // Null when the page tree cannot be read cleanly.
    std::optional<std::uint64_t> page_count();

    // Reads the page and everything it draws and prints, to any depth: true
    // only when all of it reads without a warning and holds nothing another
    // renderer would draw apart from the engine (optional content in any
    // form, a reference to an object that is missing or free, resources
    // that are not a dictionary, a turn that is not a quarter's multiple).
    bool judge(std::uint64_t index);
    // After judge: the page has annotations, whose printed looks the
    // engine gives (take_looks).
    bool has_annotations(std::uint64_t index) const;
    // After judge.
    std::optional<ViewSize> view_size(std::uint64_t index) const;

    // A PDF the engine wrote from the same file, in which each page of
    // `pages` holds nothing but the looks its annotations print with (the
    // page's own content taken out, the annotations flattened in). False
    // when it holds anything else or does not read.
    bool take_looks(std::vector<std::uint8_t> pdf, const std::vector<std::uint64_t>& pages);

    // Adds the job's next sheet. False when it cannot be made.
    bool add_sheet(const SheetPage& sheet);

    // Writes the job's PDF (the sheets only) to `sink` in pieces as it is
    // made; false when it fails or the sink stops it.
    bool write(const std::function<bool(std::span<const std::uint8_t>)>& sink);

private:
    struct State;
    explicit JobPdf(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace print
