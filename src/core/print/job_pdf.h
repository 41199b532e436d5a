#pragma once
// Direct mode's view of the document file through a PDF structure library:
// whether the job's pages can go as PDF at all, and the job's PDF itself,
// one sheet of the paper per job page, the page drawn on it at its
// placement. A page goes only when everything it reaches is in a small
// vocabulary that every common renderer draws as the engine does
// (job_vocabulary.h); the engine draws nothing here. The job carries what
// the judge read: content rewritten from its checked tokens, and the
// stored data of streams that were decoded whole while judged.
//
// One thread at a time (the job's own); no exception leaves this
// interface. `stop` is read as the work goes, so that a cancelled job's
// thread ends soon.

#include <atomic>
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
    // password included), or `stop` was set.
    static std::unique_ptr<JobPdf> open(const std::string& path, const std::optional<std::string>& password,
                                        const std::atomic<bool>& stop);

    // Null when the page tree cannot be read cleanly.
    std::optional<std::uint64_t> page_count();

    // True only when the page and all it reaches are on the allow-list and
    // read without a warning; what it reaches is then taken into the job's
    // own PDF. Also false once `stop` is set.
    bool judge(std::uint64_t index, const std::atomic<bool>& stop);
    // From now on, the judge reads images' JPEG data through on threads
    // of its own while it goes on: a page judge passes is then vectors
    // only once `settled` says so.
    void check_beside();
    // After judge passed the page: none while its checks still run (unless
    // `wait`), then whether they all passed; true at once without
    // check_beside. A page they fail goes as its bitmaps.
    std::optional<bool> settled(std::uint64_t index, bool wait);
    // After judge: true when it refused the page for what the whole file
    // holds (a page tree that does not read cleanly, optional content, a
    // form), which no page of it would pass.
    bool refuses_every_page() const;
    // After judge.
    std::optional<ViewSize> view_size(std::uint64_t index) const;
    // Why the last page judged was refused, a short phrase (for tests and
    // logs); empty when it was not, or the reason is the page itself.
    std::string refusal() const;

    // Adds the job's next sheet, of a judged page. False when it cannot be
    // made. A sheet added right after its page was first judged has its
    // bytes written before the next page's.
    bool add_sheet(const SheetPage& sheet);
    // Adds the job's next sheet as `image`, of any page: what its bitmaps
    // put on the paper. The image is shared by the page's sheets and must
    // not change until the PDF is written.
    bool add_image_sheet(const SheetPage& sheet, std::shared_ptr<const platform::SheetImage> image);

    enum class Written : std::uint8_t { Done, Stopped, Failed };
    // Each piece of the file, with how many of the first sheets the
    // pieces so far hold whole.
    using Sink = std::function<bool(std::span<const std::uint8_t>, std::uint64_t sheets)>;
    // Writes the job's PDF (the sheets only) to `sink` in pieces as it is
    // made. A sink that answers false stops it: what remains is dropped
    // quietly and the answer is Stopped. `stop` set meanwhile does the same.
    Written write(const Sink& sink, const std::atomic<bool>& stop);

private:
    struct State;
    explicit JobPdf(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace print
