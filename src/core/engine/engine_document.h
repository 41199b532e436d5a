#pragma once
// A document opened by the PDF engine, with what must live as long as it:
// the file reader behind its file-access record, or its bytes, and its
// form-fill record and handle. Render thread only.

#include <cstdint>
#include <expected>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/pdfium_api.h"
#include "core/engine/pdfium_scopers.h"
#include "core/engine/records.h"
#include "platform/platform.h"

namespace engine {

// The stamp of metadata already read; none for none.
std::optional<FileStamp> stamp_of(const std::optional<platform::FileStat>& stat);

class SearchPageCache;

// Files up to this size are read whole at the open and held in memory while
// open: the documents a compile loop rewrites in place (nearly every one is
// far smaller) stay as they were, at the cost of their size per open
// document and a read of at most a few milliseconds before the first page.
// Larger files (scans of whole books) are read lazily, so what they cost in
// time and memory follows what is read.
inline constexpr std::uint64_t kWholeFileLimit = std::uint64_t{16} << 20;

class EngineDocument {
public:
    // Opens a file through a file-access callback. A file that cannot be
    // read makes no engine call and gives Other. A file of at most
    // `whole_file_limit` bytes is read whole now, so the engine sees it as it
    // was at the open whatever happens to it later; a larger one is read
    // lazily, and from the moment it is seen changed in place its reads give
    // zero bytes (damaged pages, never the other file's objects).
    static std::expected<std::unique_ptr<EngineDocument>, OpenErrorKind> open_file(
        const std::string& path, const std::optional<std::string>& password,
        std::uint64_t whole_file_limit = kWholeFileLimit);

    // Loads bytes without a password; the error is the engine's last error code.
    static std::expected<std::unique_ptr<EngineDocument>, unsigned long> open_memory(std::vector<std::uint8_t> bytes);

    ~EngineDocument();
    EngineDocument(const EngineDocument&) = delete;
    EngineDocument& operator=(const EngineDocument&) = delete;

    pdfium::FPDF_DOCUMENT handle() const { return document_.get(); }
    // The stamp of the file read from, when it was opened and now (of the
    // open file, whatever its path names meanwhile); none for bytes.
    std::optional<FileStamp> opened_stamp() const;
    std::optional<FileStamp> current_stamp() const;
    // Whether every page comes from bytes in memory, taken at the open (a
    // file read whole, or bytes), whatever the file does since.
    bool read_whole() const;
    // Gives `path` the access of the file read from (a new file taking the
    // place of a removed document); false for bytes or on failure.
    bool give_file_access_to(const std::string& path) const;
    // Null unless the document has an interactive form.
    pdfium::FPDF_FORMHANDLE form() const { return form_.get(); }

    // The pages search has read, kept for the next search; they go with the
    // document.
    SearchPageCache& search_pages() const;

private:
    struct FileReader;
    EngineDocument() = default;
    void init_form();

    // Declared so that they close in reverse: the form, then the document,
    // then what the engine read from.
    std::unique_ptr<FileReader> reader_;
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<pdfium::FPDF_FORMFILLINFO> form_info_;
    ScopedDocument document_;
    ScopedFormHandle form_;
    // Last, so that its pages close before the document.
    mutable std::unique_ptr<SearchPageCache> search_pages_;
};

OpenErrorKind open_error_kind(unsigned long last_error);

// One rule for page sizes, wherever a page lies and whatever page the
// document opens at: every page the engine counts is a page of the
// document, and a page whose size cannot be read, or reads as no size,
// takes the first page's size, or US Letter when that one cannot be read
// either. A page whose size
// is not read yet takes the same stand-in until its own arrives.
PageSize size_stand_in(const EngineDocument& document);
PageSize page_size(const EngineDocument& document, std::uint64_t page, PageSize stand_in);

// An open reads the sizes of the pages this far either side of the initial
// page (the pages the viewer shows first) and the first page's; the others
// follow in the background.
inline constexpr std::uint64_t kSizesAroundStart = 64;
PageRange open_size_window(std::uint64_t initial_page, std::uint64_t page_count);

// Everything an open reports about the document, the labels of the pages
// around the initial page and of the first and last pages included. Only the sizes of `sizes_read` (all when none) are read; the
// others stand in as above.
DocumentInfo read_document_info(const EngineDocument& document, const std::string& path,
                                std::uint64_t initial_page, bool opened_with_password,
                                std::optional<PageRange> sizes_read = std::nullopt);

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or empty, from a PDF date text.
std::string format_creation_date(std::string_view raw);

// "1.0".."1.7", "2.0", or empty.
std::string pdf_version_text(std::optional<int> reported);

// Permission flags from the permission bits P and the security handler
// revision R (-1 without a security handler).
bool permits_printing(unsigned long permissions, int revision);
bool permits_assembling(unsigned long permissions, int revision);

std::vector<OutlineEntry> read_outline(const EngineDocument& document);

}  // namespace engine
