#include "core/engine/engine_document.h"
#include "core/util/paths.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <unordered_set>
#include <utility>

#include "core/engine/page_content.h"
#include "core/engine/text_search.h"
#include "core/engine/text_util.h"

namespace engine {

namespace p = pdfium;

struct EngineDocument::FileReader {
    std::unique_ptr<platform::ReadOnlyFile> file;
    std::optional<FileStamp> opened;
    p::FPDF_FILEACCESS access{};
    // The whole file as it was at the open; empty when read lazily.
    std::vector<unsigned char> bytes;
    bool whole = false;
    bool changed = false;

    // The engine stops the process when a read it was promised fails (the
    // body of a stream whose head it already has), so no read ever fails.
    // A file read whole answers from the bytes taken at the open, whatever
    // the file does since. A file read lazily answers from the file until it
    // is seen changed in place (the check after the read sees a change made
    // before it or during it), and with zero bytes from then on, which the
    // engine takes as damaged data rather than mixing two files' objects.
    static int get_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
        auto* self = static_cast<FileReader*>(param);
        if (self->whole) {
            const std::uint64_t end = std::uint64_t{position} + size;
            if (end <= self->bytes.size()) {
                std::memcpy(buffer, self->bytes.data() + position, size);
                return 1;
            }
            std::memset(buffer, 0, size);
            return 1;
        }
        if (!self->changed && self->file->read_at(position, buffer, size) && self->opened &&
            stamp_of(self->file->stat()) == self->opened)
            return 1;
        self->changed = true;
        std::memset(buffer, 0, size);
        return 1;
    }

    // Takes the whole file when it is small enough and reads whole; a file
    // cut short meanwhile is read lazily instead.
    void take_whole(std::uint64_t limit) {
        const std::uint64_t size = file->size();
        if (size > limit || size > std::numeric_limits<std::size_t>::max()) return;
        try {
            bytes.resize(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            return;
        }
        whole = size == 0 || file->read_at(0, bytes.data(), bytes.size());
        if (!whole) std::vector<unsigned char>().swap(bytes);
    }
};

std::expected<std::unique_ptr<EngineDocument>, OpenErrorKind> EngineDocument::open_file(
    const std::string& path, const std::optional<std::string>& password, std::uint64_t whole_file_limit) {
    auto reader = std::make_unique<FileReader>();
    // Only regular files are read: a folder opens as a stream on some
    // systems, and a FIFO or a device waits for a writer or reads forever.
    // The engine reads only the file opened here (or its bytes taken now).
    reader->file = platform::open_read_only(path);
    if (!reader->file) return std::unexpected(OpenErrorKind::Other);
    reader->opened = stamp_of(reader->file->stat());
    reader->take_whole(whole_file_limit);
    // A file read whole is as long as the bytes taken, whatever it has grown to since.
    const std::uint64_t size = reader->whole ? reader->bytes.size() : reader->file->size();
    unsigned long length = 0;
    if (size <= std::numeric_limits<unsigned long>::max()) length = static_cast<unsigned long>(size);
    reader->access.m_FileLen = length;
    reader->access.m_GetBlock = &FileReader::get_block;
    reader->access.m_Param = reader.get();

    std::unique_ptr<EngineDocument> doc(new EngineDocument());
    doc->document_.reset(p::FPDF_LoadCustomDocument(&reader->access, password ? password->c_str() : nullptr));
    if (!doc->document_) return std::unexpected(open_error_kind(p::FPDF_GetLastError()));
    doc->reader_ = std::move(reader);
    doc->init_form();
    return doc;
}

std::expected<std::unique_ptr<EngineDocument>, unsigned long> EngineDocument::open_memory(
    std::vector<std::uint8_t> bytes) {
    std::unique_ptr<EngineDocument> doc(new EngineDocument());
    doc->bytes_ = std::move(bytes);
    doc->document_.reset(p::FPDF_LoadMemDocument64(doc->bytes_.data(), doc->bytes_.size(), nullptr));
    if (!doc->document_) return std::unexpected(p::FPDF_GetLastError());
    return doc;
}

std::optional<FileStamp> EngineDocument::opened_stamp() const {
    return reader_ ? reader_->opened : std::nullopt;
}

std::optional<FileStamp> EngineDocument::current_stamp() const {
    return reader_ ? stamp_of(reader_->file->stat()) : std::nullopt;
}

bool EngineDocument::read_whole() const { return !reader_ || reader_->whole; }

bool EngineDocument::give_file_access_to(const std::string& path) const {
    return reader_ && reader_->file->give_access_to(path).has_value();
}

void EngineDocument::init_form() {
    // Version 2 with every callback left null; it must outlive the handle.
    form_info_ = std::make_unique<p::FPDF_FORMFILLINFO>();
    std::memset(form_info_.get(), 0, sizeof(p::FPDF_FORMFILLINFO));
    form_info_->version = 2;
    form_.reset(p::FPDFDOC_InitFormFillEnvironment(document_.get(), form_info_.get()));
    if (form_ && p::FPDF_GetFormType(document_.get()) == p::FORMTYPE_NONE) form_.reset();
    if (!form_) form_info_.reset();
}

// Out of line: the reader's type is complete only here.
EngineDocument::~EngineDocument() = default;

SearchPageCache& EngineDocument::search_pages() const {
    if (!search_pages_) search_pages_ = std::make_unique<SearchPageCache>();
    return *search_pages_;
}

OpenErrorKind open_error_kind(unsigned long last_error) {
    switch (last_error) {
        case p::FPDF_ERR_PASSWORD: return OpenErrorKind::Password;
        case p::FPDF_ERR_FORMAT: return OpenErrorKind::Format;
        case p::FPDF_ERR_FILE: return OpenErrorKind::File;
        default: return OpenErrorKind::Other;
    }
}

std::string format_creation_date(std::string_view raw) {
    std::string text = trim_unicode(raw);
    std::string_view rest = text;
    while (rest.starts_with("D:")) rest.remove_prefix(2);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits < 8) return {};
    std::string out;
    out.append(rest.substr(0, 4)).append("-").append(rest.substr(4, 2)).append("-").append(rest.substr(6, 2));
    if (digits >= 12) out.append(" ").append(rest.substr(8, 2)).append(":").append(rest.substr(10, 2));
    return out;
}

