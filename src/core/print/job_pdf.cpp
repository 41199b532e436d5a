#include "core/print/job_pdf.h"

// Only the library's current pointer interface.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pl_QPDFTokenizer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace print {

namespace {

using Handle = QPDFObjectHandle;

struct Rect {
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
    bool empty() const { return !(right > left) || !(top > bottom); }
};

// PDF's matrix [a b c d e f]: x' = a x + c y + e, y' = b x + d y + f.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// First `a`, then `b`.
Matrix times(const Matrix& a, const Matrix& b) {
    return {.a = a.a * b.a + a.b * b.c,
            .b = a.a * b.b + a.b * b.d,
            .c = a.c * b.a + a.d * b.c,
            .d = a.c * b.b + a.d * b.d,
            .e = a.e * b.a + a.f * b.c + b.e,
            .f = a.e * b.b + a.f * b.d + b.f};
}

// Maps the page as the view shows it, from (0, 0) to (width, height), onto
// the sheet's rectangle, turned `turn` quarter turns clockwise.
Matrix sheet_matrix(double width, double height, int turn, const SheetPage& sheet) {
    // Fractions of the rectangle across (xf) and up (yf) as sums of the
    // fractions a (across the page) and v (up the page) and a constant.
    struct Terms {
        double ca, cv, c0, da, dv, d0;
    };
    static constexpr Terms kTurns[4] = {
        {1, 0, 0, 0, 1, 0},    // upright
        {0, 1, 0, -1, 0, 1},   // the page's top to the right
        {-1, 0, 1, 0, -1, 1},  // upside down
        {0, -1, 1, 1, 0, 0},   // the page's top to the left
    };
    const Terms& t = kTurns[turn % 4];
    const double x = sheet.x;
    const double y = static_cast<double>(sheet.sheet_height) - sheet.y - sheet.height;
    const double pw = sheet.width;
    const double ph = sheet.height;
    return {.a = pw * t.ca / width,
            .b = ph * t.da / width,
            .c = pw * t.cv / height,
            .d = ph * t.dv / height,
            .e = x + pw * t.c0,
            .f = y + ph * t.d0};
}

// Maps the page's own space onto the view of it: its box from (0, 0) up to
// its width and height, turned by the page's own quarter turns clockwise,
// as the engine shows it.
Matrix view_matrix(const Rect& box, int turn) {
    switch (turn % 4) {
        case 1: return {.a = 0, .b = -1, .c = 1, .d = 0, .e = -box.bottom, .f = box.right};
        case 2: return {.a = -1, .b = 0, .c = 0, .d = -1, .e = box.right, .f = box.top};
        case 3: return {.a = 0, .b = 1, .c = -1, .d = 0, .e = box.top, .f = -box.left};
        default: return {.e = -box.left, .f = -box.bottom};
    }
}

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

std::optional<Rect> rect_of(Handle box) {
    if (!box.isArray() || box.getArrayNItems() != 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        Handle item = box.getArrayItem(i);
        if (!item.isNumber()) return std::nullopt;
        v[i] = item.getNumericValue();
        if (!std::isfinite(v[i])) return std::nullopt;
    }
    return Rect{.left = std::min(v[0], v[2]),
                .bottom = std::min(v[1], v[3]),
                .right = std::max(v[0], v[2]),
                .top = std::max(v[1], v[3])};
}

Handle rect_array(const Rect& r) {
    Handle a = Handle::newArray();
    for (const double v : {r.left, r.bottom, r.right, r.top}) a.appendItem(Handle::newReal(num(v)));
    return a;
}

// What a page takes from the page tree above it when it has none itself.
Handle inherited(Handle page, const std::string& key) {
    Handle node = page;
    for (int depth = 0; depth < 1024 && node.isDictionary(); ++depth) {
        if (node.hasKey(key)) return node.getKey(key);
        node = node.getKey("/Parent");
    }
    return Handle::newNull();
}

// A page's media box; the engine takes US Letter for a missing or empty one.
Rect media_box(Handle page) {
    const auto media = rect_of(inherited(page, "/MediaBox"));
    return media && !media->empty() ? *media : Rect{.right = 612, .top = 792};
}

// A page's content streams, in their order.
std::vector<Handle> content_parts(Handle page) {
    Handle contents = page.getKey("/Contents");
    std::vector<Handle> parts;
    if (contents.isStream()) parts.push_back(contents);
    if (contents.isArray())
        for (Handle part : contents.aitems()) parts.push_back(part);
    return parts;
}

struct ObjGenHash {
    std::size_t operator()(const QPDFObjGen& og) const {
        return std::hash<long long>()((static_cast<long long>(og.getObj()) << 16) ^ og.getGen());
    }
};

// Finds a marked-content tag of optional content, and content that does
// not read as content.
class ContentNames final : public QPDFObjectHandle::TokenFilter {
public:
    void handleToken(QPDFTokenizer::Token const& token) override {
        if (token.getType() == QPDFTokenizer::tt_bad) bad = true;
        if (token.getType() == QPDFTokenizer::tt_name && token.getValue() == "/OC") bad = true;
    }
    bool bad = false;
};

// Reads the flattened looks of a page: nothing painted but forms (what
// is left of a page without content objects only sets state). Collects the
// forms' names.
class LooksOnly final : public QPDFObjectHandle::TokenFilter {
public:
    static inline const std::set<std::string> kSetsOnly = {
        "q",  "Q",  "cm", "w",  "J",  "j",  "M",  "d",   "ri", "i",  "gs", "BT", "ET", "Tc", "Tw", "Tz",
        "TL", "Tf", "Tr", "Ts", "Td", "TD", "Tm", "T*",  "g",  "G",  "rg", "RG", "k",  "K",  "cs", "CS",
        "sc", "scn", "SC", "SCN", "m", "l", "c", "v", "y", "h", "re", "W", "W*", "n", "BMC", "EMC", "MP"};
    void handleToken(QPDFTokenizer::Token const& token) override {
        using T = QPDFTokenizer;
        switch (token.getType()) {
            case T::tt_space:
            case T::tt_comment:
            case T::tt_integer:
            case T::tt_real:
            case T::tt_eof: break;
            case T::tt_name: last_name = token.getValue(); break;
            case T::tt_word: {
                const std::string& op = token.getValue();
                if (op == "Do") {
                    if (last_name.empty()) other = true;
                    else forms.insert(last_name);
                } else if (op == "gs" && !last_name.empty()) {
                    states.insert(last_name);
                } else if (!kSetsOnly.contains(op)) {
                    other = true;
                }
                last_name.clear();
                break;
            }
            default: other = true; break;
        }
    }
    std::set<std::string> forms;
    std::set<std::string> states;
    std::string last_name;
    bool other = false;
};

// Gives a stream's data when the job's PDF is written: a page's one content
// stream as stored, or its several streams decoded and joined by new lines.
class PageContent final : public QPDFObjectHandle::StreamDataProvider {
public:
    PageContent(std::vector<Handle> parts, bool raw) : parts_(std::move(parts)), raw_(raw) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* out) override {
        for (Handle& part : parts_) {
            Pl_Pass pass(out);
            part.pipeStreamData(&pass, 0, raw_ ? qpdf_dl_none : qpdf_dl_specialized);
            if (!raw_) out->write(reinterpret_cast<const unsigned char*>("\n"), 1);
        }
        out->finish();
    }

private:
    // Keeps the parts' own finish from finishing the whole stream.
    class Pl_Pass final : public Pipeline {
    public:
        explicit Pl_Pass(Pipeline* next) : Pipeline("part", next) {}
        void write(unsigned char const* data, size_t len) override { getNext()->write(data, len); }
        void finish() override {}
    };
    std::vector<Handle> parts_;
    bool raw_;
};

