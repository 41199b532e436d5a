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

class EngineDocument {
public:
    // Opens a file through a file-access callback. A file that cannot be
    // read makes no engine call and gives Other.
    static std::expected<std::unique_ptr<EngineDocument>, OpenErrorKind> open_file(
        const std::string& path, const std::optional<std::string>& password);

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

// Everything an open reports about the document, initial page's labels
// included. Only the first `sizes_to_read` page sizes are read; later pages
// (if all those read) get the first page's size to stand in.
DocumentInfo read_document_info(const EngineDocument& document, const std::string& path,
                                std::uint64_t initial_page, bool opened_with_password,
                                std::uint64_t sizes_to_read = UINT64_MAX);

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
