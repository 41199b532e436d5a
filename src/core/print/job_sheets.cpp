#include "core/print/job_sheets.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace print {

namespace {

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

// A sheet's image data, compressed already, handed to the writer.
class ImageData final : public QPDFObjectHandle::StreamDataProvider {
public:
    ImageData(std::shared_ptr<const platform::SheetImage> image, const std::atomic<bool>& quiet)
        : image_(std::move(image)), quiet_(quiet) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* out) override {
        if (!quiet_.load() && !image_->flate.empty()) out->write(image_->flate.data(), image_->flate.size());
        out->finish();
    }

private:
    std::shared_ptr<const platform::SheetImage> image_;
    const std::atomic<bool>& quiet_;
};

}  // namespace

// The page's content as a form of its own, so that whatever state it
// leaves and whatever its patterns' space, it lands on its placement.
Handle JobSheets::page_form(TakenPage& page, std::uint64_t index, int turn) {
    if (auto found = forms_.find(index); found != forms_.end()) return found->second;
    // Made here rather than from a page of the job's own: the writer
    // keeps every object made, and a page on no sheet would go too.
    Handle form = job_.newStream();
    Handle dict = form.getDict();
    dict.replaceKey("/Type", Handle::newName("/XObject"));
    dict.replaceKey("/Subtype", Handle::newName("/Form"));
    dict.replaceKey("/BBox", rect_array(page.left, page.bottom, page.right, page.top));
    if (!page.resources.isNull()) dict.replaceKey("/Resources", page.resources);
    if (!page.group.isNull()) dict.replaceKey("/Group", page.group);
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
    Handle form = page_form(page, index, turn);
    const double bottom = static_cast<double>(sheet.sheet_height) - sheet.y - sheet.height;
    const QPDFObjectHandle::Rectangle place(sheet.x, bottom, sheet.x + sheet.width, bottom + sheet.height);

    Handle page_object = sheet_page(sheet, "/P", form);
    std::string content = "q\n" + num(sheet.x) + " " + num(bottom) + " " + num(sheet.width) + " " +
                          num(sheet.height) + " re W n\n";
    content += QPDFPageObjectHelper(page_object).placeFormXObject(form, "/P", place, false, true, true);
    content += "Q\n";
    add_sheet_page(page_object, content);
    return !job_.anyWarnings();
}

// The paper's rows over the sheet from its top-left corner, where the
// bitmap PDF puts them.
bool JobSheets::add_image(const SheetPage& sheet, std::shared_ptr<const platform::SheetImage> image) {
    if (image->width <= 0 || image->height <= 0 || (image->channels != 1 && image->channels != 3)) return false;
    auto found = images_.find(sheet.index);
    if (found == images_.end()) {
        Handle xobject = job_.newStream();
        Handle d = xobject.getDict();
        d.replaceKey("/Type", Handle::newName("/XObject"));
        d.replaceKey("/Subtype", Handle::newName("/Image"));
        d.replaceKey("/Width", Handle::newInteger(image->width));
        d.replaceKey("/Height", Handle::newInteger(image->height));
        d.replaceKey("/ColorSpace", Handle::newName(image->channels == 3 ? "/DeviceRGB" : "/DeviceGray"));
        d.replaceKey("/BitsPerComponent", Handle::newInteger(8));
        const PlacedImage placed{.xobject = xobject, .width = image->dest_width, .height = image->dest_height};
        xobject.replaceStreamData(std::make_shared<ImageData>(std::move(image), quiet_),
                                  Handle::newName("/FlateDecode"), Handle::newNull());
        found = images_.emplace(sheet.index, placed).first;
    }
    const PlacedImage& placed = found->second;
    add_sheet_page(sheet_page(sheet, "/I", placed.xobject),
                   "q\n" + num(placed.width) + " 0 0 " + num(placed.height) + " 0 " +
                       num(double(sheet.sheet_height) - placed.height) + " cm\n/I Do\nQ\n");
    return !job_.anyWarnings();
}

// A sheet of the paper's size that draws `xobject` under `name`.
Handle JobSheets::sheet_page(const SheetPage& sheet, const char* name, Handle xobject) {
    Handle xobjects = Handle::newDictionary();
    xobjects.replaceKey(name, xobject);
    Handle resources = Handle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    Handle dict = Handle::newDictionary();
    dict.replaceKey("/Type", Handle::newName("/Page"));
    dict.replaceKey("/MediaBox", rect_array(0, 0, sheet.sheet_width, sheet.sheet_height));
    dict.replaceKey("/Resources", resources);
    return job_.makeIndirectObject(dict);
}

void JobSheets::add_sheet_page(Handle page, const std::string& content) {
    QPDFPageObjectHelper helper(page);
    Handle contents = job_.newStream(content);
    helper.getObjectHandle().replaceKey("/Contents", contents);
    QPDFPageDocumentHelper(job_).addPage(helper, false);
    // Every object the sheet needs was made by now: its page's while it
    // was judged, its own just before, the contents last.
    sheet_last_.push_back(contents.getObjectID());
}

JobPdf::Written JobSheets::write(const JobPdf::Sink& sink, const std::atomic<bool>& stop, QPDF& file) {
    if (sheet_last_.empty()) return JobPdf::Written::Failed;
    // Stored data is read from the file as it is written.
    const std::size_t warnings = file.numWarnings() + job_.numWarnings();
    // The writer keeps every object and writes them in the order they
    // were made, the sheets' in sheet order, so a sheet is whole once the
    // objects up to its last one are: counted from what was written, not
    // guessed from sizes.
    std::vector<int> ids;
    for (const Handle& object : job_.getAllObjects()) ids.push_back(object.getObjectID());
    std::sort(ids.begin(), ids.end());
    std::vector<std::uint64_t> whole_after;
    whole_after.reserve(sheet_last_.size());
    for (const int last : sheet_last_)
        whole_after.push_back(static_cast<std::uint64_t>(std::upper_bound(ids.begin(), ids.end(), last) - ids.begin()));
    std::uint64_t sheets = 0;
    // A cancel while the writer runs makes the rest quiet; the writer's own
    // work on what is left costs little without the stream data.
    const SinkPipeline::Sink guarded_sink = [&](std::span<const std::uint8_t> piece, std::uint64_t objects) {
        while (sheets < whole_after.size() && whole_after[sheets] <= objects) ++sheets;
        return !stop.load() && sink(piece, sheets);
    };
    SinkPipeline out(guarded_sink, quiet_);
    QPDFWriter writer(job_);
    writer.setOutputPipeline(&out);
    writer.setPreserveUnreferencedObjects(true);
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