// Hands the written PDF on in pieces.
class SinkPipeline final : public Pipeline {
public:
    struct Stopped {};
    explicit SinkPipeline(const std::function<bool(std::span<const std::uint8_t>)>& sink)
        : Pipeline("job", nullptr), sink_(sink) {
        buffer_.reserve(kPiece);
    }
    void write(unsigned char const* data, size_t len) override {
        while (len > 0) {
            const std::size_t n = std::min(len, kPiece - buffer_.size());
            buffer_.insert(buffer_.end(), data, data + n);
            data += n;
            len -= n;
            if (buffer_.size() == kPiece) flush();
        }
    }
    void finish() override { flush(); }

private:
    static constexpr std::size_t kPiece = 1 << 16;
    void flush() {
        if (buffer_.empty()) return;
        if (!sink_(buffer_)) throw Stopped{};
        buffer_.clear();
    }
    const std::function<bool(std::span<const std::uint8_t>)>& sink_;
    std::vector<std::uint8_t> buffer_;
};

// Whether a stream's data reads as content, without optional content.
bool content_reads(Handle stream) {
    ContentNames names;
    Pl_Discard discard;
    Pl_QPDFTokenizer tokens("content", &names, &discard);
    bool attempted = false;
    const bool ok = stream.pipeStreamData(&tokens, &attempted, 0, qpdf_dl_specialized);
    if (!ok) return false;
    // A filter the library cannot undo hides what the content says.
    if (!attempted && !stream.getDict().getKey("/Filter").isNull()) return false;
    return !names.bad;
}

