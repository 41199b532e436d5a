#pragma once
// Every engine handle this program holds lives in one of these owners, so no
// path forgets to close it; nothing else calls a closing export. Render
// thread only, like the handles themselves.

#include <cstdint>
#include <memory>

#include "core/engine/pdfium_api.h"

namespace engine {

struct DocumentCloser {
    void operator()(pdfium::FPDF_DOCUMENT document) const { pdfium::FPDF_CloseDocument(document); }
};

// With a form, the page's form-field state ends before the page closes.
struct PageCloser {
    pdfium::FPDF_FORMHANDLE form = nullptr;
    void operator()(pdfium::FPDF_PAGE page) const {
        if (form) pdfium::FORM_OnBeforeClosePage(page, form);
        pdfium::FPDF_ClosePage(page);
    }
};

struct TextPageCloser {
    void operator()(pdfium::FPDF_TEXTPAGE text) const { pdfium::FPDFText_ClosePage(text); }
};

struct FindHandleCloser {
    void operator()(pdfium::FPDF_SCHHANDLE finder) const { pdfium::FPDFText_FindClose(finder); }
};

struct BitmapCloser {
    void operator()(pdfium::FPDF_BITMAP bitmap) const { pdfium::FPDFBitmap_Destroy(bitmap); }
};

struct FormHandleCloser {
    void operator()(pdfium::FPDF_FORMHANDLE form) const { pdfium::FPDFDOC_ExitFormFillEnvironment(form); }
};

struct AnnotationCloser {
    void operator()(pdfium::FPDF_ANNOTATION annotation) const { pdfium::FPDFPage_CloseAnnot(annotation); }
};

using ScopedDocument = std::unique_ptr<pdfium::fpdf_document_t, DocumentCloser>;
using ScopedPage = std::unique_ptr<pdfium::fpdf_page_t, PageCloser>;
using ScopedTextPage = std::unique_ptr<pdfium::fpdf_textpage_t, TextPageCloser>;
using ScopedFindHandle = std::unique_ptr<pdfium::fpdf_schhandle_t, FindHandleCloser>;
using ScopedBitmap = std::unique_ptr<pdfium::fpdf_bitmap_t, BitmapCloser>;
using ScopedFormHandle = std::unique_ptr<pdfium::fpdf_form_t, FormHandleCloser>;
using ScopedAnnotation = std::unique_ptr<pdfium::fpdf_annotation_t, AnnotationCloser>;

// The engine takes page indexes as int.
inline constexpr std::uint64_t kMaxPageIndex = 2'147'483'647;

// Null for an index beyond the document or the engine's int range, or a
// page that does not load. With a form, the page's form-field state is set
// up after loading and ended before closing.
inline ScopedPage load_page(pdfium::FPDF_DOCUMENT document, std::uint64_t index,
                            pdfium::FPDF_FORMHANDLE form = nullptr) {
    if (index > kMaxPageIndex) return {};
    const int i = static_cast<int>(index);
    if (i >= pdfium::FPDF_GetPageCount(document)) return {};
    ScopedPage page(pdfium::FPDF_LoadPage(document, i), PageCloser{.form = form});
    if (page && form) pdfium::FORM_OnAfterLoadPage(page.get(), form);
    return page;
}

inline ScopedTextPage load_text_page(pdfium::FPDF_PAGE page) {
    return ScopedTextPage(page ? pdfium::FPDFText_LoadPage(page) : nullptr);
}

}  // namespace engine