std::string pdf_version_text(std::optional<int> reported) {
    if (!reported) return {};
    const int v = *reported;
    if (v >= 10 && v <= 17) return std::string("1.") + static_cast<char>('0' + (v - 10));
    if (v == 20) return "2.0";
    return {};
}

// Revisions from 3 up use the revision-3 bits: later handlers (AES-256 is
// revision 5 or 6) keep that meaning, so they must not count as unrestricted.
bool permits_printing(unsigned long permissions, int revision) {
    if (revision < 2) return true;
    return (permissions & 4u) != 0;
}

bool permits_assembling(unsigned long permissions, int revision) {
    if (revision < 2) return true;
    if (revision == 2) return (permissions & 8u) != 0;
    return (permissions & 1024u) != 0;
}

namespace {

template <class Fetch>
std::vector<unsigned char> read_buffer(Fetch fetch) {
    const unsigned long length = fetch(nullptr, 0);
    if (length == 0) return {};
    std::vector<unsigned char> buffer(length);
    const unsigned long got = fetch(buffer.data(), length);
    if (got == 0 || got > length) return {};
    buffer.resize(got);
    return buffer;
}

std::string meta_text(const EngineDocument& document, const char* tag) {
    const auto bytes = read_buffer([&](void* buffer, unsigned long length) {
        return p::FPDF_GetMetaText(document.handle(), tag, buffer, length);
    });
    return trim_unicode(utf16le_to_utf8_lossy(bytes));
}

}  // namespace