std::unique_ptr<QPDF> new_reader() {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    // A file that needs mending reads as the engine mends it, or not.
    pdf->setAttemptRecovery(false);
    return pdf;
}

}  // namespace

struct JobPdf::State {
    // Files up to this size are read into memory at once.
    static constexpr std::uintmax_t kReadWhole = std::uintmax_t{32} << 20;
    struct Judged {
        Rect box;
        int turn = 0;
        bool annotations = false;
    };
    std::vector<std::uint8_t> file_bytes;  // the file read whole, which `pdf` reads from
    std::unique_ptr<QPDF> pdf;
    std::vector<Handle> pages;
    bool pages_read = false;
    std::unordered_map<std::uint64_t, Judged> judged;
    std::unordered_set<QPDFObjGen, ObjGenHash> seen;
    std::unordered_set<QPDFObjGen, ObjGenHash> content_read;

    std::vector<std::uint8_t> looks_bytes;
    std::unique_ptr<QPDF> looks;
    std::unordered_map<std::uint64_t, Handle> looks_forms;  // in `pdf`
    std::unordered_map<std::uint64_t, Handle> page_forms;
    std::vector<Handle> sheets;

    bool read_pages() {
        if (pages_read) return true;
        pages = pdf->getAllPages();
        pages_read = true;
        return !pdf->anyWarnings();
    }

    // Everything an object reaches, to any depth; false at the first thing
    // another renderer would not draw as the engine does.
    enum class Kind : std::uint8_t { Plain, Content, Appearances, Appearance, Annotation, CharProcs };
    bool walk(Handle start, Kind start_kind) {
        std::vector<std::pair<Handle, Kind>> stack{{start, start_kind}};
        while (!stack.empty()) {
            auto [h, kind] = std::move(stack.back());
            stack.pop_back();
            if (h.isIndirect()) {
                // A reference to a missing or free object reads as null;
                // the engine stands in for some of those.
                if (h.isNull()) return false;
                const QPDFObjGen og = h.getObjGen();
                const bool fresh = seen.insert(og).second;
                if (h.isStream()) {
                    Handle dict = h.getDict();
                    const bool content = kind == Kind::Content || dict.getKey("/Subtype").isNameAndEquals("/Form") ||
                                         dict.getKey("/PatternType").isInteger();
                    if (content && content_read.insert(og).second && !content_reads(h)) return false;
                }
                if (!fresh) continue;
            } else if (h.isStream()) {
                return false;
            }
            if (h.isArray()) {
                const Kind items = kind == Kind::Content ? Kind::Content : Kind::Plain;
                for (Handle item : h.aitems()) stack.emplace_back(item, items);
                continue;
            }
            if (!h.isDictionary() && !h.isStream()) continue;
            Handle dict = h.isStream() ? h.getDict() : h;
            // The map holds keys whose value is null too, references to
            // missing objects among them.
            for (auto& [key, value] : dict.getDictAsMap()) {
                if (key == "/OC" || key == "/OCProperties" || key == "/OCGs" || key == "/Properties") return false;
                if (key == "/Type" && (value.isNameAndEquals("/OCG") || value.isNameAndEquals("/OCMD")))
                    return false;
                if (key == "/Resources" && !value.isNull() && !value.isDictionary()) return false;
                Kind child = Kind::Plain;
                switch (kind) {
                    case Kind::Annotation:
                        // What an annotation points at beyond its looks is
                        // not drawn: its page, field, popup and actions.
                        if (key == "/P" || key == "/Parent" || key == "/Popup" || key == "/IRT" || key == "/A" ||
                            key == "/AA" || key == "/Dest")
                            continue;
                        if (key == "/AP") child = Kind::Appearances;
                        break;
                    case Kind::Appearances: child = Kind::Appearance; break;
                    case Kind::Appearance:
                    case Kind::CharProcs: child = Kind::Content; break;
                    default: break;
                }
                if (key == "/CharProcs") child = Kind::CharProcs;
                if (kind == Kind::Appearances && value.isStream()) child = Kind::Content;
                stack.emplace_back(value, child);
            }
        }
        return true;
    }

