#include "core/print/job_sheets.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstdio>

namespace print {

namespace {

// What a sheet costs in the written file beyond what its page brought (its
// page, content and placement), and a page's form the first time.
constexpr std::uint64_t kSheetBytes = 384;
constexpr std::uint64_t kFormBytes = 256;

// A number as PDF writes it: no exponent.
std::string num(double v) {
    if (!std::isfinite(v) || std::abs(v) < 1e-9) return "0";
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", v);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

Handle rect_array(double left, double bottom, double right, double top) {
    Handle a = Handle::newArray();
    for (const double v : {left, bottom, right, top}) a.appendItem(Handle::newReal(num(v)));
    return a;
}

}  // namespace

// The page's content as a form of its own, so that whatever state it
// leaves and whatever its patterns' space, it lands on its placement.
Handle JobSheets::page_form(TakenPage& page, std::uint64_t index, int turn) {
    if (auto found = forms_.find(index); found != forms_.end()) return found->second;
    // A page of the job's own, never in its page tree, whose form the
    // library makes.
    Handle dict = Handle::newDictionary();
    dict.replaceKey("/Type", Handle::newName("/Page"));
    dict.replaceKey("/MediaBox", rect_array(page.left, page.bottom, page.right, page.top));
    if (!page.resources.isNull()) dict.replaceKey("/Resources", page.resources);
    if (!page.group.isNull()) dict.replaceKey("/Group", page.group);
    QPDFPageObjectHelper shape(job_.makeIndirectObject(dict));
    Handle form = shape.getFormXObjectForPage(false);
    form.replaceStreamData(std::make_shared<KeptData>(std::move(page.content), quiet_), Handle::newName("/FlateDecode"),
                           Handle::newNull());
    // The page's own turn and the job's, clockwise, about the origin: the
    // placement moves it into its rectangle.
    static const int kTurns[4][4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};
    const int* t = kTurns[turn % 4];
    Handle matrix = Handle::newArray();
    for (int i = 0; i < 4; ++i) matrix.appendItem(Handle::newInteger(t[i]));
    matrix.appendItem(Handle::newInteger(0));
    matrix.appendItem(Handle::newInteger(0));
    form.getDict().replaceKey("/Matrix", matrix);
    forms_.emplace(index, form);
    return form;
}

bool JobSheets::add(TakenPage& page, std::uint64_t index, const SheetPage& sheet) {
    const int turn = (page.turn + sheet.rotation) % 4;
    const bool first = !forms_.contains(index);
    Handle form = page_form(page, index, turn);
    const double bottom = static_cast<double>(sheet.sheet_height) - sheet.y - sheet.height;
    const QPDFObjectHandle::Rectangle place(sheet.x, bottom, sheet.x + sheet.width, bottom + sheet.height);

    Handle xobjects = Handle::newDictionary();
    xobjects.replaceKey("/P", form);
    Handle resources = Handle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    Handle dict = Handle::newDictionary();
    dict.replaceKey("/Type", Handle::newName("/Page"));
    dict.replaceKey("/MediaBox", rect_array(0, 0, sheet.sheet_width, sheet.sheet_height));
    dict.replaceKey("/Resources", resources);
    QPDFPageObjectHelper helper(job_.makeIndirectObject(dict));
    std::string content = "q\n" + num(sheet.x) + " " + num(bottom) + " " + num(sheet.width) + " " +
                          num(sheet.height) + " re W n\n";
    content += helper.placeFormXObject(form, "/P", place, false, true, true);
    content += "Q\n";
    helper.getObjectHandle().replaceKey("/Contents", job_.newStream(content));
    QPDFPageDocumentHelper(job_).addPage(helper, false);
    const std::uint64_t before = sheet_bytes_.empty() ? 0 : sheet_bytes_.back();
    sheet_bytes_.push_back(before + kSheetBytes + (first ? kFormBytes + page.bytes : 0));
    return !job_.anyWarnings();
}

std::uint64_t JobSheets::expected_bytes(std::size_t sheets) const {
    if (sheets == 0 || sheet_bytes_.empty()) return 0;
    return sheet_bytes_[std::min(sheets, sheet_bytes_.size()) - 1];
}

JobPdf::Written JobSheets::write(const std::function<bool(std::span<const std::uint8_t>)>& sink,
                                 const std::atomic<bool>& stop, QPDF& file) {
    if (sheet_bytes_.empty()) return JobPdf::Written::Failed;
    // Stored data is read from the file as it is written.
    const std::size_t warnings = file.numWarnings() + job_.numWarnings();
    // A cancel while the writer runs makes the rest quiet; the writer's own
    // work on what is left costs little without the stream data.
    const std::function<bool(std::span<const std::uint8_t>)> guarded_sink = [&](std::span<const std::uint8_t> piece) {
        return !stop.load() && sink(piece);
    };
    SinkPipeline out(guarded_sink, quiet_);
    QPDFWriter writer(job_);
    writer.setOutputPipeline(&out);
    writer.setObjectStreamMode(qpdf_o_disable);
    // Stored streams go out as they are, and the content the judge wrote
    // is compressed already; the sheets' own few bytes are left plain.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.write();
    if (out.refused() || quiet_.load()) return JobPdf::Written::Stopped;
    if (file.numWarnings() + job_.numWarnings() != warnings) return JobPdf::Written::Failed;
    return JobPdf::Written::Done;
}

}  // namespace print