std::vector<OutlineEntry> read_outline(const EngineDocument& document) {
    std::vector<OutlineEntry> entries;
    const p::FPDF_DOCUMENT doc = document.handle();
    struct Item {
        p::FPDF_BOOKMARK entry;
        p::FPDF_BOOKMARK parent;
    };
    std::vector<Item> stack{{p::FPDFBookmark_GetFirstChild(doc, nullptr), nullptr}};
    std::unordered_set<p::FPDF_BOOKMARK> visited;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (!item.entry || !visited.insert(item.entry).second) continue;
        stack.push_back({p::FPDFBookmark_GetNextSibling(doc, item.entry), item.parent});
        stack.push_back({p::FPDFBookmark_GetFirstChild(doc, item.entry), item.entry});

        const auto bytes = read_buffer([&](void* buffer, unsigned long length) {
            return p::FPDFBookmark_GetTitle(item.entry, buffer, length);
        });
        std::string title = trim_unicode(utf16le_to_utf8_lossy(bytes));
        if (title.empty()) continue;
        OutlineEntry out;
        out.title = std::move(title);
        out.level = item.parent ? 1 : 0;
        if (const p::FPDF_DEST dest = p::FPDFBookmark_GetDest(doc, item.entry)) {
            const int index = p::FPDFDest_GetDestPageIndex(doc, dest);
            if (index >= 0) out.page = static_cast<std::uint32_t>(index);
        }
        entries.push_back(std::move(out));
    }
    return entries;
}

PageSize size_stand_in(const EngineDocument& document) {
    return page_size(document, 0, PageSize{.width = 612, .height = 792});
}

PageSize page_size(const EngineDocument& document, std::uint64_t page, PageSize stand_in) {
    p::FS_SIZEF size{};
    // A crop box wholly outside the media box leaves the engine a page of
    // no size, which is no size to lay out or print either.
    if (page > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ||
        !p::FPDF_GetPageSizeByIndexF(document.handle(), static_cast<int>(page), &size) || !(size.width > 0) ||
        !(size.height > 0))
        return stand_in;
    return PageSize{.width = size.width, .height = size.height};
}

PageRange open_size_window(std::uint64_t initial_page, std::uint64_t page_count) {
    if (page_count == 0) return PageRange::none();
    const std::uint64_t centre = std::min(initial_page, page_count - 1);
    const std::uint64_t first = centre > kSizesAroundStart ? centre - kSizesAroundStart : 0;
    return PageRange{.first = first, .last = std::min(centre + kSizesAroundStart, page_count - 1)};
}

DocumentInfo read_document_info(const EngineDocument& document, const std::string& path,
                                std::uint64_t initial_page, bool opened_with_password,
                                std::optional<PageRange> sizes_read) {
    DocumentInfo info;
    const p::FPDF_DOCUMENT doc = document.handle();

    const std::uint64_t count = static_cast<std::uint64_t>(std::max(p::FPDF_GetPageCount(doc), 0));
    const PageSize stand_in = size_stand_in(document);
    info.page_sizes.assign(count, stand_in);
    const PageRange window = sizes_read ? *sizes_read : PageRange{.first = 0, .last = count - 1};
    for (std::uint64_t page = window.first; count > 0 && page <= std::min(window.last, count - 1); ++page)
        info.page_sizes[page] = page_size(document, page, stand_in);

    const std::uint64_t pages = info.page_sizes.size();
    info.page_labels.assign(pages, std::string());
    if (pages > 0) {
        const auto read_label = [&](std::uint64_t page) {
            if (auto label = read_page_label(document, page)) info.page_labels[page] = std::move(*label);
        };
        const std::uint64_t first = initial_page >= 5 ? initial_page - 5 : 0;
        const std::uint64_t last = initial_page >= pages - 1 ? pages - 1 : std::min(initial_page + 5, pages - 1);
        for (std::uint64_t page = first; page <= last; ++page) read_label(page);
        // The toolbar names the first and the last page: read now, they do
        // not change on screen when the others come, long after the page.
        if (first > 0) read_label(0);
        if (last < pages - 1 || first > last) read_label(pages - 1);
    }

    info.outline = read_outline(document);
    info.title = meta_text(document, "Title");
    info.author = meta_text(document, "Author");
    info.creation_date = format_creation_date(meta_text(document, "CreationDate"));

    int version = 0;
    info.pdf_version = pdf_version_text(p::FPDF_GetFileVersion(doc, &version) ? std::optional<int>(version)
                                                                                 : std::nullopt);

    std::error_code ec;
    const auto size = std::filesystem::file_size(util::to_fs_path(path), ec);
    if (!ec) info.file_size = static_cast<std::uint64_t>(size);

    const unsigned long permissions = p::FPDF_GetDocPermissions(doc);
    const int revision = p::FPDF_GetSecurityHandlerRevision(doc);
    info.can_print = permits_printing(permissions, revision);
    info.can_edit = !opened_with_password && permits_assembling(permissions, revision);
    return info;
}

}  // namespace engine