    bool judge(std::uint64_t index) {
        if (!read_pages() || index >= pages.size()) return false;
        Handle page = pages[index];
        Judged judged_page;
        // The box the engine shows: the crop box within the media box.
        const Rect media = media_box(page);
        auto crop = rect_of(inherited(page, "/CropBox"));
        if (!crop || crop->empty()) {
            crop = media;
        } else {
            crop = Rect{.left = std::max(crop->left, media.left),
                        .bottom = std::max(crop->bottom, media.bottom),
                        .right = std::min(crop->right, media.right),
                        .top = std::min(crop->top, media.top)};
        }
        if (crop->empty()) return false;
        judged_page.box = *crop;
        Handle rotate = inherited(page, "/Rotate");
        if (!rotate.isNull()) {
            if (!rotate.isInteger() || rotate.getIntValue() % 90 != 0) return false;
            judged_page.turn = static_cast<int>((rotate.getIntValue() / 90 % 4 + 4) % 4);
        }
        if (!page.getKey("/OC").isNull()) return false;
        Handle resources = inherited(page, "/Resources");
        if (!resources.isNull() && !resources.isDictionary()) return false;
        if (!walk(resources, Kind::Plain)) return false;
        Handle contents = page.getKey("/Contents");
        if (!contents.isNull() && !contents.isStream() && !contents.isArray()) return false;
        if (contents.isArray()) {
            for (Handle part : contents.aitems())
                if (!part.isStream()) return false;
        }
        if (!walk(contents, Kind::Content)) return false;
        if (!walk(page.getKey("/Group"), Kind::Plain)) return false;
        Handle annots = page.getKey("/Annots");
        if (!annots.isNull()) {
            if (!annots.isArray()) return false;
            for (Handle annot : annots.aitems()) {
                if (annot.isIndirect() && annot.isNull()) return false;
                if (!annot.isDictionary()) continue;
                // A link without a look of its own puts nothing on paper.
                if (!(annot.getKey("/Subtype").isNameAndEquals("/Link") && !annot.hasKey("/AP")))
                    judged_page.annotations = true;
                if (!walk(annot, Kind::Annotation)) return false;
            }
        }
        if (pdf->anyWarnings()) return false;
        judged[index] = judged_page;
        return true;
    }

    Handle new_form(QPDF& owner, const Rect& bbox, Handle resources) {
        Handle form = owner.newStream();
        Handle dict = form.getDict();
        dict.replaceKey("/Type", Handle::newName("/XObject"));
        dict.replaceKey("/Subtype", Handle::newName("/Form"));
        dict.replaceKey("/BBox", rect_array(bbox));
        if (resources.isDictionary()) dict.replaceKey("/Resources", resources);
        return form;
    }

    // The page's content as a form of its own, so that whatever state it
    // leaves and whatever its patterns' space, it lands on its placement.
    Handle page_form(std::uint64_t index) {
        if (auto found = page_forms.find(index); found != page_forms.end()) return found->second;
        Handle page = pages[index];
        std::vector<Handle> parts = content_parts(page);
        Handle form = new_form(*pdf, judged.at(index).box, inherited(page, "/Resources"));
        if (Handle group = page.getKey("/Group"); group.isDictionary()) form.getDict().replaceKey("/Group", group);
        if (parts.size() == 1) {
            Handle stored = parts.front().getDict();
            form.replaceStreamData(std::make_shared<PageContent>(parts, true), stored.getKey("/Filter"),
                                   stored.getKey("/DecodeParms"));
        } else {
            form.replaceStreamData(std::make_shared<PageContent>(parts, false), Handle::newNull(),
                                   Handle::newNull());
        }
        page_forms.emplace(index, form);
        return form;
    }

