#pragma once
// The job's PDF: one sheet of the paper per job page, the page's rewritten
// content drawn on it as a form at its placement, and the writer that hands
// the file out in pieces as it is made.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/print/job_pdf.h"
#include "core/print/stream_data.h"

class QPDF;

namespace print {

// A page as the judge took it.
struct TakenPage {
    double left = 0, bottom = 0, right = 0, top = 0;  // the box shown
    int turn = 0;                                     // the page's own quarter turns
    std::shared_ptr<const FlateText> content;         // rewritten, compressed with Flate
    Handle resources = Handle::newNull();             // in the job's PDF
    Handle group = Handle::newNull();                 // in the job's PDF
};

class JobSheets {
public:
    JobSheets(QPDF& job, std::atomic<bool>& quiet) : job_(job), quiet_(quiet) {}

    // False when the sheet cannot be made.
    bool add(TakenPage& page, std::uint64_t index, const SheetPage& sheet);
    bool add_image(const SheetPage& sheet, std::shared_ptr<const platform::SheetImage> image);
    JobPdf::Written write(const JobPdf::Sink& sink, const std::atomic<bool>& stop, QPDF& file);

private:
    Handle page_form(TakenPage& page, std::uint64_t index, int turn);
    Handle sheet_page(const SheetPage& sheet, const char* name, Handle xobject);
    void add_sheet_page(Handle page, const std::string& content);

    QPDF& job_;
    std::atomic<bool>& quiet_;
    std::unordered_map<std::uint64_t, Handle> forms_;
    // A page's image and its size in points, from the sheet's top-left corner.
    struct PlacedImage {
        Handle xobject;
        double width = 0, height = 0;
    };
    std::unordered_map<std::uint64_t, PlacedImage> images_;  // by page
    std::vector<int> sheet_last_;  // the last object each sheet needs
};

}  // namespace print
