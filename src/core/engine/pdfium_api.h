/*
 * A single macro list of exports drives the binding: it is expanded into the pointer members of
 * Functions, into the name lookups of load_bindings and into inline wrappers named like the
 * exports. A wrapper takes engine_mutex, fetches the installed table through functions() and
 * forwards its arguments. A new export therefore needs just one new list entry, and no wrapper may
 * be called before bindings are installed. The handles and records carry the arguments across a C
 * boundary where nothing checks them, so their layout and the signatures have to match the library
 * exactly.
 */
#pragma once
// The PDF engine's C interface as this program calls it: the types and
// records it passes (laid out as the library expects them), one table of the
// exports bound by name, and wrappers that take the process-wide engine lock
// around every call.

#include <cstddef>
#include <expected>
#include <mutex>
#include <string>

#include "platform/dynamic_library.h"

namespace engine::pdfium {

// These types are only declared, so their handles can't be dereferenced or deleted and go back to
// the library through its own close calls. A separate type for each handle lets the compiler
// refuse a page where a bitmap is expected, which a plain void pointer would accept.
struct fpdf_document_t;
struct fpdf_page_t;
struct fpdf_bitmap_t;
struct fpdf_textpage_t;
struct fpdf_schhandle_t;
// The list binds no closing call for links, destinations, actions and bookmarks. Their handles
// belong to the document and must not be used after it is closed.
struct fpdf_link_t;
struct fpdf_dest_t;
struct fpdf_action_t;
struct fpdf_bookmark_t;
struct fpdf_form_t;
struct fpdf_widget_t;
// A handle from FPDFPage_GetAnnot has to be given back with FPDFPage_CloseAnnot, and this should
// happen before its page is closed.
struct fpdf_annotation_t;
// A page object belongs to its page until FPDFPage_RemoveObject takes it out. From then on the
// caller owns it and frees it with FPDFPageObj_Destroy.
struct fpdf_pageobject_t;
// This type and the next two occur only as pointers in the form-fill record, so a declaration is
// enough to give that record its right size.
struct fpdf_filehandler_t;
struct fpdf_bstr_t;
struct ipdf_jsplatform_t;

using FPDF_DOCUMENT = fpdf_document_t*;
using FPDF_PAGE = fpdf_page_t*;
using FPDF_BITMAP = fpdf_bitmap_t*;
using FPDF_TEXTPAGE = fpdf_textpage_t*;
using FPDF_SCHHANDLE = fpdf_schhandle_t*;
using FPDF_LINK = fpdf_link_t*;
using FPDF_DEST = fpdf_dest_t*;
using FPDF_ACTION = fpdf_action_t*;
using FPDF_BOOKMARK = fpdf_bookmark_t*;
using FPDF_FORMHANDLE = fpdf_form_t*;
using FPDF_WIDGET = fpdf_widget_t*;
using FPDF_ANNOTATION = fpdf_annotation_t*;
using FPDF_PAGEOBJECT = fpdf_pageobject_t*;

using FPDF_BOOL = int;
using FPDF_DWORD = unsigned long;
using FPDF_BYTESTRING = const char*;
using FPDF_WIDESTRING = const unsigned short*;

// Results of FPDF_GetLastError, typed like its return value. The code describes the latest
// failure, so it has to be read before another engine call replaces it. Each wrapper releases the
// lock when it returns; where other threads use the engine, hold engine_mutex() over both the
// failing call and the query.
inline constexpr unsigned long FPDF_ERR_SUCCESS = 0;
inline constexpr unsigned long FPDF_ERR_UNKNOWN = 1;
inline constexpr unsigned long FPDF_ERR_FILE = 2;
inline constexpr unsigned long FPDF_ERR_FORMAT = 3;
// Reported both when a password is needed and none was given and when the given one is wrong.
inline constexpr unsigned long FPDF_ERR_PASSWORD = 4;
inline constexpr unsigned long FPDF_ERR_SECURITY = 5;
inline constexpr unsigned long FPDF_ERR_PAGE = 6;

// What FPDF_GetFormType gives for a document without an interactive form.
inline constexpr int FORMTYPE_NONE = 0;
// A result of FPDFPageObj_GetType. Form here means a reusable group of page content, not a form
// with fields to fill in.
inline constexpr int FPDF_PAGEOBJ_FORM = 5;
// Results of FPDFAnnot_GetSubtype. This one and the next three mark up text, and the area they
// cover is described by quads, read with the attachment point calls.
inline constexpr int FPDF_ANNOT_HIGHLIGHT = 9;
inline constexpr int FPDF_ANNOT_UNDERLINE = 10;
inline constexpr int FPDF_ANNOT_SQUIGGLY = 11;
inline constexpr int FPDF_ANNOT_STRIKEOUT = 12;
// The annotation that shows a form field on the page. It is the kind for which
// FPDFAnnot_GetFormFieldType is meaningful.
inline constexpr int FPDF_ANNOT_WIDGET = 20;
// Bits of an annotation's flag word, as FPDFAnnot_GetFlags returns it. Test them with & and
// combine them with |: hidden and print together are 2 | 4 = 6. FPDFAnnot_SetFlags replaces the
// whole word, so to change one bit, read the word first: 6 & ~2 leaves 4 and keeps the print bit.
inline constexpr int FPDF_ANNOT_FLAG_INVISIBLE = 1 << 0;
inline constexpr int FPDF_ANNOT_FLAG_HIDDEN = 1 << 1;
inline constexpr int FPDF_ANNOT_FLAG_PRINT = 1 << 2;
// Bit 3 has no constant here, so the shifts go from 2 to 4 on purpose and must not be renumbered.
inline constexpr int FPDF_ANNOT_FLAG_NOROTATE = 1 << 4;
inline constexpr int FPDF_ANNOT_FLAG_NOVIEW = 1 << 5;
// This flag and the next go into the flags argument of the rendering calls, not into an
// annotation's flag word. The two sets share numbers: 1 asks for annotations to be drawn here but
// means invisible there. Both together are 0x801.
inline constexpr int FPDF_ANNOT = 0x01;
inline constexpr int FPDF_PRINTING = 0x800;
// The FPDFAction_GetType result for an action that opens a URI; FPDFAction_GetURIPath then reads
// the target.
inline constexpr unsigned long PDFACTION_URI = 3;

// Filled by FPDF_GetPageSizeByIndexF, which gives a page's size by index without the page having
// to be loaded first.
struct FS_SIZEF {
    float width;
    float height;
};

// The member order is left, top, right, bottom, and in page coordinates y grows upwards, so top is
// normally the larger value. Calls that return edges through separate pointers differ in order:
// FPDFText_GetRect takes left, top, right, bottom, but FPDFText_GetCharBox takes left, right,
// bottom, top. All of those are double pointers, so the compiler can't notice a swap.
struct FS_RECTF {
    float left;
    float top;
    float right;
    float bottom;
};

// Four corner points rather than two edges, because marked text may run at an angle. An upright
// box round it needs the smallest and largest of the four x and y values. An annotation can have
// several quads, one for each index below FPDFAnnot_CountAttachmentPoints.
struct FS_QUADPOINTSF {
    float x1, y1, x2, y2, x3, y3, x4, y4;
};

// Maps a point by x' = a*x + c*y + e and y' = b*x + d*y + f. With a = d = 2, b = c = 0, e = 10 and
// f = 20, the point (3, 4) goes to (16, 28). Swapping b and c would reverse the direction of a
// rotation.
struct FS_MATRIX {
    float a;
    float b;
    float c;
    float d;
    float e;
    float f;
};

// Note: m_FileLen is `unsigned long`, 32 bits on 64-bit Windows.
struct FPDF_FILEACCESS {
    // Where the type has 32 bits, a longer file can't be described and a cast would wrap:
    // 4,294,967,396 bytes would arrive as 100. Check the length before assigning it. Widening the
    // member instead would move the two below it away from where the library reads them.
    unsigned long m_FileLen;
    // The library calls this to read `size` bytes at `position` into pBuf; a nonzero result means
    // success and zero means failure. Reads can come at any time while the document is open, not
    // just during loading, so the data source has to live until the document is closed. When the
    // read comes from a wrapped call, the engine lock is held, and a slow source delays other
    // threads too.
    int (*m_GetBlock)(void* param, unsigned long position, unsigned char* pBuf, unsigned long size);
    // Handed back unchanged as `param`, which is how the reader finds its own state.
    void* m_Param;
};

// Passed to the two save calls. It has no user pointer, so a writer that needs state places this
// record at the start of a larger one and converts pThis back to it.
struct FPDF_FILEWRITE {
    int version;
    // Called repeatedly with consecutive pieces of the output, which have to be appended in order.
    // Returning zero reports a failed write and makes the save fail. pData is only valid during
    // the call, so a writer that keeps the bytes must copy them.
    int (*WriteBlock)(FPDF_FILEWRITE* pThis, const void* pData, unsigned long size);
};

// Eight 16-bit members, 16 bytes in all. FFI_GetLocalTime returns it by value, so its size and
// member types decide how the result travels between the two sides.
struct FPDF_SYSTEMTIME {
    unsigned short wYear;
    unsigned short wMonth;
    // The weekday stands between month and day. Initialising by position with year, month and day
    // would put the day in here.
    unsigned short wDayOfWeek;
    unsigned short wDay;
    unsigned short wHour;
    unsigned short wMinute;
    unsigned short wSecond;
    unsigned short wMilliseconds;
};

// Declared in full so that the library, which may read any member up to its
// version, only ever finds nulls; we always zero-fill it.
struct FPDF_FORMFILLINFO {
    // Tells the library how far into the record it may read. The members are found by offset, so
    // their order and types are fixed; adding, removing or moving one would make the library call
    // the wrong function.
    int version;
    // Callbacks take the record's own address as their first argument, which allows an
    // implementation to keep its state in a larger struct that begins with this record.
    void (*Release)(FPDF_FORMFILLINFO* pThis);
    void (*FFI_Invalidate)(FPDF_FORMFILLINFO* pThis, FPDF_PAGE page, double left, double top, double right,
                           double bottom);
    void (*FFI_OutputSelectedRect)(FPDF_FORMFILLINFO* pThis, FPDF_PAGE page, double left, double top,
                                   double right, double bottom);
    void (*FFI_SetCursor)(FPDF_FORMFILLINFO* pThis, int nCursorType);
    // The returned id is what the library later passes to FFI_KillTimer, and the timer function
    // expects that same id as its argument.
    int (*FFI_SetTimer)(FPDF_FORMFILLINFO* pThis, int uElapse, void (*lpTimerFunc)(int idEvent));
    void (*FFI_KillTimer)(FPDF_FORMFILLINFO* pThis, int nTimerID);
    FPDF_SYSTEMTIME (*FFI_GetLocalTime)(FPDF_FORMFILLINFO* pThis);
    void (*FFI_OnChange)(FPDF_FORMFILLINFO* pThis);
    FPDF_PAGE (*FFI_GetPage)(FPDF_FORMFILLINFO* pThis, FPDF_DOCUMENT document, int nPageIndex);
    FPDF_PAGE (*FFI_GetCurrentPage)(FPDF_FORMFILLINFO* pThis, FPDF_DOCUMENT document);
    int (*FFI_GetRotation)(FPDF_FORMFILLINFO* pThis, FPDF_PAGE page);
    void (*FFI_ExecuteNamedAction)(FPDF_FORMFILLINFO* pThis, FPDF_BYTESTRING namedAction);
    void (*FFI_SetTextFieldFocus)(FPDF_FORMFILLINFO* pThis, FPDF_WIDESTRING value, FPDF_DWORD valueLen,
                                  FPDF_BOOL is_focus);
    void (*FFI_DoURIAction)(FPDF_FORMFILLINFO* pThis, FPDF_BYTESTRING bsURI);
    void (*FFI_DoGoToAction)(FPDF_FORMFILLINFO* pThis, int nPageIndex, int zoomMode, float* fPosArray,
                             int sizeofArray);
    // A data pointer among the function pointers, left null by the zero fill. It still has to be
    // declared, because it holds the place of everything after it.
    ipdf_jsplatform_t* m_pJsPlatform;
    // Version 2.
    FPDF_BOOL xfa_disabled;
    void (*FFI_DisplayCaret)(FPDF_FORMFILLINFO* pThis, FPDF_PAGE page, FPDF_BOOL bVisible, double left,
                             double top, double right, double bottom);
    int (*FFI_GetCurrentPageIndex)(FPDF_FORMFILLINFO* pThis, FPDF_DOCUMENT document);
    void (*FFI_SetCurrentPage)(FPDF_FORMFILLINFO* pThis, FPDF_DOCUMENT document, int iCurPage);
    void (*FFI_GotoURL)(FPDF_FORMFILLINFO* pThis, FPDF_DOCUMENT document, FPDF_WIDESTRING wsURL);
    void (*FFI_GetPageViewRect)(FPDF_FORMFILLINFO* pThis, FPDF_PAGE page, double* left, double* top,
                                double* right, double* bottom);
    void (*FFI_PageEvent)(FPDF_FORMFILLINFO* pThis, int page_count, FPDF_DWORD event_type);
    FPDF_BOOL (*FFI_PopupMenu)(FPDF_FORMFILLINFO* pThis, FPDF_PAGE page, FPDF_WIDGET hWidget, int menuFlag,
                               float x, float y);
    fpdf_filehandler_t* (*FFI_OpenFile)(FPDF_FORMFILLINFO* pThis, int fileFlag, FPDF_WIDESTRING wsURL,
                                        const char* mode);
    void (*FFI_EmailTo)(FPDF_FORMFILLINFO* pThis, fpdf_filehandler_t* fileHandler, FPDF_WIDESTRING pTo,
                        FPDF_WIDESTRING pSubject, FPDF_WIDESTRING pCC, FPDF_WIDESTRING pBcc,
                        FPDF_WIDESTRING pMsg);
    void (*FFI_UploadTo)(FPDF_FORMFILLINFO* pThis, fpdf_filehandler_t* fileHandler, int fileFlag,
                         FPDF_WIDESTRING uploadTo);
    int (*FFI_GetPlatform)(FPDF_FORMFILLINFO* pThis, void* platform, int length);
    int (*FFI_GetLanguage)(FPDF_FORMFILLINFO* pThis, void* language, int length);
    fpdf_filehandler_t* (*FFI_DownloadFromURL)(FPDF_FORMFILLINFO* pThis, FPDF_WIDESTRING URL);
    FPDF_BOOL (*FFI_PostRequestURL)(FPDF_FORMFILLINFO* pThis, FPDF_WIDESTRING wsURL, FPDF_WIDESTRING wsData,
                                    FPDF_WIDESTRING wsContentType, FPDF_WIDESTRING wsEncode,
                                    FPDF_WIDESTRING wsHeader, fpdf_bstr_t* response);
    FPDF_BOOL (*FFI_PutRequestURL)(FPDF_FORMFILLINFO* pThis, FPDF_WIDESTRING wsURL, FPDF_WIDESTRING wsData,
                                   FPDF_WIDESTRING wsEncode);
    void (*FFI_OnFocusChange)(FPDF_FORMFILLINFO* param, FPDF_ANNOTATION annot, int page_index);
    void (*FFI_DoURIActionWithKeyboardModifier)(FPDF_FORMFILLINFO* param, FPDF_BYTESTRING uri, int modifiers);
};

// Every export the program binds, all at once. The print path's own entry
// points (FPDF_SetPrintMode, FPDF_RenderPage, which only Windows builds of
// the library have) are looked up by that path itself.
#define TARVOK_PDFIUM_FUNCTIONS(X)                                                                              \
    X(void, FPDF_InitLibrary, (), ())                                                                           \
    X(FPDF_DOCUMENT, FPDF_LoadCustomDocument, (FPDF_FILEACCESS * access, FPDF_BYTESTRING password),             \
      (access, password))                                                                                       \
    X(FPDF_DOCUMENT, FPDF_LoadMemDocument64, (const void* data, std::size_t size, FPDF_BYTESTRING password),    \
      (data, size, password))                                                                                   \
    X(unsigned long, FPDF_GetLastError, (), ())                                                                 \
    X(void, FPDF_CloseDocument, (FPDF_DOCUMENT doc), (doc))                                                     \
    X(int, FPDF_GetPageCount, (FPDF_DOCUMENT doc), (doc))                                                       \
    X(FPDF_BOOL, FPDF_GetPageSizeByIndexF, (FPDF_DOCUMENT doc, int index, FS_SIZEF* size), (doc, index, size))  \
    X(unsigned long, FPDF_GetPageLabel, (FPDF_DOCUMENT doc, int index, void* buffer, unsigned long length),     \
      (doc, index, buffer, length))                                                                             \
    X(FPDF_PAGE, FPDF_LoadPage, (FPDF_DOCUMENT doc, int index), (doc, index))                                   \
    X(void, FPDF_ClosePage, (FPDF_PAGE page), (page))                                                           \
    X(float, FPDF_GetPageWidthF, (FPDF_PAGE page), (page))                                                      \
    X(float, FPDF_GetPageHeightF, (FPDF_PAGE page), (page))                                                     \
    X(FPDF_BITMAP, FPDFBitmap_CreateEx, (int width, int height, int format, void* first_scan, int stride),      \
      (width, height, format, first_scan, stride))                                                              \
    X(FPDF_BOOL, FPDFBitmap_FillRect,                                                                           \
      (FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color),                         \
      (bitmap, left, top, width, height, color))                                                                \
    X(void, FPDFBitmap_Destroy, (FPDF_BITMAP bitmap), (bitmap))                                                 \
    X(void, FPDF_RenderPageBitmap,                                                                              \
      (FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate,       \
       int flags),                                                                                              \
      (bitmap, page, start_x, start_y, size_x, size_y, rotate, flags))                                          \
    X(void, FPDF_RenderPageBitmapWithMatrix,                                                                    \
      (FPDF_BITMAP bitmap, FPDF_PAGE page, const FS_MATRIX* matrix, const FS_RECTF* clip, int flags),           \
      (bitmap, page, matrix, clip, flags))                                                                      \
    X(FPDF_FORMHANDLE, FPDFDOC_InitFormFillEnvironment, (FPDF_DOCUMENT doc, FPDF_FORMFILLINFO * info),          \
      (doc, info))                                                                                              \
    X(void, FPDFDOC_ExitFormFillEnvironment, (FPDF_FORMHANDLE form), (form))                                    \
    X(int, FPDF_GetFormType, (FPDF_DOCUMENT doc), (doc))                                                        \
    X(void, FORM_OnAfterLoadPage, (FPDF_PAGE page, FPDF_FORMHANDLE form), (page, form))                         \
    X(void, FORM_OnBeforeClosePage, (FPDF_PAGE page, FPDF_FORMHANDLE form), (page, form))                       \
    X(void, FPDF_FFLDraw,                                                                                       \
      (FPDF_FORMHANDLE form, FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,          \
       int size_y, int rotate, int flags),                                                                      \
      (form, bitmap, page, start_x, start_y, size_x, size_y, rotate, flags))                                    \
    X(void, FPDF_SetFormFieldHighlightColor, (FPDF_FORMHANDLE form, int field_type, unsigned long color),       \
      (form, field_type, color))                                                                                \
    X(void, FPDF_SetFormFieldHighlightAlpha, (FPDF_FORMHANDLE form, unsigned char alpha), (form, alpha))        \
    X(FPDF_TEXTPAGE, FPDFText_LoadPage, (FPDF_PAGE page), (page))                                               \
    X(void, FPDFText_ClosePage, (FPDF_TEXTPAGE text), (text))                                                   \
    X(int, FPDFText_CountChars, (FPDF_TEXTPAGE text), (text))                                                   \
    X(unsigned int, FPDFText_GetUnicode, (FPDF_TEXTPAGE text, int index), (text, index))                        \
    X(int, FPDFText_GetBoundedText,                                                                             \
      (FPDF_TEXTPAGE text, double left, double top, double right, double bottom, unsigned short* buffer,       \
       int length),                                                                                             \
      (text, left, top, right, bottom, buffer, length))                                                         \
    X(FPDF_BOOL, FPDFText_GetLooseCharBox, (FPDF_TEXTPAGE text, int index, FS_RECTF* rect), (text, index, rect)) \
    X(FPDF_BOOL, FPDFText_GetCharBox,                                                                           \
      (FPDF_TEXTPAGE text, int index, double* left, double* right, double* bottom, double* top),                \
      (text, index, left, right, bottom, top))                                                                  \
    X(FPDF_BOOL, FPDFText_GetCharOrigin, (FPDF_TEXTPAGE text, int index, double* x, double* y), (text, index, x, y)) \
    X(FPDF_SCHHANDLE, FPDFText_FindStart,                                                                       \
      (FPDF_TEXTPAGE text, FPDF_WIDESTRING what, unsigned long flags, int start), (text, what, flags, start))  \
    X(FPDF_BOOL, FPDFText_FindNext, (FPDF_SCHHANDLE search), (search))                                          \
    X(int, FPDFText_GetSchResultIndex, (FPDF_SCHHANDLE search), (search))                                       \
    X(int, FPDFText_GetSchCount, (FPDF_SCHHANDLE search), (search))                                             \
    X(void, FPDFText_FindClose, (FPDF_SCHHANDLE search), (search))                                              \
    X(int, FPDFText_CountRects, (FPDF_TEXTPAGE text, int start, int count), (text, start, count))               \
    X(FPDF_BOOL, FPDFText_GetRect,                                                                              \
      (FPDF_TEXTPAGE text, int index, double* left, double* top, double* right, double* bottom),                \
      (text, index, left, top, right, bottom))                                                                  \
    X(FPDF_BOOL, FPDFLink_Enumerate, (FPDF_PAGE page, int* start_pos, FPDF_LINK* link), (page, start_pos, link)) \
    X(FPDF_DEST, FPDFLink_GetDest, (FPDF_DOCUMENT doc, FPDF_LINK link), (doc, link))                            \
    X(FPDF_BOOL, FPDFLink_GetAnnotRect, (FPDF_LINK link, FS_RECTF* rect), (link, rect))                         \
    X(FPDF_ACTION, FPDFLink_GetAction, (FPDF_LINK link), (link))                                                \
    X(unsigned long, FPDFAction_GetType, (FPDF_ACTION action), (action))                                        \
    X(unsigned long, FPDFAction_GetURIPath,                                                                     \
      (FPDF_DOCUMENT doc, FPDF_ACTION action, void* buffer, unsigned long length), (doc, action, buffer, length)) \
    X(int, FPDFDest_GetDestPageIndex, (FPDF_DOCUMENT doc, FPDF_DEST dest), (doc, dest))                         \
    X(FPDF_BOOKMARK, FPDFBookmark_GetFirstChild, (FPDF_DOCUMENT doc, FPDF_BOOKMARK bookmark), (doc, bookmark))  \
    X(FPDF_BOOKMARK, FPDFBookmark_GetNextSibling, (FPDF_DOCUMENT doc, FPDF_BOOKMARK bookmark), (doc, bookmark)) \
    X(unsigned long, FPDFBookmark_GetTitle, (FPDF_BOOKMARK bookmark, void* buffer, unsigned long length),       \
      (bookmark, buffer, length))                                                                               \
    X(FPDF_DEST, FPDFBookmark_GetDest, (FPDF_DOCUMENT doc, FPDF_BOOKMARK bookmark), (doc, bookmark))            \
    X(unsigned long, FPDF_GetMetaText,                                                                          \
      (FPDF_DOCUMENT doc, FPDF_BYTESTRING tag, void* buffer, unsigned long length), (doc, tag, buffer, length)) \
    X(FPDF_BOOL, FPDF_GetFileVersion, (FPDF_DOCUMENT doc, int* version), (doc, version))                        \
    X(unsigned long, FPDF_GetDocPermissions, (FPDF_DOCUMENT doc), (doc))                                        \
    X(int, FPDF_GetSecurityHandlerRevision, (FPDF_DOCUMENT doc), (doc))                                         \
    X(FPDF_DOCUMENT, FPDF_CreateNewDocument, (), ())                                                            \
    X(FPDF_BOOL, FPDF_ImportPages, (FPDF_DOCUMENT dest, FPDF_DOCUMENT src, FPDF_BYTESTRING range, int index),   \
      (dest, src, range, index))                                                                                \
    X(FPDF_BOOL, FPDF_SaveAsCopy, (FPDF_DOCUMENT doc, FPDF_FILEWRITE * writer, FPDF_DWORD flags),               \
      (doc, writer, flags))                                                                                     \
    X(FPDF_BOOL, FPDF_SaveWithVersion,                                                                          \
      (FPDF_DOCUMENT doc, FPDF_FILEWRITE * writer, FPDF_DWORD flags, int version), (doc, writer, flags, version)) \
    X(int, FPDFPage_Flatten, (FPDF_PAGE page, int flag), (page, flag))                                          \
    X(int, FPDFPage_GetAnnotCount, (FPDF_PAGE page), (page))                                                    \
    X(FPDF_ANNOTATION, FPDFPage_GetAnnot, (FPDF_PAGE page, int index), (page, index))                           \
    X(void, FPDFPage_CloseAnnot, (FPDF_ANNOTATION annot), (annot))                                              \
    X(int, FPDFAnnot_GetSubtype, (FPDF_ANNOTATION annot), (annot))                                              \
    X(int, FPDFAnnot_GetFlags, (FPDF_ANNOTATION annot), (annot))                                                \
    X(int, FPDFAnnot_GetFormFieldType, (FPDF_FORMHANDLE form, FPDF_ANNOTATION annot), (form, annot))          \
    X(FPDF_BOOL, FPDFAnnot_HasKey, (FPDF_ANNOTATION annot, FPDF_BYTESTRING key), (annot, key))                  \
    X(std::size_t, FPDFAnnot_CountAttachmentPoints, (FPDF_ANNOTATION annot), (annot))                            \
    X(FPDF_BOOL, FPDFAnnot_GetAttachmentPoints, (FPDF_ANNOTATION annot, std::size_t index, FS_QUADPOINTSF* quad), \
      (annot, index, quad))                                                                                     \
    X(FPDF_BOOL, FPDFAnnot_SetRect, (FPDF_ANNOTATION annot, const FS_RECTF* rect), (annot, rect))                \
    X(int, FPDFPage_GetRotation, (FPDF_PAGE page), (page))                                                      \
    X(FPDF_BOOL, FPDFAnnot_SetFlags, (FPDF_ANNOTATION annot, int flags), (annot, flags))                        \
    X(int, FPDFPage_CountObjects, (FPDF_PAGE page), (page))                                                     \
    X(FPDF_PAGEOBJECT, FPDFPage_GetObject, (FPDF_PAGE page, int index), (page, index))                          \
    X(int, FPDFPageObj_GetType, (FPDF_PAGEOBJECT object), (object))                                            \
    X(FPDF_BOOL, FPDFPageObj_GetMatrix, (FPDF_PAGEOBJECT object, FS_MATRIX* matrix), (object, matrix))           \
    X(FPDF_BOOL, FPDF_GetPageBoundingBox, (FPDF_PAGE page, FS_RECTF* rect), (page, rect))                        \
    X(FPDF_BOOL, FPDFPage_RemoveObject, (FPDF_PAGE page, FPDF_PAGEOBJECT object), (page, object))              \
    X(void, FPDFPageObj_Destroy, (FPDF_PAGEOBJECT object), (object))                                            \
    X(FPDF_BOOL, FPDFPage_GenerateContent, (FPDF_PAGE page), (page))

// One pointer for each entry of the list, named after its export. All start as null, but
// load_bindings gives up as soon as one lookup fails, so a table it returns is completely filled.
struct Functions {
// An entry has four parts: return type, name, parameter list and the bare argument names. The last
// two stand in their own parentheses so that their commas don't split the macro's arguments.
// FPDF_GetPageCount becomes `int(*FPDF_GetPageCount)(FPDF_DOCUMENT doc) = nullptr;`, and `args`
// goes unused here.
#define TARVOK_PDFIUM_MEMBER(ret, name, params, args) ret(*name) params = nullptr;
    TARVOK_PDFIUM_FUNCTIONS(TARVOK_PDFIUM_MEMBER)
#undef TARVOK_PDFIUM_MEMBER
};

// Keeps the library and the addresses taken from it together. The pointers lead into the loaded
// library's code, so a copy of the table is only usable while that library stays loaded.
struct Bindings {
    platform::DynamicLibrary library;
    Functions functions;
};

// Loads the library file (a path, or a bare name for the system's search)
// and resolves every export by name. Fails on the first missing export.
std::expected<Bindings, std::string> load_bindings(const std::string& path);

// Installs bindings for the whole process and initialises the library, once.
// Returns false when bindings were installed before; the given ones are then
// released and the installed ones stay.
bool install_bindings(Bindings bindings);

// Turns true only once the library's initialisation has returned, since the pointer it tests is
// stored after that.
bool bindings_installed();

// Binds from the folder's copy of the library, then through the system's
// search. Bindings already installed in the process are reused. The error is
// the second attempt's.
std::expected<void, std::string> bind(const std::string& library_dir);

// The installed library, for the print path's own lookups.
const platform::DynamicLibrary& installed_library();

// The installed table; only valid after a successful bind.
const Functions& functions();

// The one lock that every call into the engine is made under.
std::recursive_mutex& engine_mutex();

// For FPDF_GetPageCount this gives a function that locks and returns
// `functions().FPDF_GetPageCount(doc)`; returning the call also works for void exports. The lock
// covers one call only. A sequence that other threads must not interrupt, such as a search and the
// reading of its result, has to hold engine_mutex() for its whole length, which the recursive
// mutex permits.
#define TARVOK_PDFIUM_WRAPPER(ret, name, params, args) \
    inline ret name params {                           \
        std::lock_guard lock(engine_mutex());          \
        return functions().name args;                  \
    }
// Inline definitions let several source files include this header without clashing at link time.
// Code that takes a pointer from functions() directly goes past the lock and has to take it
// itself.
TARVOK_PDFIUM_FUNCTIONS(TARVOK_PDFIUM_WRAPPER)
#undef TARVOK_PDFIUM_WRAPPER

}  // namespace engine::pdfium