    bool take_looks(const std::vector<std::uint64_t>& wanted) {
        looks = new_reader();
        looks->processMemoryFile("looks", reinterpret_cast<const char*>(looks_bytes.data()), looks_bytes.size());
        const std::vector<Handle>& all = looks->getAllPages();
        if (all.size() != pages.size()) return false;
        for (const std::uint64_t index : wanted) {
            if (index >= all.size() || !judged.contains(index)) return false;
            Handle page = all[index];
            std::vector<Handle> parts = content_parts(page);
            std::string data;
            LooksOnly ops;
            {
                Pl_Discard discard;
                Pl_QPDFTokenizer tokens("looks", &ops, &discard);
                for (Handle& part : parts) {
                    if (!part.isStream()) return false;
                    const auto bytes = part.getStreamData(qpdf_dl_specialized);
                    data.append(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
                    data.push_back('\n');
                }
                tokens.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
                tokens.finish();
            }
            if (ops.other) return false;
            if (ops.forms.empty()) continue;
            // Only what the looks use goes with them.
            Handle stored = inherited(page, "/Resources");
            Handle resources = Handle::newDictionary();
            for (const auto& [kind, names] : {std::pair{"/XObject", &ops.forms}, {"/ExtGState", &ops.states}}) {
                Handle all_of_kind = stored.getKey(kind);
                Handle used = Handle::newDictionary();
                for (const std::string& name : *names) {
                    Handle resource = all_of_kind.getKey(name);
                    if (resource.isNull()) return false;
                    if (names == &ops.forms && !resource.isFormXObject()) return false;
                    used.replaceKey(name, resource);
                }
                resources.replaceKey(kind, used);
            }
            Handle form = new_form(*looks, media_box(page), resources);
            form.replaceStreamData(data, Handle::newNull(), Handle::newNull());
            looks_forms[index] = pdf->copyForeignObject(form);
        }
        return true;
    }

    bool add_sheet(const SheetPage& sheet) {
        const auto judged_page = judged.find(sheet.index);
        if (judged_page == judged.end()) return false;
        const Rect& box = judged_page->second.box;
        const int turn = judged_page->second.turn;
        const bool quarter = turn % 2 == 1;
        const double width = quarter ? box.top - box.bottom : box.right - box.left;
        const double height = quarter ? box.right - box.left : box.top - box.bottom;
        const Matrix m = times(view_matrix(box, turn), sheet_matrix(width, height, sheet.rotation, sheet));

        Handle xobjects = Handle::newDictionary();
        std::string content = "q\n";
        const double bottom = static_cast<double>(sheet.sheet_height) - sheet.y - sheet.height;
        content += num(sheet.x) + " " + num(bottom) + " " + num(sheet.width) + " " + num(sheet.height) + " re W n\n";
        content += num(m.a) + " " + num(m.b) + " " + num(m.c) + " " + num(m.d) + " " + num(m.e) + " " + num(m.f) +
                   " cm\n";
        Handle contents = pages[sheet.index].getKey("/Contents");
        if (!contents.isNull()) {
            xobjects.replaceKey("/P", page_form(sheet.index));
            content += "/P Do\n";
        }
        if (auto looks_form = looks_forms.find(sheet.index); looks_form != looks_forms.end()) {
            xobjects.replaceKey("/L", looks_form->second);
            content += "/L Do\n";
        }
        content += "Q\n";
        Handle resources = Handle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        Handle page = Handle::newDictionary();
        page.replaceKey("/Type", Handle::newName("/Page"));
        page.replaceKey("/MediaBox", rect_array({.right = sheet.sheet_width, .top = sheet.sheet_height}));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf->newStream(content));
        sheets.push_back(pdf->makeIndirectObject(page));
        return true;
    }

    bool write(const std::function<bool(std::span<const std::uint8_t>)>& sink) {
        if (sheets.empty()) return false;
        // Only the sheets and what they reach are written: the file's own
        // catalog, page tree and information go.
        Handle tree = pdf->makeIndirectObject(Handle::newDictionary());
        Handle kids = Handle::newArray();
        for (Handle& sheet : sheets) {
            sheet.replaceKey("/Parent", tree);
            kids.appendItem(sheet);
        }
        tree.replaceKey("/Type", Handle::newName("/Pages"));
        tree.replaceKey("/Kids", kids);
        tree.replaceKey("/Count", Handle::newInteger(static_cast<long long>(sheets.size())));
        Handle catalog = Handle::newDictionary();
        catalog.replaceKey("/Type", Handle::newName("/Catalog"));
        catalog.replaceKey("/Pages", tree);
        Handle trailer = pdf->getTrailer();
        trailer.replaceKey("/Root", pdf->makeIndirectObject(catalog));
        trailer.removeKey("/Info");
        pdf->updateAllPagesCache();

        SinkPipeline out(sink);
        QPDFWriter writer(*pdf);
        writer.setOutputPipeline(&out);
        writer.setPreserveEncryption(false);
        writer.setObjectStreamMode(qpdf_o_disable);
        // Stored streams go out as they are; only new ones are compressed.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(true);
        writer.write();
        return true;
    }
};

JobPdf::JobPdf(std::unique_ptr<State> state) : s_(std::move(state)) {}
JobPdf::~JobPdf() = default;

std::unique_ptr<JobPdf> JobPdf::open(const std::string& path, const std::optional<std::string>& password) {
    try {
        auto state = std::make_unique<State>();
        state->pdf = new_reader();
        const char* key = password ? password->c_str() : nullptr;
        // The library parses much faster from memory than through its file
        // reader, but fresh memory costs its page faults: a file up to a
        // size whose read costs less than it saves is read whole (a large
        // file is mostly stream data, which the file reader passes on in
        // bulk).
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec && size <= State::kReadWhole) {
            std::ifstream in(path, std::ios::binary);
            state->file_bytes.resize(static_cast<std::size_t>(size));
            if (!in.read(reinterpret_cast<char*>(state->file_bytes.data()), static_cast<std::streamsize>(size)) ||
                in.peek() != std::char_traits<char>::eof())
                return nullptr;
            state->pdf->processMemoryFile(path.c_str(), reinterpret_cast<const char*>(state->file_bytes.data()),
                                          state->file_bytes.size(), key);
        } else {
            state->pdf->processFile(path.c_str(), key);
        }
        if (state->pdf->anyWarnings()) return nullptr;
        return std::unique_ptr<JobPdf>(new JobPdf(std::move(state)));
    } catch (...) {
        // Unreadable, damaged beyond what reads without mending, or locked.
        return nullptr;
    }
}

std::optional<std::uint64_t> JobPdf::page_count() {
    try {
        if (!s_->read_pages()) return std::nullopt;
        return s_->pages.size();
    } catch (...) {
        return std::nullopt;
    }
}

bool JobPdf::judge(std::uint64_t index) {
    try {
        return s_->judge(index);
    } catch (...) {
        return false;
    }
}

bool JobPdf::has_annotations(std::uint64_t index) const {
    const auto found = s_->judged.find(index);
    return found != s_->judged.end() && found->second.annotations;
}

std::optional<ViewSize> JobPdf::view_size(std::uint64_t index) const {
    const auto found = s_->judged.find(index);
    if (found == s_->judged.end()) return std::nullopt;
    const Rect& box = found->second.box;
    const auto w = static_cast<float>(box.right - box.left);
    const auto h = static_cast<float>(box.top - box.bottom);
    return found->second.turn % 2 == 1 ? ViewSize{h, w} : ViewSize{w, h};
}

bool JobPdf::take_looks(std::vector<std::uint8_t> pdf, const std::vector<std::uint64_t>& pages) {
    try {
        s_->looks_bytes = std::move(pdf);
        return s_->take_looks(pages);
    } catch (...) {
        return false;
    }
}

bool JobPdf::add_sheet(const SheetPage& sheet) {
    try {
        return s_->add_sheet(sheet);
    } catch (...) {
        return false;
    }
}

bool JobPdf::write(const std::function<bool(std::span<const std::uint8_t>)>& sink) {
    try {
        return s_->write(sink);
    } catch (...) {
        // The sink stopped it, or the file could not be read further.
        return false;
    }
}

}  // namespace print
