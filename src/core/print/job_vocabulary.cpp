/*
 * Rebuilds what a page of a file names as fresh objects in the job's PDF, copying only keys and
 * values it has checked and keeping the first reason to refuse. content() decodes the page's
 * streams and has rewrite_content() walk them; the names met there are resolved through
 * ContentNames by the reader for their kind, and a form comes back to content_at() one level
 * deeper. remember() memoizes indirect objects for the whole job, while the refusal, item count,
 * reach and pending checks belong to one page, so begin_page() must come before content(). What
 * the page shows and reaches is gathered during the walk, so fonts_hold() and reach_holds() can
 * answer for it only afterwards. Compression and image checks may still be running when the walk
 * ends; their futures wait in page_checks_.
 */
#include "core/print/job_vocabulary.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string_view>

namespace print {

namespace {

// Every item (an array's entry, a dictionary's key) read for a page counts.
constexpr std::size_t kMaxItemsPerPage = 200'000;
// Counted in decoded bytes, 33,554,432 of them. The forms a page reads draw on the same allowance
// as the page's own streams, since content_at() adds both to content_bytes_.
constexpr std::size_t kMaxContentPerPage = std::size_t{32} << 20;
// What the job keeps, all pages together: rewritten content (compressed),
// decoded font programs and CID maps, each shared stream once.
constexpr std::size_t kMaxKeptPerJob = std::size_t{256} << 20;
// This and kMaxCidMap are caps on decoded size. decoded() lowers them further when the job has
// less than that left to keep.
constexpr std::size_t kMaxFontProgram = std::size_t{16} << 20;
// 131,072 bytes: two for each of the 65,536 CIDs a two-byte code can give, so a full map just
// fits.
constexpr std::size_t kMaxCidMap = std::size_t{1} << 17;
// Every number a dictionary gives that the job carries: single precision
// holds each integer up to here exactly, and every reader reads it alike.
constexpr double kMaxMagnitude = 16777216.0;  // 2^24
// Bounds only the decode that checks the profile. The decoded bytes are dropped after the check,
// so they do not count against kMaxKeptPerJob.
constexpr std::size_t kMaxIcc = std::size_t{4} << 20;
// The page's own content is depth 0 and a form it draws is depth 1, so twelve forms within each
// other pass and the thirteenth refuses.
constexpr int kMaxFormDepth = 12;

// Scales, flips and quarter turns only: no shear, no other angle.
bool axis_aligned(double a, double b, double c, double d) {
    // The tolerance grows with the largest entry, so a matrix is judged by its shape and not its
    // size. With 0 1000 -1000 0.0005 the scale is 1000 and eps 0.001, so 0.0005 counts as zero and
    // the quarter turn passes; with 1 0.1 0 1 eps is 0.000001 and the shear fails. An all-zero
    // matrix passes, as 0 <= 0.
    const double scale = std::max(std::max(std::abs(a), std::abs(b)), std::max(std::abs(c), std::abs(d)));
    const double eps = scale * 1e-6;
    return (std::abs(b) <= eps && std::abs(c) <= eps) || (std::abs(a) <= eps && std::abs(d) <= eps);
}

// Names are compared with their leading slash, as getName() gives them, so the lists must carry it
// too.
bool is_name_in(Handle h, std::initializer_list<std::string_view> names) {
    if (!h.isName()) return false;
    const std::string n = h.getName();
    return std::ranges::find(names, n) != names.end();
}

// Whether an object holds, in itself or in the arrays and dictionaries
// written inside it, a reference to no object. The structure library reads
// one as null; the engine takes an object of that number whatever its
// generation (a soft mask by `5 5 R` where object 5 is `5 0 obj`), so the
// two draw it apart.
bool refers_to_nothing(Handle h) {
    // A stream is judged by its dictionary; its data holds no references.
    if (h.isStream()) return refers_to_nothing(h.getDict());
    const auto nothing = [](Handle item) {
        // A reference is only asked whether it resolves to null and is not followed. That keeps
        // the walk inside what is written in this one object, so references in a circle cannot
        // make it run forever; the objects referred to are tested when they are read themselves.
        return item.isIndirect() ? item.isNull() : refers_to_nothing(item);
    };
    if (h.isDictionary()) return std::ranges::any_of(h.getDictAsMap(), [&](auto& entry) { return nothing(entry.second); });
    if (h.isArray())
        for (Handle item : h.aitems())
            if (nothing(item)) return true;
    return false;
}

bool canonical_number(Handle h) {
    // The bound is inclusive: 16777216 passes, 16777217 does not, being the first integer single
    // precision cannot hold. NaN and infinities fail before the comparison.
    return h.isNumber() && std::isfinite(h.getNumericValue()) && std::abs(h.getNumericValue()) <= kMaxMagnitude;
}

// An integer the engine reads in 32 bits as the file says it.
bool int32_in(Handle h, long long low) {
    // The upper end is the largest signed 32-bit value, so 2147483648 refuses. The caller gives
    // the lower end: font flags and program lengths ask for 0 or more.
    return h.isInteger() && h.getIntValue() >= low && h.getIntValue() <= 2147483647LL;
}

// Process colorants: a separation of one of these goes to a CMYK device's
// own plate, which renderers of the screen draw apart.
const std::initializer_list<std::string_view> kProcessColorants = {"/Cyan", "/Magenta", "/Yellow", "/Black"};

// A colorant name of printable ASCII only: renderers decode other bytes of
// a name apart, and so match it to no colorant or another.
bool printable_name(std::string_view name) {
    // Passes bytes 0x21 to 0x7E, so a space or DEL fails. Bytes from 0x80 up fail whether char is
    // signed or not: as negative numbers they miss the first test, as positive ones the second. An
    // empty name would pass, as all_of has nothing to fail.
    return std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

Handle scalar(Handle h) {
    // Makes a new direct object instead of passing the handle on, so a number written in the file
    // as a reference arrives as its value and no reference into the file gets into the job's PDF.
    // Arrays, dictionaries and streams come out as null, so callers test the type first.
    if (h.isInteger()) return Handle::newInteger(h.getIntValue());
    if (h.isReal()) return Handle::newReal(h.getRealValue());
    if (h.isName()) return Handle::newName(h.getName());
    if (h.isString()) return Handle::newString(h.getStringValue());
    if (h.isBool()) return Handle::newBool(h.getBoolValue());
    return Handle::newNull();
}

// The order matters: kStandardMWidths is read by position in this list, so a face added or moved
// here needs the same change there.
const std::initializer_list<std::string_view> kStandardFaces = {
    "/Helvetica",   "/Helvetica-Bold", "/Helvetica-Oblique",    "/Helvetica-BoldOblique",
    "/Times-Roman", "/Times-Bold",     "/Times-Italic",         "/Times-BoldItalic",
    "/Courier",     "/Courier-Bold",   "/Courier-Oblique",      "/Courier-BoldOblique"};
// The width each standard face gives "m", in the order of kStandardFaces.
constexpr int kStandardMWidths[] = {833, 889, 833, 889, 778, 833, 722, 778, 600, 600, 600, 600};

int standard_m_width(std::string_view face) {
    // Walks the list and the width table in step: "/Times-Roman" is at position 4, which gives
    // 778.
    int i = 0;
    for (std::string_view name : kStandardFaces) {
        if (name == face) return kStandardMWidths[i];
        ++i;
    }
    // No face of that name. simple_font() asks only for a base name it has already found in the
    // list, so it does not get this 0.
    return 0;
}

// The encodings a font may name or base its differences on. Any other name refuses the font, even
// one that readers commonly know.
const std::initializer_list<std::string_view> kBaseEncodings = {"/WinAnsiEncoding", "/MacRomanEncoding",
                                                                "/StandardEncoding"};

// No DeviceCMYK: renderers without colour management turn it into screen
// colours their own way, far from the engine's.
int device_components(const std::string& name) { return name == "/DeviceGray" ? 1 : name == "/DeviceRGB" ? 3 : 0; }

SpaceShape unit_shape(int components) {
    // Gives each component the range 0 to 1: three components make three such pairs, the shape of
    // an RGB space; one makes the shape of gray or of a separation's tint.
    SpaceShape s;
    s.ranges.assign(static_cast<std::size_t>(components), {0.0, 1.0});
    return s;
}

}  // namespace

// The kind is part of the key because one object may be read as several things, such as an image
// drawn on the page and also used as a soft mask, with different rules and a different result for
// each.
std::size_t Vocabulary::KeyHash::operator()(const Key& k) const {
    // Object number, generation and kind are shifted apart before mixing, so neighbouring objects
    // and the kinds of one object land on different values. Two keys with one hash only share a
    // bucket; the map still compares the keys themselves.
    return std::hash<long long>()((static_cast<long long>(k.og.getObj()) << 20) ^
                                  (static_cast<long long>(k.og.getGen()) << 4) ^ static_cast<long long>(k.kind));
}

// What one content stream names, resolved in the file's resources and
// given plain names in the job's.
class ContentNames final : public ContentResources {
public:
    // Made anew for each content stream group read: the names given here hold only in the
    // resources dictionary out_ built beside them, so a page's "/F0" and its form's "/F0" may be
    // different fonts.
    ContentNames(Vocabulary& v, Handle resources, int depth)
        : v_(v), from_(std::move(resources)), depth_(depth), out_(Handle::newDictionary()) {}

    std::optional<std::string> font(const std::string& name, CodeWidth& width) override {
        // A name used again is the font it was.
        if (auto again = font_names_.find(name); again != font_names_.end()) {
            // The rewriter needs the code width at every use, so a repeated name must set it as
            // well as return the job's name. The way there is from the content's name to the
            // job's, then to the index in the job's font list.
            width = v_.fonts_[fonts_.at(again->second)].width;
            return again->second;
        }
        // The first use in this content: find the font in the file's resources, have the
        // vocabulary read or recall it, then give it a plain name here.
        auto found = lookup("/Font", name);
        if (!found) return std::nullopt;
        const auto index = v_.font(*found);
        if (!index) return std::nullopt;
        width = v_.fonts_[*index].width;
        auto given = give("/Font", "/F", name, v_.fonts_[*index].job);
        if (given) {
            // Kept under the job's name, because shown() and stand_in() are later asked by that
            // name and not by the content's.
            fonts_[*given] = *index;
            font_names_[name] = *given;
        }
        // Lists the font for fonts_hold(), which checks only the current page's fonts. The search
        // keeps a font used by both the page and its forms to one entry.
        if (std::ranges::find(v_.page_fonts_, *index) == v_.page_fonts_.end()) v_.page_fonts_.push_back(*index);
        return given;
    }
    bool stand_in(const std::string& job_name) override {
        // True when the font was taken without an embedded program, which only the standard faces
        // may be; a renderer then draws it with a face of its own. A name not given here answers
        // false.
        const auto found = fonts_.find(job_name);
        return found != fonts_.end() && !v_.fonts_[found->second].program;
    }
    void matrix(const double (&m)[6]) override {
        // Only the four linear entries are judged; m[4] and m[5] just move things. The mark stays
        // set once made, so one sheared matrix anywhere in the content counts for all of it,
        // whether or not an image was drawn under it.
        if (!axis_aligned(m[0], m[1], m[2], m[3])) v_.reach_here().turned = true;
    }
    void inline_image() override { v_.reach_here().image = true; }
    void filled_and_stroked() override { v_.reach_here().fill_stroke = true; }
    void dashed() override { v_.reach_here().dashed = true; }
    void inline_image_mask() override { v_.reach_here().image_mask = true; }
    std::optional<std::string> xobject(const std::string& name) override {
        // A name used before gets its job name back without being read again. What the object
        // reaches was already merged into this content's reach the first time.
        if (auto again = given("/XObject", name)) return again;
        auto found = lookup("/XObject", name);
        if (!found) return std::nullopt;
        // One level deeper than this content, which is how content_at() comes to see forms nested
        // past kMaxFormDepth.
        auto taken = v_.xobject(*found, depth_ + 1);
        if (!taken) return std::nullopt;
        auto plain = give("/XObject", "/X", name, *taken);
        // Keyed by the job's name, for inherited() to find. An image's figures come from the job's
        // dictionary just made; a form's come from form_inherits_, which is keyed by the file's
        // object, hence *found and not *taken.
        if (plain) inherits_[*plain] = taken->getDict().getKey("/Subtype").isNameAndEquals("/Image")
                                           ? image_spread(taken->getDict())
                                           : v_.form_inherits(*found);
        return plain;
    }
    // The job's image: the spread of its samples and its soft mask's.
    static Inherited image_spread(Handle image) {
        Inherited out;
        // Keeps the larger spread on each axis separately, so a fine soft mask over a coarse image
        // raises the figure to the mask's. Width and height were checked as whole numbers from 1
        // to 65535 in image() before this.
        const auto take = [&](Handle d) {
            out.columns_spread = std::max(out.columns_spread, axis_spread(d.getKey("/Width").getNumericValue()));
            out.rows_spread = std::max(out.rows_spread, axis_spread(d.getKey("/Height").getNumericValue()));
        };
        // The image itself first, then its mask if it has one. Masks have no soft mask of their
        // own, so there is no further level to look at.
        take(image);
        if (Handle mask = image.getKey("/SMask"); mask.isStream()) take(mask.getDict());
        return out;
    }
    // A form's content starts from its caller's state.
    bool starts_from_defaults() const override { return depth_ == 0; }
    Inherited inherited(const std::string& job_name) override {
        // A name without an entry gives the default Inherited instead of failing.
        const auto found = inherits_.find(job_name);
        return found == inherits_.end() ? Inherited{} : found->second;
    }
    std::optional<std::string> graphics_state(const std::string& name) override {
        // Skipping the second read loses nothing: alpha was marked in this content's reach when
        // the name was first used.
        if (auto again = given("/ExtGState", name)) return again;
        auto found = lookup("/ExtGState", name);
        if (!found) return std::nullopt;
        auto taken = v_.graphics_state(*found);
        if (!taken) return std::nullopt;
        return give("/ExtGState", "/G", name, *taken);
    }
    std::optional<Joins> graphics_state_joins(const std::string& name) override {
        // Read again from the file: the state was taken, so it is there
        // and its join and limit are within the vocabulary.
        Handle of = from_.isDictionary() ? from_.getKey("/ExtGState") : Handle::newNull();
        // A state or category that is not a dictionary gives no joins, and nothing is refused
        // here.
        Handle h = of.isDictionary() ? of.getKey(name) : Handle::newNull();
        if (!h.isDictionary()) return std::nullopt;
        Joins joins;
        // Each member is set only when the state gives its key, so Joins otherwise keeps its own
        // starting value.
        if (Handle join = h.getKey("/LJ"); join.isInteger()) joins.join = static_cast<int>(join.getIntValue());
        if (Handle limit = h.getKey("/ML"); limit.isNumber()) joins.miter_limit = limit.getNumericValue();
        return joins;
    }
    std::optional<std::string> color_space(const std::string& name, SpaceShape& shape) override {
        if (auto again = space_shapes_.find(name); again != space_shapes_.end()) {
            // given() knows only the name, so the shape is kept beside it and handed out again;
            // without this a repeated name would leave the caller's shape as it was.
            shape = again->second;
            return given("/ColorSpace", name);
        }
        auto found = lookup("/ColorSpace", name);
        if (!found) return std::nullopt;
        // Indexed spaces are allowed here, as they are for images; as the base of another space
        // they are not.
        auto space = v_.color_space(*found, true);
        if (!space) return std::nullopt;
        shape = space->shape;
        space_shapes_[name] = space->shape;
        return give("/ColorSpace", "/C", name, space->job);
    }
    std::optional<std::string> shading(const std::string& name) override {
        // The reader is passed as a member pointer, so shadings and patterns share one path while
        // keeping separate categories and name series, "/Sh0" and "/P0".
        return painted("/Shading", "/Sh", name, &Vocabulary::shading);
    }
    std::optional<std::string> pattern(const std::string& name) override {
        return painted("/Pattern", "/P", name, &Vocabulary::pattern);
    }
    // A shading or a pattern: counted as an image for what the page reaches.
    template <typename Take>
    std::optional<std::string> painted(const char* category, const char* prefix, const std::string& name, Take take) {
        if (auto again = given(category, name)) return again;
        auto found = lookup(category, name);
        if (!found) return std::nullopt;
        // Marked before the read and outside its memo, so that a shading already taken for an
        // earlier page still marks this one.
        v_.reach_here().image = true;
        auto taken = (v_.*take)(*found);
        if (!taken) return std::nullopt;
        return give(category, prefix, name, *taken);
    }
    bool shown(const std::string& job_name, std::string_view bytes) override {
        const auto found = fonts_.find(job_name);
        // Text must be shown in a font that font() named in this same content. A form that relies
        // on a font its caller set ends here with a refusal.
        if (found == fonts_.end()) return v_.refuse("text in no font");
        Vocabulary::Font& f = v_.fonts_[found->second];
        // Two bytes make one CID, high byte first: 0x01 0x2C is 300. That is the code itself,
        // since type0_font() takes only Identity-H. The loop steps over whole pairs, so an odd
        // last byte records nothing.
        if (f.width == CodeWidth::TwoBytes) {
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                f.shown_cids.insert(static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                                               static_cast<unsigned char>(bytes[i + 1])));
            return true;
        }
        for (const char c : bytes) {
            // Through unsigned char, since a plain char may be negative and would make a wrong
            // code and bit number for bytes from 0x80 up.
            const auto code = static_cast<unsigned char>(c);
            if (f.widths && (code < f.widths->first || code > f.widths->second))
                return v_.refuse("code " + std::to_string(code) + " beyond the widths");
            // Only recorded now. Whether the font can draw the code is settled in fonts_hold(),
            // which asks for all the new codes at once.
            f.shown_codes.set(code);
        }
        return true;
    }

    // Holds only the entries the content really used, under their new names; anything else in the
    // file's resources is left behind. Complete only after rewrite_content() has run.
    Handle resources() const { return out_; }

private:
    std::optional<Handle> lookup(const char* category, const std::string& name) {
        // Content without resources may still draw paths in device colours; it refuses only once
        // it names something.
        if (!from_.isDictionary()) {
            v_.refuse(std::string("no resources for ") + category);
            return std::nullopt;
        }
        Handle of = from_.getKey(category);
        if (!of.isDictionary() || !of.hasKey(name)) {
            v_.refuse(std::string("missing ") + category + " " + name);
            return std::nullopt;
        }
        // Each name looked up costs one item, on top of what reading the object costs, so content
        // with a great many names still runs into the page's limit.
        if (!v_.spend(1)) return std::nullopt;
        Handle h = of.getKey(name);
        if (h.isNull()) {
            v_.refuse(std::string("null ") + category);
            return std::nullopt;
        }
        return h;
    }
    std::optional<std::string> given(const char* category, const std::string& name) {
        // Only asks: nothing is refused and nothing is added to the maps when the name is new.
        const auto of = given_.find(category);
        if (of == given_.end()) return std::nullopt;
        const auto it = of->second.find(name);
        if (it == of->second.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> give(const char* category, const char* prefix, const std::string& name,
                                    Handle taken) {
        // Numbers run separately for each category, so the first font is "/F0" and the first
        // XObject "/X0". The size is read before the name is added, which makes the count the next
        // free number.
        auto& names = given_[category];
        if (auto it = names.find(name); it != names.end()) return it->second;
        const std::string plain = prefix + std::to_string(names.size());
        names.emplace(name, plain);
        // The category's dictionary is made on first need, so unused categories do not appear at
        // all. The handle refers to the same dictionary that sits in out_, so adding the entry
        // below changes the resources too.
        Handle of = out_.getKey(category);
        if (!of.isDictionary()) {
            of = Handle::newDictionary();
            out_.replaceKey(category, of);
        }
        of.replaceKey(plain, taken);
        return plain;
    }

    // A reference: this object lives within one content_at() call and leaves its lasting results
    // in the vocabulary, such as codes shown, fonts of the page, and reach.
    Vocabulary& v_;
    Handle from_;
    int depth_;
    Handle out_;
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> given_;
    std::unordered_map<std::string, std::size_t> fonts_;                // by the job's name
    std::unordered_map<std::string, std::string> font_names_;           // the content's to the job's
    std::unordered_map<std::string, SpaceShape> space_shapes_;          // by the content's name
    std::unordered_map<std::string, Inherited> inherits_;               // by the job's name
};

Vocabulary::Vocabulary(QPDF& job, const std::atomic<bool>& quiet) : job_(job), quiet_(quiet) {}
Vocabulary::~Vocabulary() = default;

// Clears what belongs to one page and leaves what belongs to the job: objects taken, fonts,
// decoded data, bytes kept and colorant names. Only the address of stop is held, so the flag must
// outlive the work on the page.
void Vocabulary::begin_page(const std::atomic<bool>& stop) {
    stop_ = &stop;
    // Drops this page's list of futures, not the checks. made_checks_ keeps those of taken
    // objects, so a later page using such an object gets them again.
    page_checks_.clear();
    items_ = 0;
    content_bytes_ = 0;
    refusal_.clear();
    page_fonts_.clear();
    reaching_.clear();
    page_reach_ = {};
}

bool Vocabulary::reach_holds() {
    // A form counts as one more than the deepest form inside it. A page whose forms draw no forms
    // has nesting 1 and passes with alpha; a form within a form makes 2 and refuses.
    if (page_reach_.alpha && page_reach_.nesting >= 2) return refuse("constant alpha over forms within forms");
    // Renderers place an image, and clip an isolated group, apart once the
    // matrix shears or turns by other than quarter turns.
    if (page_reach_.turned && (page_reach_.image || page_reach_.isolated))
        return refuse("an image or an isolated group under a turned matrix");
    // One operator's fill and stroke under alpha: poppler composites them
    // apart from the engine.
    if (page_reach_.alpha && page_reach_.fill_stroke) return refuse("a path filled and stroked under alpha");
    // Where a dashed path leaves the clip inside a transparency group, mupdf
    // starts the dashes after it apart from the engine; the check does not
    // follow where paths lie, so dashes and a group on one page refuse.
    if (page_reach_.group && page_reach_.dashed) return refuse("dashes with a transparency group");
    // The engine fills an image mask under alpha lighter than the others do.
    if (page_reach_.alpha && page_reach_.image_mask) return refuse("an image mask under alpha");
    return true;
}

// Only the first reason is kept, so a caller may add its own wider one after a failed helper
// without hiding the cause. It returns false so that a bool function can refuse and return in one
// statement.
bool Vocabulary::refuse(std::string why) {
    if (refusal_.empty()) refusal_ = std::move(why);
    return false;
}

bool Vocabulary::spend(std::size_t items) {
    // The items are counted before the test, so once past the limit every later call on the page
    // fails too. Exactly 200,000 still pass.
    items_ += items;
    if (items_ > kMaxItemsPerPage) return refuse("too many items");
    // Asked at each spend, which is what lets a stop end a long walk through dictionaries and
    // arrays.
    if (stopped()) return refuse("stopped");
    return true;
}

// The one memo of the walk: each object once for each kind it is read as,
// whatever reaches it, and an object that reaches itself refused.
template <class Make>
std::optional<Vocabulary::Taken> Vocabulary::remember(Handle h, Kind kind, Make&& make) {
    // A reference must lead to something; a direct object must hold no dead reference. For an
    // indirect object the look inside waits until after the memo, so it is done once and not at
    // each use.
    if (h.isIndirect() ? h.isNull() : refers_to_nothing(h)) {
        refuse("a reference to nothing");
        return std::nullopt;
    }
    // A direct object has no number to be known by, so it is made again at each use.
    if (!h.isIndirect()) return make();
    // Known by number, generation and kind together, so what was learnt of an object as one kind
    // is never given out for another.
    const Key key{h.getObjGen(), kind};
    if (auto found = taken_.find(key); found != taken_.end()) {
        // The object may have been taken while its image data or compressed content was still
        // being worked on. The checks started then are added to this page too, or it could pass
        // before they had settled.
        if (auto checks = made_checks_.find(key); checks != made_checks_.end())
            page_checks_.insert(page_checks_.end(), checks->second.begin(), checks->second.end());
        return found->second;
    }
    // An object that reaches itself is drawn apart by each renderer.
    if (!taking_.insert(key).second) {
        // The key stays in taking_ while the object is being made, so meeting it again means it
        // was reached from inside itself, as with a form that draws itself. Without this the
        // recursion would go on to the depth limit or without end.
        refuse("an object that reaches itself");
        return std::nullopt;
    }
    // refuse() returns false, so its negation is true and the branch is entered with the reason
    // already set. When spend() fails it has set its own.
    if (!spend(1) || (refers_to_nothing(h) && !refuse("a reference to nothing"))) {
        // Every way out after the insertion must take the key back, or the next page using the
        // object would be told it reaches itself.
        taking_.erase(key);
        return std::nullopt;
    }
    // Marks where this object's checks begin. make() may take other objects within it, and their
    // checks land after this point too, so a form gets those of the images it draws.
    const std::size_t checks_before = page_checks_.size();
    std::optional<Taken> made = make();
    taking_.erase(key);
    // Failures are not remembered. A later page reads the object again and so gets its own reason,
    // where a remembered failure would leave refusal_ empty.
    if (!made) return std::nullopt;
    if (page_checks_.size() > checks_before)
        made_checks_.emplace(key, std::vector<std::shared_future<bool>>(
                                      page_checks_.begin() + static_cast<std::ptrdiff_t>(checks_before),
                                      page_checks_.end()));
    // Dictionaries and arrays become objects of their own, so every user refers to one copy.
    // Streams from newStream() already are; a name, as from [/DeviceRGB], is short enough to
    // repeat in place.
    if (!made->job.isStream() && !made->job.isIndirect() && !made->job.isName())
        made->job = job_.makeIndirectObject(made->job);
    // Stored after the step to an indirect object, so later users get the reference and not a
    // second direct copy.
    taken_.emplace(key, *made);
    return made;
}

template <class Make>
std::optional<Handle> Vocabulary::memo(Handle h, Kind kind, Make&& make) {
    // For kinds whose result is only a handle: wraps it in a Taken, leaving the fields for fonts
    // and colour spaces at their defaults.
    auto taken = remember(h, kind, [&]() -> std::optional<Taken> {
        auto made = make();
        if (!made) return std::nullopt;
        return Taken{.job = *made};
    });
    if (!taken) return std::nullopt;
    return taken->job;
}

std::optional<Handle> Vocabulary::numbers(Handle h, std::size_t count_min, std::size_t count_max) {
    // A missing key reads as null and fails here, so a required array needs no test for presence
    // first; callers with an optional one ask for null themselves.
    if (!h.isArray()) {
        refuse("not an array of numbers");
        return std::nullopt;
    }
    const int n = h.getArrayNItems();
    // The size is tested before the items are spent. If spend() fails, its reason stands, as
    // refuse() keeps the first.
    if (n < 0 || static_cast<std::size_t>(n) < count_min || static_cast<std::size_t>(n) > count_max ||
        !spend(static_cast<std::size_t>(n))) {
        refuse("an array of the wrong size");
        return std::nullopt;
    }
    Handle out = Handle::newArray();
    for (int i = 0; i < n; ++i) {
        // Each entry is copied by scalar(), so the result is a new direct array whose entries are
        // plain numbers even where the file wrote references.
        Handle item = h.getArrayItem(i);
        if (!canonical_number(item)) {
            refuse(item.isNumber() ? "a number past 2^24" : "not a number");
            return std::nullopt;
        }
        out.appendItem(scalar(item));
    }
    return out;
}

bool Vocabulary::keep(std::size_t bytes) {
    // First settles the compressions that have ended, since their real sizes are usually below
    // what was set aside and may make the room needed.
    count_deflated(false);
    // Compares with the room left, which cannot wrap below zero even if kept_bytes_ is past the
    // limit. With 250 MiB kept, 6 MiB are left, so 10 MiB more refuse.
    if (bytes > kMaxKeptPerJob - std::min(kMaxKeptPerJob, kept_bytes_)) return refuse("more kept than a job holds");
    kept_bytes_ += bytes;
    return true;
}

std::shared_ptr<const std::string> Vocabulary::decoded(Handle stream, std::size_t cap) {
    // Read once for the whole job by stream number, whatever the reader is: a font program and a
    // CID map go through the same store.
    const Key key{stream.getObjGen(), Kind::Decoded};
    if (stream.isIndirect())
        if (auto found = decoded_.find(key); found != decoded_.end()) {
            // A stream that did not decode is not tried again; one shared
            // with a larger cap than this reader's is refused as a fresh
            // decode would be.
            if (!found->second || found->second->size() > cap) return nullptr;
            return found->second;
        }
    // Decodes at most the smaller of the reader's cap and the room the job has left, so a small
    // stream that expands enormously stops early.
    auto data = decode_whole(stream, std::min(cap, kMaxKeptPerJob - std::min(kMaxKeptPerJob, kept_bytes_)), *stop_);
    std::shared_ptr<const std::string> shared;
    // Counted as kept only once decoded, by real size. If keep() refuses, the result stays null
    // and that is what is remembered.
    if (data && keep(data->size())) {
        ++work_.decoded;
        shared = std::make_shared<const std::string>(std::move(*data));
    }
    // A stop says nothing about the stream, so a result cut short by one is not stored; otherwise
    // a good stream would stay refused for the rest of the job.
    if (stream.isIndirect() && !stopped()) decoded_.emplace(key, shared);
    return shared;
}

// A stream of the job's own with the file's data as stored and its one
// filter; the caller sets the keys renderers read.
std::optional<Handle> Vocabulary::stored_stream(Handle from) {
    // Nothing is decoded here: the bytes go on under the filter they are stored in. Readers that
    // must know the content decode it separately for checking.
    Handle dict = from.getDict();
    Handle filter = dict.getKey("/Filter");
    Handle parms = dict.getKey("/DecodeParms");
    // A list of one filter, or of one set of parameters, means the same as the bare value and is
    // written that way, so the job has a single form of it.
    if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
    if (parms.isArray() && parms.getArrayNItems() == 1) parms = parms.getArrayItem(0);
    Handle parms_copy = Handle::newNull();
    if (parms.isDictionary()) {
        parms_copy = Handle::newDictionary();
        for (auto& [key, value] : parms.getDictAsMap()) {
            // Predictor settings such as columns and colours are whole numbers or booleans.
            // Anything else, a reference to another stream for instance, refuses, as it would
            // bring in an object nobody has checked.
            if (!value.isInteger() && !value.isBool()) {
                refuse("decode parameters");
                return std::nullopt;
            }
            parms_copy.replaceKey(key, scalar(value));
        }
    } else if (!parms.isNull()) {
        refuse("decode parameters");
        return std::nullopt;
    }
    // A stream without a filter gets null here, which replaceStreamData() takes to mean unfiltered
    // data.
    Handle filter_copy = filter.isName() ? scalar(filter) : Handle::newNull();
    // A new stream with an empty dictionary: the file's other keys do not come along, so a caller
    // must add every key the job needs.
    Handle stream = job_.newStream();
    stream.replaceStreamData(std::make_shared<StoredData>(from, quiet_), filter_copy, parms_copy);
    return stream;
}

// --- Content --------------------------------------------------------------

std::optional<Vocabulary::Content> Vocabulary::content(const std::vector<Handle>& streams, Handle resources) {
    // The page enters at depth 0, which also tells the rewriter that the content starts from the
    // default graphics state; forms enter through form_once().
    return content_at(streams, std::move(resources), 0);
}

std::optional<Vocabulary::Content> Vocabulary::content_at(const std::vector<Handle>& streams, Handle resources,
                                                          int depth) {
    // Tested before anything is decoded, so content nested too deep costs no more work.
    if (depth > kMaxFormDepth) {
        refuse("forms nested too deep");
        return std::nullopt;
    }
    // Null is accepted and means that the content may name nothing; ContentNames refuses at the
    // first name it looks up.
    if (!resources.isNull() && !resources.isDictionary()) {
        refuse("resources that are not a dictionary");
        return std::nullopt;
    }
    // The engine applies these to device colours and images of the content
    // whether or not it names them.
    if (Handle spaces = resources.isDictionary() ? resources.getKey("/ColorSpace") : Handle::newNull();
        spaces.isDictionary())
        for (const char* implicit : {"/DefaultGray", "/DefaultRGB", "/DefaultCMYK"})
            if (spaces.hasKey(implicit)) {
                // Refused by presence alone, since the content need not name the space for it to
                // matter. Checking names as they are used would miss it.
                refuse(std::string("a colour space ") + implicit);
                return std::nullopt;
            }
    std::vector<std::string> decoded;
    decoded.reserve(streams.size());
    for (Handle s : streams) {
        if (!s.isStream()) {
            refuse("content that is not a stream");
            return std::nullopt;
        }
        // Each stream gets only what the page has left. After 30 MiB from the page and its forms,
        // the next stream may decode to 2 MiB. A form taken for an earlier page is not decoded
        // again and costs nothing here.
        auto data = decode_content(s, kMaxContentPerPage - std::min(kMaxContentPerPage, content_bytes_), *stop_);
        if (!data) {
            // A stopped decode and a broken one both come back empty, so the flag is asked which
            // it was.
            refuse(stopped() ? "stopped" : "content that does not decode");
            return std::nullopt;
        }
        content_bytes_ += data->size();
        decoded.push_back(std::move(*data));
    }
    // The views point into the strings of decoded, which must stay alive and unchanged until the
    // rewriter is done. The streams are passed as separate parts of one content, not each by
    // itself.
    std::vector<std::string_view> parts(decoded.begin(), decoded.end());
    // Collects the names during the rewrite; nested forms run through another ContentNames of
    // their own, on the same vocabulary.
    ContentNames names(*this, resources, depth);
    Rewritten written = rewrite_content(parts, names, *stop_);
    if (!written.ok) {
        // If a name was what failed, its own reason was set first and stays; this wider one shows
        // only when the rewriter refused for itself.
        refuse("content: " + written.refusal);
        return std::nullopt;
    }
    // Kept, and sent, compressed.
    auto flate = std::make_shared<FlateText>();
    // Moved before deflate(), because the compression may start on another thread at once and
    // works on this very object.
    flate->text = std::move(written.text);
    if (!deflate(flate)) return std::nullopt;
    // The compressed bytes may not exist yet. The caller holds a shared pointer, and the future in
    // page_checks_ tells when they do.
    return Content{std::move(flate), names.resources(), written.inherits};
}

bool Vocabulary::deflate(const std::shared_ptr<FlateText>& content) {
    // At most what the library's bound says: so a budget this fits, the
    // bytes fit too, and the job refuses what it would refuse compressing
    // each content at once.
    const std::size_t most = content->text.size() + content->text.size() / 1000 + 64;
    // Lets finished compressions give back the room they did not need before the test, which
    // otherwise would take the slow way too early.
    count_deflated(false);
    if (checks_ && most <= kMaxKeptPerJob - std::min(kMaxKeptPerJob, kept_bytes_)) {
        // Sets aside the most the result can take while the real size is unknown: 1,000,000 bytes
        // of text reserve 1,001,064. count_deflated() later puts the true size in its place.
        kept_bytes_ += most;
        // The page settles once its content is compressed.
        auto done = checks_->run([content] { return content->compress(); });
        // Held in two lists for two ends: here to correct the bytes kept, and in page_checks_ so
        // that the page does not count as good before its content is ready.
        deflating_.push_back({content, most, done});
        page_checks_.push_back(std::move(done));
        return true;
    }
    // Without a pool, or with too little room for the bound, every running compression is waited
    // for. The bytes kept are then exact, and the decision rests on real sizes and not on how fast
    // other threads were.
    count_deflated(true);
    // Done here and now, so its true size can be asked of keep() and no future is needed.
    if (!content->compress()) return refuse("content that does not compress");
    return keep(content->data.size());
}

void Vocabulary::count_deflated(bool wait) {
    std::erase_if(deflating_, [&](const Deflating& d) {
        // A wait of zero seconds only asks whether the task has ended. With wait set, this test is
        // skipped and get() below blocks until it has.
        if (!wait && d.done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
        // What did not compress fails its page, and counts nothing.
        const std::size_t size = d.done.get() ? d.content->data.size() : 0;
        // Swaps the bound for the real size: a reserve of 1,001,064 that came to 200,000 gives
        // back 801,064. Subtracting first cannot wrap, as the reserve was added when the entry was
        // made, and removing the entry keeps it from being counted twice.
        kept_bytes_ = kept_bytes_ - d.counted + size;
        return true;
    });
}

std::optional<Handle> Vocabulary::group(Handle h) {
    // Marked outside the memo, which would skip it on every use after the first.
    reach_here().group = true;
    return memo(h, Kind::Group, [&]() -> std::optional<Handle> {
        // The four items stand for the keys read below. If they cannot be spent, that reason was
        // set first and stays.
        if (!h.isDictionary() || !h.getKey("/S").isNameAndEquals("/Transparency") || !spend(4)) {
            refuse("a group that is not a transparency group");
            return std::nullopt;
        }
        Handle out = Handle::newDictionary();
        out.replaceKey("/Type", Handle::newName("/Group"));
        out.replaceKey("/S", Handle::newName("/Transparency"));
        // Only an absent /K or a plain false passes, and neither is written out, as false is the
        // default.
        if (Handle k = h.getKey("/K"); !k.isNull() && !(k.isBool() && !k.getBoolValue())) {
            refuse("a knockout group");
            return std::nullopt;
        }
        if (Handle i = h.getKey("/I"); !i.isNull()) {
            if (!i.isBool()) return std::nullopt;
            out.replaceKey("/I", scalar(i));
        }
        // A group's blending space must be a plain one: Indexed is not allowed, and the second
        // test also catches a space taken as indexed elsewhere.
        if (Handle cs = h.getKey("/CS"); !cs.isNull()) {
            auto space = color_space(cs, false);
            if (!space || space->shape.integers) {
                refuse("a group's colour space");
                return std::nullopt;
            }
            out.replaceKey("/CS", space->job);
        }
        return out;
    });
}

// --- XObjects -------------------------------------------------------------

std::optional<Handle> Vocabulary::xobject(Handle h, int depth) {
    // It must be an object of its own, as the memo, the reach and the inherited figures of forms
    // are all found by its number.
    if (!h.isStream() || !h.isIndirect()) {
        refuse("an XObject that is not a stream");
        return std::nullopt;
    }
    Handle dict = h.getDict();
    // Optional content can be shown or hidden by settings outside this object, so a page that
    // depends on it is refused here for images and forms alike.
    if (dict.hasKey("/OC")) {
        refuse("optional content");
        return std::nullopt;
    }
    Handle subtype = dict.getKey("/Subtype");
    if (subtype.isNameAndEquals("/Image")) {
        // Marked here and not in image(), whose body is skipped when the image is already known
        // from an earlier page.
        reach_here().image = true;
        if (Handle mask = dict.getKey("/ImageMask"); mask.isBool() && mask.getBoolValue()) reach_here().image_mask = true;
        return image(h, false);
    }
    if (subtype.isNameAndEquals("/Form")) return form(h, depth);
    refuse("an XObject of another kind");
    return std::nullopt;
}

std::optional<Handle> Vocabulary::image(Handle h, bool soft_mask) {
    // A soft mask has stricter rules than an image drawn by itself, so the two are remembered
    // apart and one stream may be read as both.
    return memo(h, soft_mask ? Kind::Mask : Kind::Image, [&]() -> std::optional<Handle> {
        if (!h.isStream()) return std::nullopt;
        Handle dict = h.getDict();
        if (!spend(dict.getKeys().size())) return std::nullopt;
        // Each of these keys changes how or whether the image is drawn. Leaving one out would
        // alter the picture without a word, so its presence refuses.
        for (const char* doubt : {"/Mask", "/OC", "/Alternates", "/OPI", "/SMaskInData", "/Matte"})
            if (dict.hasKey(doubt)) {
                refuse(std::string("an image with ") + doubt);
                return std::nullopt;
            }
        Handle width = dict.getKey("/Width");
        Handle height = dict.getKey("/Height");
        if (!width.isInteger() || width.getIntValue() <= 0 || width.getIntValue() > 65535 || !height.isInteger() ||
            height.getIntValue() <= 0 || height.getIntValue() > 65535) {
            refuse("an image's size");
            return std::nullopt;
        }
        // The dimensions fit, having been limited to 65535. The shape is filled in step by step
        // below and then held against the data itself in image_data_fits().
        ImageShape shape{.width = static_cast<std::uint32_t>(width.getIntValue()),
                         .height = static_cast<std::uint32_t>(height.getIntValue())};
        Handle mask = dict.getKey("/ImageMask");
        // Anything but a boolean or nothing stops here, so is_mask below has just two honest
        // cases.
        if (!mask.isNull() && !mask.isBool()) return std::nullopt;
        const bool is_mask = mask.isBool() && mask.getBoolValue();
        Handle bits = dict.getKey("/BitsPerComponent");
        // A stencil mask may leave its bits out, and then has 1. Any other image must give 1, 2, 4
        // or 8, so 16 refuses.
        if (bits.isNull() && is_mask) {
            shape.bits = 1;
        } else if (bits.isInteger()) {
            const long long b = bits.getIntValue();
            if (b != 1 && b != 2 && b != 4 && b != 8) {
                refuse("an image's bits");
                return std::nullopt;
            }
            shape.bits = static_cast<int>(b);
        } else {
            refuse("an image's bits");
            return std::nullopt;
        }
        Handle out_space = Handle::newNull();
        bool lab = false;
        Handle space = dict.getKey("/ColorSpace");
        if (is_mask) {
            // A stencil takes the colour in force, so a space of its own is a contradiction; and a
            // soft mask has to carry gray levels, which a stencil does not.
            if (!space.isNull() || shape.bits != 1 || soft_mask) {
                refuse("a stencil mask with colour");
                return std::nullopt;
            }
            shape.components = 1;
        } else {
            if (space.isNull()) {
                refuse("an image without a colour space");
                return std::nullopt;
            }
            // Only the plain name will do for a soft mask, so even a one-component ICC space
            // refuses.
            if (soft_mask && !space.isNameAndEquals("/DeviceGray")) {
                refuse("a soft mask that is not gray");
                return std::nullopt;
            }
            // An Indexed space is allowed for image samples. It counts as one component, since
            // each sample is one index.
            auto taken = color_space(space, true);
            if (!taken) return std::nullopt;
            out_space = taken->job;
            lab = taken->lab;
            shape.components = taken->components;
            if (taken->shape.integers) {
                // The top of the index range: a space with highest value 15 gives 15, for the data
                // check to compare samples with. For other spaces the member stays unset, which
                // the decode test below relies on.
                shape.highest_index = static_cast<int>(taken->shape.ranges[0].second);
            }
        }
        // Renderers turn a Lab image's samples into screen colours apart,
        // even samples well inside sRGB; fills of one Lab colour agree.
        if (lab) {
            refuse("a Lab image");
            return std::nullopt;
        }
        Handle out_decode = Handle::newNull();
        if (Handle decode = dict.getKey("/Decode"); !decode.isNull()) {
            // One pair for each component, so six numbers for RGB and two for gray or an index.
            const auto n = static_cast<std::size_t>(shape.components) * 2;
            auto copy = numbers(decode, n, n);
            // With an Indexed space any decode array refuses, even one that changes nothing.
            if (!copy || shape.highest_index) {
                refuse("an image's decode array");
                return std::nullopt;
            }
            for (std::size_t i = 0; i < n; i += 2) {
                const double a = copy->getArrayItem(static_cast<int>(i)).getNumericValue();
                const double b = copy->getArrayItem(static_cast<int>(i + 1)).getNumericValue();
                // Each pair may leave its component as it is (0 1) or invert it (1 0); in-between
                // values, which would stretch or fade the samples, refuse.
                if (!((a == 0 && b == 1) || (a == 1 && b == 0))) {
                    refuse("an image's decode array");
                    return std::nullopt;
                }
                // Ghostscript decodes the components of 1- and 2-bit
                // samples alike, whatever each one's pair says.
                if (shape.bits < 4 && a != copy->getArrayItem(0).getNumericValue()) {
                    refuse("an image's components decoded apart at few bits");
                    return std::nullopt;
                }
            }
            out_decode = *copy;
        }
        std::shared_future<bool> later;
        // The shape must match the data, since the data goes on as stored. A check that takes long
        // may be handed to the pool: the call then answers for what it knows so far, and the
        // future gives the rest.
        const bool fits = image_data_fits(h, shape, *stop_, checks_, &later);
        // Added to the page before the quick answer is looked at. It also lies inside remember()'s
        // span, so pages that use the image later wait for it as well.
        if (later.valid()) page_checks_.push_back(std::move(later));
        if (!fits) {
            refuse("image data that is not what its dictionary says");
            return std::nullopt;
        }
        // Only now, with the data found to fit, is the job's stream made; its keys come from the
        // checked shape and not from the file's dictionary.
        auto stream = stored_stream(h);
        if (!stream) return std::nullopt;
        Handle out = stream->getDict();
        out.replaceKey("/Type", Handle::newName("/XObject"));
        out.replaceKey("/Subtype", Handle::newName("/Image"));
        out.replaceKey("/Width", Handle::newInteger(shape.width));
        out.replaceKey("/Height", Handle::newInteger(shape.height));
        out.replaceKey("/BitsPerComponent", Handle::newInteger(shape.bits));
        // A stencil gets /ImageMask and no colour space, an image the reverse, so exactly one of
        // the two is written.
        if (is_mask) out.replaceKey("/ImageMask", Handle::newBool(true));
        else out.replaceKey("/ColorSpace", out_space);
        if (!out_decode.isNull()) out.replaceKey("/Decode", out_decode);
        if (Handle intent = dict.getKey("/Intent"); intent.isName()) out.replaceKey("/Intent", scalar(intent));
        if (Handle s = dict.getKey("/SMask"); !s.isNull()) {
            // Refusing here also ends the recursion: image(s, true) comes to this test if the mask
            // has an /SMask, so the nesting is one level at most.
            if (soft_mask || is_mask) {
                refuse("a soft mask of a mask");
                return std::nullopt;
            }
            if (!s.isStream() || !s.isIndirect()) {
                refuse("a soft mask that is not an image");
                return std::nullopt;
            }
            // The mask goes through the same checks and the memo under its own kind, so images
            // sharing one mask refer to one stream in the job.
            auto taken = image(s, true);
            if (!taken) return std::nullopt;
            // The stream's dictionary is reached through out, so this completes the stream
            // returned below.
            out.replaceKey("/SMask", *taken);
        }
        return stream;
    });
}

std::optional<Handle> Vocabulary::form(Handle h, int depth) {
    // A fresh entry gathers what this form reaches by itself, so it can be kept with the form
    // before it is merged into the caller's.
    reaching_.push_back({});
    auto made = form_once(h, depth);
    // Copied before the pop, which would leave a reference dangling.
    Reach inner = reaching_.back();
    reaching_.pop_back();
    // A refused form adds nothing to the caller and keeps no reach.
    if (!made) return std::nullopt;
    // Read once, the form's reach is kept for every later page that draws it.
    const Key key{h.getObjGen(), Kind::Form};
    if (auto found = form_reach_.find(key); found != form_reach_.end()) {
        // The form was known: the memo skipped its content, so the entry just popped is empty and
        // the reach kept from the first reading is the true one.
        inner = found->second;
    } else {
        // Counted once, at the first reading: a form that draws no form gets 1, one that draws
        // such a form 2.
        inner.nesting += 1;
        form_reach_.emplace(key, inner);
    }
    // After the pop this is the caller's own reach, be it a form's or the page's.
    Reach& here = reach_here();
    // Depth takes the deeper of the two, while the marks only ever turn from false to true. The
    // order in which a page draws its forms thus makes no difference.
    here.nesting = std::max(here.nesting, inner.nesting);
    here.alpha = here.alpha || inner.alpha;
    here.turned = here.turned || inner.turned;
    here.image = here.image || inner.image;
    here.isolated = here.isolated || inner.isolated;
    here.fill_stroke = here.fill_stroke || inner.fill_stroke;
    here.group = here.group || inner.group;
    here.dashed = here.dashed || inner.dashed;
    here.image_mask = here.image_mask || inner.image_mask;
    return made;
}

Inherited Vocabulary::form_inherits(Handle h) const {
    // Looked up by the file's object, as form_once() stores it. A form not read yet gives the
    // default figures.
    const auto found = form_inherits_.find(Key{h.getObjGen(), Kind::Form});
    return found == form_inherits_.end() ? Inherited{} : found->second;
}

std::optional<Handle> Vocabulary::form_once(Handle h, int depth) {
    return memo(h, Kind::Form, [&]() -> std::optional<Handle> {
        Handle dict = h.getDict();
        // Pays for all the dictionary's keys at once, also those that are then left out.
        if (!spend(dict.getKeys().size())) return std::nullopt;
        for (const char* doubt : {"/Ref", "/OC", "/OPI"})
            if (dict.hasKey(doubt)) {
                refuse(std::string("a form with ") + doubt);
                return std::nullopt;
            }
        // Type 1 is the only one accepted, and the default, so it is not written to the job.
        if (Handle type = dict.getKey("/FormType"); !type.isNull() && !(type.isInteger() && type.getIntValue() == 1)) {
            refuse("a form's type");
            return std::nullopt;
        }
        // Required: a missing box fails in numbers() as not being an array.
        auto bbox = numbers(dict.getKey("/BBox"), 4, 4);
        if (!bbox) return std::nullopt;
        Handle matrix = dict.getKey("/Matrix");
        std::optional<Handle> matrix_copy;
        // No matrix means the identity, and then none is written. One that is there must be six
        // usable numbers before its entries are read below.
        if (!matrix.isNull()) {
            matrix_copy = numbers(matrix, 6, 6);
            if (!matrix_copy) return std::nullopt;
        }
        if (matrix_copy) {
            const auto at = [&](int i) { return matrix.getArrayItem(i).getNumericValue(); };
            if (!axis_aligned(at(0), at(1), at(2), at(3))) reach_here().turned = true;
        }
        std::optional<Handle> group_copy;
        if (Handle g = dict.getKey("/Group"); !g.isNull()) {
            // The copy goes into the job's form, while the isolated flag is read from the file's
            // group. group() has let it through only as a boolean or absent.
            group_copy = group(g);
            if (!group_copy) return std::nullopt;
            if (Handle isolated = g.getKey("/I"); isolated.isBool() && isolated.getBoolValue())
                reach_here().isolated = true;
        }
        // Without resources of its own, a form names nothing: renderers
        // differ in where else they look.
        auto content = content_at({h}, dict.getKey("/Resources"), depth);
        if (!content) return std::nullopt;
        // Taken out before content->data is moved away, and scaled below without touching the
        // rewriter's result.
        Inherited inherits = content->inherits;
        if (matrix_copy) {
            // Its images as its matrix puts them into the caller's space.
            const auto at = [&](int i) { return matrix.getArrayItem(i).getNumericValue(); };
            // The stretch comes squared: the spread takes it as it is and the size its root, so a
            // value of 4 makes the spread four times and the size twice as large.
            const double stretch = largest_stretch_squared({at(0), at(1), at(2), at(3)});
            inherits.image_spread *= stretch;
            inherits.stand_in_size *= std::sqrt(stretch);
        }
        // Kept apart from the memo, which holds only the handle, so that later pages drawing the
        // form find its figures through form_inherits().
        form_inherits_[Key{h.getObjGen(), Kind::Form}] = inherits;
        Handle stream = job_.newStream();
        // The data is already compressed, or will be once its task ends, and is declared as
        // /FlateDecode without parameters. It must not be read before the page's checks have
        // settled.
        stream.replaceStreamData(std::make_shared<KeptData>(std::move(content->data), quiet_),
                                 Handle::newName("/FlateDecode"), Handle::newNull());
        Handle out = stream.getDict();
        out.replaceKey("/Type", Handle::newName("/XObject"));
        out.replaceKey("/Subtype", Handle::newName("/Form"));
        out.replaceKey("/BBox", *bbox);
        if (matrix_copy) out.replaceKey("/Matrix", *matrix_copy);
        if (group_copy) out.replaceKey("/Group", *group_copy);
        // The new names in the content mean something only in this dictionary, so the two always
        // go together, even when it is empty.
        out.replaceKey("/Resources", content->resources);
        return stream;
    });
}

// --- Graphics states ------------------------------------------------------

std::optional<Handle> Vocabulary::graphics_state(Handle h) {
    // Read from the file's own state each time: the memo's answer says
    // nothing of the form or page that names it.
    if (h.isDictionary())
        for (const char* key : {"/ca", "/CA"})
            if (Handle a = h.getKey(key); a.isNumber() && a.getNumericValue() < 1) reach_here().alpha = true;
    // A state already taken returns its job copy here; what it says of alpha was read above,
    // afresh for this use.
    return memo(h, Kind::GState, [&]() -> std::optional<Handle> {
        if (!h.isDictionary()) {
            refuse("a graphics state that is not a dictionary");
            return std::nullopt;
        }
        auto keys = h.getDictAsMap();
        // One item for each key, paid before the loop so that a huge dictionary costs no work
        // beyond listing it.
        if (!spend(keys.size())) return std::nullopt;
        Handle out = Handle::newDictionary();
        // Every key meets one of three ends: copied with a checked value, dropped because it says
        // what holds anyway, or refused. An unknown key refuses, so nothing the job does not
        // understand is lost in silence.
        for (auto& [key, value] : keys) {
            const auto number_in = [&](double low, double high) {
                // Both ends are included: an alpha of 0 or 1 passes, 1.01 refuses. refuse() gives
                // the false that the caller puts in ok.
                if (!canonical_number(value) || value.getNumericValue() < low || value.getNumericValue() > high)
                    return refuse("graphics state " + key);
                // Written only after the value passed, under the same key as in the file.
                out.replaceKey(key, scalar(value));
                return true;
            };
            const auto named = [&](std::initializer_list<std::string_view> tolerated) {
                // Defaults that draw as no key at all, and nothing else.
                return is_name_in(value, tolerated) || refuse("graphics state " + key);
            };
            bool ok = true;
            // The type has no bearing on drawing, so it is left out of the job's state.
            if (key == "/Type") continue;
            else if (key == "/LW") ok = number_in(0, 1e6);
            else if (key == "/LC" || key == "/LJ") ok = value.isInteger() && number_in(0, 2);
            else if (key == "/ML") ok = number_in(1, 1e6);
            else if (key == "/FL") ok = number_in(0, 100);
            else if (key == "/SM") ok = number_in(0, 1);
            else if (key == "/CA" || key == "/ca") ok = number_in(0, 1);
            else if (key == "/RI") ok = value.isName() ? (out.replaceKey(key, scalar(value)), true) : refuse("RI");
            else if (key == "/SA") ok = value.isBool() ? (out.replaceKey(key, scalar(value)), true) : refuse("SA");
            else if (key == "/D") {
                // Poppler strokes a dash of a graphics state solid into an
                // isolated group, and the content's check cannot follow it
                // onto curves; a solid one the engine does not apply over a
                // dash the content set, where the others do.
                refuse("a dash set by a graphics state");
                // Leaves the whole state at once, so a dash refuses whatever it is set to, a solid
                // line included.
                return std::nullopt;
            } else if (key == "/BM") {
                // The plain mode may be written as a name or as a list of one. It is the default,
                // so it passes without being copied; a longer list refuses even if it starts with
                // /Normal.
                const bool normal = is_name_in(value, {"/Normal", "/Compatible"}) ||
                                    (value.isArray() && value.getArrayNItems() == 1 &&
                                     is_name_in(value.getArrayItem(0), {"/Normal", "/Compatible"}));
                if (!normal) {
                    refuse("a blend mode");
                    return std::nullopt;
                }
            } else if (key == "/SMask") ok = named({"/None"});
            else if (key == "/AIS" || key == "/OP" || key == "/op") {
                // Only false passes, and as the default it is not written; true, or a value that
                // is no boolean, refuses.
                if (!value.isBool() || value.getBoolValue()) ok = refuse("graphics state " + key);
            } else if (key == "/OPM" || key == "/TK" || key == "/UseBlackPtComp") continue;
            else if (key == "/TR") ok = named({"/Identity"});
            else if (key == "/TR2" || key == "/BG2" || key == "/UCR2" || key == "/HT") ok = named({"/Default"});
            else ok = refuse("graphics state " + key);
            // Gives up at the first bad key. The half-filled copy is dropped and, as failures are
            // not remembered, no other page can meet it.
            if (!ok) return std::nullopt;
        }
        return out;
    });
}

// --- Colour ---------------------------------------------------------------

std::optional<Vocabulary::Space> Vocabulary::color_space(Handle h, bool allow_indexed) {
    if (h.isName()) {
        // A name must be one of the device spaces itself. Names for spaces in the resources were
        // already resolved by ContentNames before the call.
        const int n = device_components(h.getName());
        if (n == 0) {
            refuse("colour space " + h.getName());
            return std::nullopt;
        }
        // A device name costs nothing to repeat, so it skips the memo and stays a direct name in
        // the job.
        return Space{scalar(h), unit_shape(n), n};
    }
    const auto made = [&]() -> std::optional<Space> {
        // An array space has one to four entries: a lone name, two for ICCBased and Lab, four for
        // Separation and Indexed. The four items cover the largest.
        if (!h.isArray() || h.getArrayNItems() < 1 || h.getArrayNItems() > 4 || !spend(4)) {
            refuse("a colour space's form");
            return std::nullopt;
        }
        std::vector<Handle> a = h.getArrayAsVector();
        if (!a[0].isName()) return std::nullopt;
        const std::string family = a[0].getName();
        Handle out = Handle::newArray();
        out.appendItem(scalar(a[0]));
        if (a.size() == 1) {
            // [/DeviceRGB]
            const int n = device_components(family);
            if (n == 0) return std::nullopt;
            // Written as the bare name, so the one-entry array form does not reach the job.
            return Space{scalar(a[0]), unit_shape(n), n};
        }
        if (family == "/ICCBased" && a.size() == 2) {
            if (!a[1].isStream()) return std::nullopt;
            Handle n = a[1].getDict().getKey("/N");
            // One or three components only; a profile of four, as for CMYK, refuses like the
            // device space itself.
            if (!n.isInteger() || (n.getIntValue() != 1 && n.getIntValue() != 3)) {
                refuse("an ICC profile's components");
                return std::nullopt;
            }
            const int components = static_cast<int>(n.getIntValue());
            auto profile = icc(a[1], components);
            if (!profile) return std::nullopt;
            out.appendItem(*profile);
            // The profile was held against the same component count, so the shape of the space and
            // the profile cannot disagree.
            return Space{out, unit_shape(components), components};
        }
        if (family == "/Lab" && a.size() == 2) {
            Handle d = a[1];
            if (!d.isDictionary() || !spend(d.getKeys().size())) return std::nullopt;
            auto white = numbers(d.getKey("/WhitePoint"), 3, 3);
            // The middle value must be exactly 1 and the outer two above zero. A failed copy falls
            // under the same reason, though numbers() has named its own first.
            if (!white || white->getArrayItem(0).getNumericValue() <= 0 ||
                white->getArrayItem(1).getNumericValue() != 1 || white->getArrayItem(2).getNumericValue() <= 0) {
                refuse("a Lab white point");
                return std::nullopt;
            }
            // Under another white point (D50, as most producers write), a
            // colour outside the screen's gamut comes out apart: poppler
            // draws a strong blue 43 levels from the engine under D50, 88
            // under A; under D65 they agree.
            if (std::abs(white->getArrayItem(0).getNumericValue() - 0.9505) > 0.002 ||
                std::abs(white->getArrayItem(2).getNumericValue() - 1.089) > 0.002) {
                // Tolerates 0.002 either way for rounded figures: 0.9505 and 1.089 pass, as do
                // 0.9504 and 1.0888, while D50's 0.9642 and 0.8249 refuse.
                refuse("a Lab white point other than D65");
                return std::nullopt;
            }
            Handle dict = Handle::newDictionary();
            dict.replaceKey("/WhitePoint", *white);
            // Lightness runs from 0 to 100 whatever the file says; the other two start at the
            // default -100 to 100 and may be replaced by /Range.
            SpaceShape shape;
            shape.ranges = {{0, 100}, {-100, 100}, {-100, 100}};
            shape.lab = true;
            if (Handle r = d.getKey("/Range"); !r.isNull()) {
                auto range = numbers(r, 4, 4);
                if (!range) return std::nullopt;
                // The array holds two pairs and ranges has three entries, the first for lightness.
                // So pair 0 goes to ranges[1] and pair 1 to ranges[2].
                for (int i = 0; i < 2; ++i) {
                    const double low = range->getArrayItem(2 * i).getNumericValue();
                    const double high = range->getArrayItem(2 * i + 1).getNumericValue();
                    // Written so that equal ends refuse as well as reversed ones; an empty range
                    // leaves no colour to choose.
                    if (!(low < high)) {
                        refuse("a Lab range");
                        return std::nullopt;
                    }
                    shape.ranges[static_cast<std::size_t>(i) + 1] = {low, high};
                }
                dict.replaceKey("/Range", *range);
            } else {
                // Ghostscript draws a Lab fill without its range black or
                // not at all: the job says the default.
                Handle range = Handle::newArray();
                // The same numbers the shape starts with, so what the rewriter checks colours
                // against and what the job says remain equal.
                for (int v : {-100, 100, -100, 100}) range.appendItem(Handle::newInteger(v));
                dict.replaceKey("/Range", range);
            }
            if (Handle b = d.getKey("/BlackPoint"); !b.isNull()) {
                auto black = numbers(b, 3, 3);
                if (!black) return std::nullopt;
                // Only a black point of zeros passes, and as that is the default it is not copied.
                for (Handle v : black->aitems())
                    if (v.getNumericValue() != 0) {
                        refuse("a Lab black point");
                        return std::nullopt;
                    }
            }
            out.appendItem(dict);
            // The last member marks the space as Lab, by which image() and the separation branch
            // know to refuse it.
            return Space{out, shape, 3, true};
        }
        if (family == "/Separation" && a.size() == 4) {
            // The names /All and /None have a meaning of their own for all plates or none, and a
            // process colorant could reach a device's own plate. Only an ordinary ink name gets
            // past this.
            if (!a[1].isName() || is_name_in(a[1], {"/All", "/None"}) || is_name_in(a[1], kProcessColorants) ||
                !printable_name(a[1].getName())) {
                refuse("a separation's name");
                return std::nullopt;
            }
            // The alternate may be a device or ICC space; an index cannot stand for the colours a
            // tint turns into.
            auto alternate = color_space(a[2], false);
            if (!alternate || alternate->shape.integers) return std::nullopt;
            if (alternate->lab) {
                refuse("a separation over Lab");
                return std::nullopt;
            }
            // The tint must give as many values as the alternate has components, so the alternate
            // is read first.
            auto function = tint(a[3], alternate->components);
            if (!function) return std::nullopt;
            // mupdf draws every space of one colorant name as the first.
            const std::string drawn = alternate->job.unparse() + " " + function->unparse();
            // colorants_ lasts for the job: the first space for a name sets the text, and each
            // later one must match it, also on another page. The text comes from the job's
            // objects, so spaces sharing one alternate and one function in the file match, while
            // equal functions stored as two objects give different references and refuse.
            if (const auto [at, fresh] = colorants_.try_emplace(a[1].getName(), drawn); !fresh && at->second != drawn) {
                refuse("one colorant named in two spaces");
                return std::nullopt;
            }
            out.appendItem(scalar(a[1]));
            out.appendItem(alternate->job);
            out.appendItem(*function);
            // Whatever its alternate, the space itself has one component, the tint, from 0 to 1.
            return Space{out, unit_shape(1), 1};
        }
        if (family == "/Indexed" && a.size() == 4 && allow_indexed) {
            // The base may not be indexed in turn. It is read first because its component count
            // sets the size of the table.
            auto base = color_space(a[1], false);
            if (!base || base->shape.integers) return std::nullopt;
            if (!a[2].isInteger() || a[2].getIntValue() < 0 || a[2].getIntValue() > 255) {
                refuse("an indexed space's highest value");
                return std::nullopt;
            }
            const int hival = static_cast<int>(a[2].getIntValue());
            // Counts entries 0 to hival inclusive: with highest value 15 over RGB, 16 times 3
            // makes 48 bytes.
            const std::size_t needed = static_cast<std::size_t>(hival + 1) * base->components;
            std::string lookup;
            if (a[3].isString()) {
                lookup = a[3].getStringValue();
            } else if (a[3].isStream()) {
                // 4096 bytes leave ample room: the largest table this code accepts, 256 colours of
                // three components, needs 768.
                auto data = decode_whole(a[3], 4096, *stop_);
                if (!data) return std::nullopt;
                lookup = std::move(*data);
            } else {
                return std::nullopt;
            }
            // A table that is too short would leave some indices without a colour, so it refuses;
            // one that is too long is cut to size below.
            if (lookup.size() < needed) {
                refuse("an indexed lookup shorter than its values");
                return std::nullopt;
            }
            // Drops bytes no index can reach. The job writes the table as a string even where the
            // file had a stream.
            lookup.resize(needed);
            out.appendItem(base->job);
            out.appendItem(Handle::newInteger(hival));
            out.appendItem(Handle::newString(lookup));
            SpaceShape shape;
            // One range of whole numbers, not 0 to 1: integers marks it so, and image() reads its
            // upper end as the highest sample allowed.
            shape.ranges = {{0, hival}};
            shape.integers = true;
            return Space{out, shape, 1};
        }
        // Also reached by a known family with the wrong number of entries, and by Indexed where
        // the caller does not allow it.
        refuse("colour space " + family);
        return std::nullopt;
    };
    auto taken = remember(h, Kind::ColorSpace, [&]() -> std::optional<Taken> {
        auto space = made();
        if (!space) return std::nullopt;
        // Keeps the shape and flags along with the handle, so a space recalled from the memo still
        // tells its components and ranges.
        return Taken{.job = space->job, .space = *space};
    });
    if (!taken) return std::nullopt;
    // An index into an index is read apart.
    if (taken->space.shape.integers && !allow_indexed) {
        refuse("an indexed space inside another");
        return std::nullopt;
    }
    Space space = taken->space;
    // remember() may have turned the array into an object of its own. The copy inside space still
    // holds the direct array from before, so the handle is replaced by the shared one.
    space.job = taken->job;
    return space;
}

std::optional<Handle> Vocabulary::icc(Handle h, int components) {
    return memo(h, Kind::Icc, [&]() -> std::optional<Handle> {
        Handle dict = h.getDict();
        // Only the default range, 0 to 1 for each component, passes, and it is not copied. An
        // entry's place tells its value: even ones 0, odd ones 1.
        if (Handle r = dict.getKey("/Range"); !r.isNull()) {
            auto range = numbers(r, 2 * static_cast<std::size_t>(components), 2 * static_cast<std::size_t>(components));
            if (!range) return std::nullopt;
            for (int i = 0; i < 2 * components; ++i)
                if (range->getArrayItem(i).getNumericValue() != (i % 2 == 0 ? 0 : 1)) {
                    refuse("an ICC range");
                    return std::nullopt;
                }
        }
        // Decoded for the check only; the job gets the profile's stored bytes through
        // stored_stream().
        auto data = decode_whole(h, kMaxIcc, *stop_);
        if (!data || !icc_profile_fits({reinterpret_cast<const std::uint8_t*>(data->data()), data->size()}, components)) {
            refuse("an ICC profile");
            return std::nullopt;
        }
        auto stream = stored_stream(h);
        if (!stream) return std::nullopt;
        // The component count is the one key added here. Others from the file, such as an
        // alternate space, are left out.
        stream->getDict().replaceKey("/N", Handle::newInteger(components));
        return stream;
    });
}

// --- Shadings ---------------------------------------------------------------

namespace {

bool is_unit_pair(Handle a) {
    // The size is tested before the entries are read. [0 1] passes, also as 0.0 and 1.0, while [1
    // 0] and [0 0.5] do not.
    return a.isArray() && a.getArrayNItems() == 2 && canonical_number(a.getArrayItem(0)) &&
           canonical_number(a.getArrayItem(1)) && a.getArrayItem(0).getNumericValue() == 0 &&
           a.getArrayItem(1).getNumericValue() == 1;
}

}  // namespace

// An axial or radial shading in a device space, extended at both ends,
// over [0 1] through one function, as office suites and browsers write
// them: what every renderer draws alike.
std::optional<Handle> Vocabulary::shading(Handle h) {
    return memo(h, Kind::Shading, [&]() -> std::optional<Handle> {
        // A stream is refused though it has a dictionary too: mesh shadings come that way, and
        // only the two kinds without data are taken.
        if (!h.isDictionary() || h.isStream() || !spend(h.getKeys().size())) {
            refuse("a shading's form");
            return std::nullopt;
        }
        // A list of what is allowed, so a /Background or a /BBox, which would change what is
        // painted, refuses by not being in it.
        for (const auto& key : h.getKeys())
            if (key != "/ShadingType" && key != "/ColorSpace" && key != "/Coords" && key != "/Domain" &&
                key != "/Extend" && key != "/Function" && key != "/AntiAlias") {
                refuse("a shading with " + key);
                return std::nullopt;
            }
        Handle type = h.getKey("/ShadingType");
        // Type 2 is axial and type 3 radial, which decides below between four coordinates and six.
        if (!type.isInteger() || (type.getIntValue() != 2 && type.getIntValue() != 3)) {
            refuse("a shading's type");
            return std::nullopt;
        }
        const bool radial = type.getIntValue() == 3;
        Handle space = h.getKey("/ColorSpace");
        // Zero stands for any other space. Only the names themselves count: [/DeviceRGB] as an
        // array refuses here, though color_space() would take it.
        const int components = space.isName() ? (space.getName() == "/DeviceGray" ? 1 : space.getName() == "/DeviceRGB" ? 3 : 0) : 0;
        if (components == 0) {
            refuse("a shading's colour space");
            return std::nullopt;
        }
        auto coords = numbers(h.getKey("/Coords"), radial ? 6 : 4, radial ? 6 : 4);
        if (!coords) return std::nullopt;
        const auto at = [&](int i) { return coords->getArrayItem(i).getNumericValue(); };
        if (radial) {
            // One circle inside the other; renderers draw the cone between
            // circles apart otherwise.
            const double r0 = at(2), r1 = at(5);
            // The smaller circle lies inside the larger when the distance of the centres plus the
            // smaller radius is at most the larger one. Radii 10 and 40 with centres 20 apart give
            // 30 and pass; 35 apart gives 45 and refuses. Equal radii refuse even on one centre,
            // where the gradient would have no width.
            if (r0 < 0 || r1 < 0 || std::hypot(at(3) - at(0), at(4) - at(1)) + std::min(r0, r1) > std::max(r0, r1) ||
                r0 == r1) {
                refuse("a radial shading's circles");
                return std::nullopt;
            }
        } else if (at(0) == at(2) && at(1) == at(3)) {
            // Start and end are the same point, so no direction is left for the colours to run
            // along.
            refuse("an axial shading of no length");
            return std::nullopt;
        }
        // An absent domain means 0 to 1 as well, so either way there is nothing to write.
        if (Handle d = h.getKey("/Domain"); !d.isNull() && !is_unit_pair(d)) {
            refuse("a shading's domain");
            return std::nullopt;
        }
        Handle extend = h.getKey("/Extend");
        // Both ends must say true outright: an absent /Extend means false for both, and so
        // refuses.
        if (!(extend.isArray() && extend.getArrayNItems() == 2 && extend.getArrayItem(0).isBool() &&
              extend.getArrayItem(0).getBoolValue() && extend.getArrayItem(1).isBool() &&
              extend.getArrayItem(1).getBoolValue())) {
            refuse("a shading not extended at both ends");
            return std::nullopt;
        }
        // Reads the function with this shading's component count, at the outer level, where
        // stitching and samples are still allowed.
        auto function = gradient(h.getKey("/Function"), components, false);
        if (!function) return std::nullopt;
        // /AntiAlias was let through but is not copied, and /Domain is left to its default; the
        // rest is written from checked values.
        Handle out = Handle::newDictionary();
        out.replaceKey("/ShadingType", Handle::newInteger(type.getIntValue()));
        out.replaceKey("/ColorSpace", scalar(space));
        out.replaceKey("/Coords", *coords);
        Handle ends = Handle::newArray();
        ends.appendItem(Handle::newBool(true));
        ends.appendItem(Handle::newBool(true));
        out.replaceKey("/Extend", ends);
        out.replaceKey("/Function", *function);
        return out;
    });
}

// A shading pattern: its shading and matrix, no graphics state.
std::optional<Handle> Vocabulary::pattern(Handle h) {
    return memo(h, Kind::Pattern, [&]() -> std::optional<Handle> {
        // Tiling patterns are streams with content of their own, so this turns them away before
        // their type is read.
        if (!h.isDictionary() || h.isStream() || !spend(h.getKeys().size())) {
            refuse("a pattern that is not a shading's");
            return std::nullopt;
        }
        for (const auto& key : h.getKeys())
            if (key != "/Type" && key != "/PatternType" && key != "/Shading" && key != "/Matrix") {
                refuse("a pattern with " + key);
                return std::nullopt;
            }
        Handle type = h.getKey("/PatternType");
        if (!type.isInteger() || type.getIntValue() != 2) {
            refuse("a pattern that is not a shading's");
            return std::nullopt;
        }
        if (Handle t = h.getKey("/Type"); !t.isNull() && !t.isNameAndEquals("/Pattern")) {
            refuse("a pattern's type");
            return std::nullopt;
        }
        // Goes through the shading's own memo, so a shading used both directly and by patterns is
        // one object in the job. Direct shadings are read again for each pattern.
        auto shading_copy = shading(h.getKey("/Shading"));
        if (!shading_copy) return std::nullopt;
        Handle out = Handle::newDictionary();
        out.replaceKey("/Type", Handle::newName("/Pattern"));
        out.replaceKey("/PatternType", Handle::newInteger(2));
        out.replaceKey("/Shading", *shading_copy);
        if (Handle matrix = h.getKey("/Matrix"); !matrix.isNull()) {
            auto copy = numbers(matrix, 6, 6);
            if (!copy) return std::nullopt;
            const auto at = [&](int i) { return copy->getArrayItem(i).getNumericValue(); };
            // A determinant of zero flattens the plane to a line or a point: for 1 2 2 4 it is 1*4
            // - 2*2 = 0. Such a matrix has no inverse to find a colour by.
            if (at(0) * at(3) - at(1) * at(2) == 0) {
                refuse("a pattern's singular matrix");
                return std::nullopt;
            }
            if (!axis_aligned(at(0), at(1), at(2), at(3))) reach_here().turned = true;
            out.replaceKey("/Matrix", *copy);
        }
        return out;
    });
}

// A shading's function over [0 1]: exponential of exponent 1 between two
// colours, those stitched, or (as office suites write them) samples of 8
// bits interpolated linearly.
std::optional<Handle> Vocabulary::gradient(Handle h, int components, bool within_stitch) {
    // Read for each shading (which is read once): its checks depend on the
    // shading's components.
    return [&]() -> std::optional<Handle> {
        // Joins the reason and the empty result in one return. In the branches that return nullopt
        // directly, the helper called has already given its reason.
        const auto refused = [&](const std::string& why) -> std::optional<Handle> {
            refuse(why);
            return std::nullopt;
        };
        // A sampled function is a stream and the others are plain dictionaries; this lets the
        // common keys be read alike, and each case below then says which form it accepts.
        Handle dict = h.isStream() ? h.getDict() : h;
        if (!dict.isDictionary() || !spend(dict.getKeys().size())) return refused("a shading's function");
        Handle type = dict.getKey("/FunctionType");
        if (!type.isInteger()) return refused("a shading's function");
        if (!is_unit_pair(dict.getKey("/Domain"))) return refused("a shading function's domain");
        const auto n_items = static_cast<std::size_t>(components);
        // Reads the entries as numbers without asking, so it is used only on arrays that numbers()
        // has returned.
        const auto unit_values = [&](Handle a) {
            for (Handle x : a.aitems())
                if (x.getNumericValue() < 0 || x.getNumericValue() > 1) return false;
            return true;
        };
        Handle out = Handle::newDictionary();
        out.replaceKey("/FunctionType", Handle::newInteger(type.getIntValue()));
        out.replaceKey("/Domain", *numbers(dict.getKey("/Domain"), 2, 2));
        switch (type.getIntValue()) {
            case 2: {
                for (const auto& key : dict.getKeys())
                    if (key != "/FunctionType" && key != "/Domain" && key != "/C0" && key != "/C1" && key != "/N")
                        return refused("a shading function with " + key);
                // The keys alone do not tell: a stream's dictionary could list just these, so the
                // form is tested too.
                if (h.isStream()) return refused("a shading's function");
                Handle n = dict.getKey("/N");
                // With exponent 1 the colour runs in a straight line from /C0 to /C1: from 0.2 to
                // 0.6, halfway gives 0.4.
                if (!canonical_number(n) || n.getNumericValue() != 1) return refused("a shading function's exponent");
                out.replaceKey("/N", Handle::newInteger(1));
                // Both ends must be written out with one value for each component; unlike in
                // tint(), the defaults are not filled in.
                for (const char* c : {"/C0", "/C1"}) {
                    auto copy = numbers(dict.getKey(c), n_items, n_items);
                    if (!copy || !unit_values(*copy)) return refused("a shading function's colours");
                    out.replaceKey(c, *copy);
                }
                return out;
            }
            case 3: {
                for (const auto& key : dict.getKeys())
                    if (key != "/FunctionType" && key != "/Domain" && key != "/Functions" && key != "/Bounds" &&
                        key != "/Encode")
                        return refused("a shading function with " + key);
                // A part may not be stitched itself, so the recursion below goes one level deep
                // and no further.
                if (h.isStream() || within_stitch) return refused("a shading's function");
                Handle parts = dict.getKey("/Functions");
                if (!parts.isArray() || parts.getArrayNItems() < 1 || parts.getArrayNItems() > 64 ||
                    !spend(static_cast<std::size_t>(parts.getArrayNItems())))
                    return refused("a stitching function's parts");
                // Three parts need two bounds and six encode numbers, such as [0.3 0.7] and [0 1 0
                // 1 0 1]. A single part has an empty list of bounds, which must still be there.
                const int k = parts.getArrayNItems();
                auto bounds = numbers(dict.getKey("/Bounds"), static_cast<std::size_t>(k - 1),
                                      static_cast<std::size_t>(k - 1));
                auto encode = numbers(dict.getKey("/Encode"), static_cast<std::size_t>(2 * k),
                                      static_cast<std::size_t>(2 * k));
                if (!bounds || !encode) return std::nullopt;
                // Bounds rising strictly inside the domain, each part over
                // [0 1]: renderers part on empty or reversed pieces.
                double last = 0;
                // Starts from 0 and demands a rise each time, so [0.3 0.3], [0 0.5] and [0.5 1]
                // all refuse, as each would leave a part with no width.
                for (Handle b : bounds->aitems()) {
                    if (b.getNumericValue() <= last || b.getNumericValue() >= 1)
                        return refused("a stitching function's bounds");
                    last = b.getNumericValue();
                }
                // Each part must run forwards over its whole domain: even places hold 0, odd ones
                // 1. A reversed pair, [1 0], refuses.
                for (int i = 0; i < 2 * k; ++i)
                    if (encode->getArrayItem(i).getNumericValue() != (i % 2))
                        return refused("a stitching function's encoding");
                Handle functions = Handle::newArray();
                for (Handle part : parts.aitems()) {
                    // Passes on the component count, so all the parts give colours of the same
                    // space, and marks them as being inside a stitch.
                    auto copy = gradient(part, components, true);
                    if (!copy) return std::nullopt;
                    functions.appendItem(*copy);
                }
                out.replaceKey("/Functions", functions);
                out.replaceKey("/Bounds", *bounds);
                out.replaceKey("/Encode", *encode);
                return out;
            }
            case 0: {
                for (const auto& key : dict.getKeys())
                    if (key != "/FunctionType" && key != "/Domain" && key != "/Range" && key != "/Size" &&
                        key != "/BitsPerSample" && key != "/Order" && key != "/Length" && key != "/Filter" &&
                        key != "/DecodeParms")
                        return refused("a sampled function with " + key);
                // Within a stitch only the exponential kind is left, as both this case and the
                // stitching one refuse there.
                if (!h.isStream() || !h.isIndirect() || within_stitch) return refused("a shading's function");
                Handle size = dict.getKey("/Size");
                Handle bits = dict.getKey("/BitsPerSample");
                Handle order = dict.getKey("/Order");
                // One input, so one size, from 2 samples, the fewest that make a line, up to 4096.
                if (!size.isArray() || size.getArrayNItems() != 1 || !size.getArrayItem(0).isInteger() ||
                    size.getArrayItem(0).getIntValue() < 2 || size.getArrayItem(0).getIntValue() > 4096)
                    return refused("a sampled function's size");
                const auto samples = static_cast<std::size_t>(size.getArrayItem(0).getIntValue());
                if (!bits.isInteger() || bits.getIntValue() != 8) return refused("a sampled function's bits");
                // Cubic through two samples is their line: renderers that
                // read only linear interpolation agree.
                if (!order.isNull() && !(order.isInteger() && (order.getIntValue() == 1 ||
                                                                (order.getIntValue() == 3 && samples == 2))))
                    return refused("a sampled function's order");
                auto range = numbers(dict.getKey("/Range"), 2 * n_items, 2 * n_items);
                if (!range) return std::nullopt;
                // Each output must span 0 to 1 exactly, so the byte 255 means full strength in
                // every component.
                for (std::size_t i = 0; i < 2 * n_items; ++i)
                    if (range->getArrayItem(static_cast<int>(i)).getNumericValue() != static_cast<double>(i % 2))
                        return refused("a sampled function's range");
                // One byte for each component of each sample: 256 samples in RGB need 768 bytes.
                const std::size_t length = samples * n_items;
                // The data must be of that length exactly. Anything longer fails either by the cap
                // or by the size test, and anything shorter by the size test.
                auto data = decoded(h, length + 1);
                if (!data || data->size() != length) return refused("a sampled function's data");
                auto stream = stored_stream(h);
                if (!stream) return std::nullopt;
                Handle o = stream->getDict();
                // Moves the type and domain set above into the stream's own dictionary, as this is
                // the one case whose result is a stream. /Order is left out: its default is
                // linear, which is what the accepted values amount to.
                for (const auto& [key, value] : out.getDictAsMap()) o.replaceKey(key, value);
                Handle size_copy = Handle::newArray();
                size_copy.appendItem(Handle::newInteger(static_cast<long long>(samples)));
                o.replaceKey("/Size", size_copy);
                o.replaceKey("/BitsPerSample", Handle::newInteger(8));
                o.replaceKey("/Range", *range);
                return stream;
            }
            default: return refused("a shading function's type");
        }
    }();
}

// A separation's tint: an exponential function from [0 1] to the
// alternate's components.
std::optional<Handle> Vocabulary::tint(Handle h, int components) {
    return memo(h, Kind::Function, [&]() -> std::optional<Handle> {
        // Only a plain dictionary can be an exponential function; sampled and calculated ones,
        // which are streams, refuse.
        if (!h.isDictionary() || h.isStream() || !spend(h.getKeys().size())) {
            refuse("a tint that is not an exponential function");
            return std::nullopt;
        }
        Handle type = h.getKey("/FunctionType");
        if (!type.isInteger() || type.getIntValue() != 2) {
            refuse("a tint that is not an exponential function");
            return std::nullopt;
        }
        auto domain = numbers(h.getKey("/Domain"), 2, 2);
        // A failed copy is tested first, so the entries are read only from an array of two
        // numbers.
        if (!domain || domain->getArrayItem(0).getNumericValue() != 0 || domain->getArrayItem(1).getNumericValue() != 1) {
            refuse("a tint's domain");
            return std::nullopt;
        }
        // mupdf draws a tint of any other exponent as if it were 1.
        Handle n = h.getKey("/N");
        if (!canonical_number(n) || n.getNumericValue() != 1) {
            refuse("a tint's exponent");
            return std::nullopt;
        }
        const auto n_items = static_cast<std::size_t>(components);
        Handle out = Handle::newDictionary();
        out.replaceKey("/FunctionType", Handle::newInteger(2));
        out.replaceKey("/Domain", *domain);
        out.replaceKey("/N", scalar(n));
        // The function's values at tint 0 and 1, by default 0 and 1.
        std::vector<double> ends[2] = {std::vector<double>(n_items, 0.0), std::vector<double>(n_items, 1.0)};
        // Reads the two ends in turn: a missing one keeps its default, which fits only a single
        // component, and one given must have a value for every component.
        for (const char* c : {"/C0", "/C1"}) {
            Handle v = h.getKey(c);
            if (v.isNull()) {
                if (components != 1) {
                    refuse("a tint without its colours");
                    return std::nullopt;
                }
                continue;
            }
            auto copy = numbers(v, n_items, n_items);
            if (!copy) return std::nullopt;
            for (Handle x : copy->aitems())
                if (x.getNumericValue() < 0 || x.getNumericValue() > 1) {
                    refuse("a tint's colours");
                    return std::nullopt;
                }
            // The third character of the key picks the end: for "/C1" it is '1', the comparison is
            // true, and the values go to ends[1].
            for (std::size_t i = 0; i < n_items; ++i)
                ends[c[2] == '1'][i] = copy->getArrayItem(static_cast<int>(i)).getNumericValue();
            out.replaceKey(c, *copy);
        }
        // mupdf draws a tint that lightens some component as it grows in
        // other colours; the alternates here are all additive, so ink
        // darkens every component or keeps it.
        for (std::size_t i = 0; i < n_items; ++i)
            if (ends[1][i] > ends[0][i]) {
                // In RGB, from 1 1 1 to 0.2 0.3 1 passes, as no component rises; from 0.5 1 1 to
                // 0.6 0 0 refuses by its first. Over gray with both ends left out, the defaults
                // run from 0 to 1 and refuse.
                refuse("a tint that lightens as it grows");
                return std::nullopt;
            }
        // Optional, and carried along once its numbers are checked for count and size.
        if (Handle r = h.getKey("/Range"); !r.isNull()) {
            auto range = numbers(r, 2 * n_items, 2 * n_items);
            if (!range) return std::nullopt;
            out.replaceKey("/Range", *range);
        }
        return out;
    });
}

// --- Fonts ----------------------------------------------------------------

std::optional<std::size_t> Vocabulary::font(Handle h) {
    if (!h.isDictionary()) {
        refuse("a font that is not a dictionary");
        return std::nullopt;
    }
    // The memo keeps the index in fonts_ beside the handle, so all uses of one font object in the
    // job lead to one entry, where the codes shown and checked add up over the pages.
    auto taken = remember(h, Kind::Font, [&]() -> std::optional<Taken> {
        Handle subtype = h.getKey("/Subtype");
        std::optional<std::size_t> index;
        if (is_name_in(subtype, {"/Type1", "/TrueType"})) index = simple_font(h);
        else if (subtype.isNameAndEquals("/Type0")) index = type0_font(h);
        else refuse("a font of subtype " + (subtype.isName() ? subtype.getName() : std::string("?")));
        // The readers add to fonts_ only as their last step, so a refused font leaves no entry
        // behind.
        if (!index) return std::nullopt;
        return Taken{.job = fonts_[*index].job, .font = *index};
    });
    if (!taken) return std::nullopt;
    return taken->font;
}

// The descriptor's keys that renderers read, and its font file.
std::optional<Handle> Vocabulary::descriptor(Handle h, Font& f, bool embedded_required) {
    // Also fills in f: the symbolic flag, the kind of program and the program itself. A font
    // without a descriptor comes here as null and refuses.
    if (!h.isDictionary() || !spend(h.getKeys().size())) {
        refuse("a font descriptor that is not a dictionary");
        return std::nullopt;
    }
    Handle out = Handle::newDictionary();
    out.replaceKey("/Type", Handle::newName("/FontDescriptor"));
    Handle flags = h.getKey("/Flags");
    if (!int32_in(flags, 0)) {
        refuse("a font's flags");
        return std::nullopt;
    }
    // The bit of value 4 is the symbolic flag: 4 and 36 set it, 32 does not.
    f.use.symbolic = (flags.getIntValue() & 4) != 0;
    out.replaceKey("/Flags", scalar(flags));
    for (const char* key : {"/ItalicAngle", "/Ascent", "/Descent", "/Leading", "/CapHeight", "/XHeight", "/StemV",
                            "/StemH", "/AvgWidth", "/MaxWidth", "/MissingWidth", "/FontWeight"}) {
        Handle v = h.getKey(key);
        // These metrics are optional: what the file leaves out stays out, and what it gives must
        // be a usable number.
        if (v.isNull()) continue;
        if (!canonical_number(v)) {
            refuse(std::string("a font descriptor's ") + key);
            return std::nullopt;
        }
        out.replaceKey(key, scalar(v));
    }
    if (Handle name = h.getKey("/FontName"); name.isName()) out.replaceKey("/FontName", scalar(name));
    if (Handle box = h.getKey("/FontBBox"); !box.isNull()) {
        auto copy = numbers(box, 4, 4);
        if (!copy) return std::nullopt;
        out.replaceKey("/FontBBox", *copy);
    }
    int files = 0;
    Handle file;
    const char* file_key = nullptr;
    // Looks at all three keys and does not stop at the first, so that a descriptor with two
    // programs, of which renderers might pick different ones, is caught.
    for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"})
        if (h.hasKey(key)) {
            ++files;
            file = h.getKey(key);
            file_key = key;
        }
    // No program passes only for a standard face, the one case that calls with embedded_required
    // false.
    if (files > 1 || (files == 0 && embedded_required)) {
        refuse("a font's program");
        return std::nullopt;
    }
    if (files == 0) return out;
    if (!file.isStream() || !file.isIndirect()) {
        refuse("a font's program that is not a stream");
        return std::nullopt;
    }
    const std::string key = file_key;
    Handle fd = file.getDict();
    Handle sub = fd.getKey("/Subtype");
    // Rests on f.width, which the caller must have set before the call: two bytes for a composite
    // font, one for a simple font.
    const bool cid = f.width == CodeWidth::TwoBytes;
    // The key and the subtype of the stream together decide the kind. A Type1C program in a
    // composite font, or a CID one in a simple font, falls through to the refusal.
    if (key == "/FontFile") f.use.kind = FontProgramKind::Type1;
    else if (key == "/FontFile2") f.use.kind = cid ? FontProgramKind::CidTrueType : FontProgramKind::TrueType;
    else if (sub.isNameAndEquals("/Type1C") && !cid) f.use.kind = FontProgramKind::Cff;
    else if (sub.isNameAndEquals("/CIDFontType0C") && cid) f.use.kind = FontProgramKind::CidCff;
    else {
        refuse("a font program of another kind");
        return std::nullopt;
    }
    // Kept by the file's stream, so fonts sharing one program share its bytes and what was loaded
    // from them. The lookup makes an empty entry if there was none, which a failed decode takes
    // out again.
    std::shared_ptr<Program>& program = programs_[Key{file.getObjGen(), Kind::FontFile}];
    if (!program) {
        auto data = decoded(file, kMaxFontProgram);
        if (!data || data->empty()) {
            programs_.erase(Key{file.getObjGen(), Kind::FontFile});
            refuse("a font program that does not decode");
            return std::nullopt;
        }
        program = std::make_shared<Program>();
        program->data = std::move(data);
    }
    // Having a program is what later tells an embedded font from a standard face, both in
    // stand_in() and in fonts_hold().
    f.program = program;
    // The same stream under one kind: fonts with a common program also refer to one copy of it in
    // the job. It goes as stored; the decoded bytes above are only for checking.
    auto stream = memo(file, Kind::FontFile, [&]() -> std::optional<Handle> {
        auto s = stored_stream(file);
        if (!s) return std::nullopt;
        Handle d = s->getDict();
        for (const char* k : {"/Length1", "/Length2", "/Length3"}) {
            Handle v = fd.getKey(k);
            if (v.isNull()) continue;
            if (!int32_in(v, 0)) {
                refuse("a font program's lengths");
                return std::nullopt;
            }
            d.replaceKey(k, scalar(v));
        }
        // Readers need this for /FontFile3, where the subtype is what says which kind of program
        // the stream holds.
        if (sub.isName()) d.replaceKey("/Subtype", scalar(sub));
        return s;
    });
    if (!stream) return std::nullopt;
    out.replaceKey(key, *stream);
    return out;
}

std::optional<std::size_t> Vocabulary::simple_font(Handle h) {
    Font f;
    f.width = CodeWidth::OneByte;
    if (!spend(h.getKeys().size())) return std::nullopt;
    // Keys of composite and Type 3 fonts: in a simple font they contradict its subtype, and
    // readers could take the font for either kind.
    for (const char* doubt : {"/DescendantFonts", "/CharProcs"})
        if (h.hasKey(doubt)) {
            refuse("a simple font with " + std::string(doubt));
            return std::nullopt;
        }
    Handle out = Handle::newDictionary();
    out.replaceKey("/Type", Handle::newName("/Font"));
    // font() has already made sure this is the name /Type1 or /TrueType.
    const std::string subtype = h.getKey("/Subtype").getName();
    out.replaceKey("/Subtype", Handle::newName(subtype));
    Handle base = h.getKey("/BaseFont");
    if (!base.isName()) {
        refuse("a font without its name");
        return std::nullopt;
    }
    out.replaceKey("/BaseFont", scalar(base));
    Handle desc = h.getKey("/FontDescriptor");
    // Standard means a known name and no embedded program. A font called /Helvetica that brings
    // its own program counts as embedded, and all the rules for those apply.
    const bool standard = is_name_in(base, kStandardFaces) &&
                          (desc.isNull() || !(desc.isDictionary() && (desc.hasKey("/FontFile") ||
                                                                      desc.hasKey("/FontFile2") ||
                                                                      desc.hasKey("/FontFile3"))));
    // A standard face may come without a descriptor. Any other font must have one, and a null one
    // then refuses inside descriptor().
    if (!desc.isNull() || !standard) {
        auto d = descriptor(desc, f, !standard);
        if (!d) return std::nullopt;
        out.replaceKey("/FontDescriptor", job_.makeIndirectObject(*d));
        // A symbolic font takes its glyphs from codes built into it, while a standard face here is
        // read by glyph names, so the two do not go together.
        if (standard && f.use.symbolic) {
            refuse("a standard face said to be symbolic");
            return std::nullopt;
        }
    }
    // The program's kind must agree with the font's subtype in both directions. Otherwise a reader
    // could go by either one and map the codes differently.
    if (f.program && f.use.kind == FontProgramKind::TrueType && subtype != "/TrueType") {
        refuse("a TrueType program in a Type 1 font");
        return std::nullopt;
    }
    if (f.program && f.use.kind != FontProgramKind::TrueType && subtype == "/TrueType") {
        refuse("a Type 1 program in a TrueType font");
        return std::nullopt;
    }
    // Widths: whole and numbers; an embedded font must have them.
    Handle first = h.getKey("/FirstChar"), last = h.getKey("/LastChar"), widths = h.getKey("/Widths");
    Handle width_numbers;
    // A standard face may leave its widths out altogether. If it gives them, or if the font is
    // embedded, all three keys must be there and agree.
    if (!widths.isNull() || f.program) {
        if (!first.isInteger() || !last.isInteger() || first.getIntValue() < 0 || last.getIntValue() > 255 ||
            last.getIntValue() < first.getIntValue()) {
            refuse("a font's widths");
            return std::nullopt;
        }
        // The ends are both included, so 32 to 126 needs 95 widths, no more and no fewer.
        const auto n = static_cast<std::size_t>(last.getIntValue() - first.getIntValue() + 1);
        auto given = numbers(widths, n, n);
        if (!given) {
            refuse("a font's widths");
            return std::nullopt;
        }
        // The engine holds these as whole numbers in 16 bits unsigned: -56
        // is an advance of 65,480 on screen, 10.9 one of 10. The job says
        // what the screen shows; what 16 bits do not hold refuses.
        Handle copy = Handle::newArray();
        for (Handle w : given->aitems()) {
            const double v = w.getNumericValue();
            if (!(v >= 0 && v < 65536)) {
                refuse("a font's widths");
                return std::nullopt;
            }
            // Cuts off the fraction as the engine does, so 556.7 becomes 556.
            copy.appendItem(Handle::newInteger(static_cast<long long>(v)));
        }
        width_numbers = copy;
        // shown() refuses codes outside these ends, so no text in the job depends on a width the
        // font does not give.
        f.widths = {static_cast<int>(first.getIntValue()), static_cast<int>(last.getIntValue())};
        out.replaceKey("/FirstChar", scalar(first));
        out.replaceKey("/LastChar", scalar(last));
        out.replaceKey("/Widths", job_.makeIndirectObject(copy));
    }
    // The encoding: a base name, or a dictionary of a base and differences.
    Handle encoding = h.getKey("/Encoding");
    if (encoding.isName()) {
        if (!is_name_in(encoding, kBaseEncodings)) {
            refuse("encoding " + encoding.getName());
            return std::nullopt;
        }
        // Kept twice for two readers: in f.use for the check of the glyphs, and in the job's
        // dictionary for the renderers.
        f.use.base_encoding = encoding.getName();
        out.replaceKey("/Encoding", scalar(encoding));
    } else if (encoding.isDictionary()) {
        // A standard face's names are read in each renderer's stand-in
        // for it, by name: only a Type 1 face, whose names fonts_hold
        // checks against the set they all hold.
        if (standard && subtype != "/Type1") {
            // A TrueType font with a standard face's name may still name a base encoding directly;
            // only the dictionary form refuses.
            refuse("a standard face with its own encoding");
            return std::nullopt;
        }
        if (!spend(encoding.getKeys().size())) return std::nullopt;
        Handle e = Handle::newDictionary();
        e.replaceKey("/Type", Handle::newName("/Encoding"));
        if (Handle b = encoding.getKey("/BaseEncoding"); !b.isNull()) {
            if (!is_name_in(b, kBaseEncodings)) {
                refuse("a base encoding");
                return std::nullopt;
            }
            f.use.base_encoding = b.getName();
            e.replaceKey("/BaseEncoding", scalar(b));
        }
        if (Handle d = encoding.getKey("/Differences"); !d.isNull()) {
            if (!d.isArray() || !spend(static_cast<std::size_t>(d.getArrayNItems()))) return std::nullopt;
            Handle copy = Handle::newArray();
            // No code yet, so a list that starts with a name refuses. In [96 /grave /a] the number
            // sets 96, grave takes it, and a gets 97.
            long long code = -1;
            for (Handle item : d.aitems()) {
                if (item.isInteger()) {
                    code = item.getIntValue();
                    if (code < 0 || code > 255) {
                        refuse("a difference's code");
                        return std::nullopt;
                    }
                } else if (item.isName() && code >= 0 && code <= 255) {
                    // The name goes in without its slash, as glyph names are compared that way
                    // later.
                    f.use.differences.emplace_back(static_cast<std::uint8_t>(code), item.getName().substr(1));
                    // May step to 256 after the last code. That does no harm by itself, but
                    // another name then refuses until a number sets a new code.
                    ++code;
                } else {
                    refuse("differences");
                    return std::nullopt;
                }
                copy.appendItem(scalar(item));
            }
            e.replaceKey("/Differences", copy);
        }
        out.replaceKey("/Encoding", e);
    } else if (!encoding.isNull()) {
        refuse("an encoding of another kind");
        return std::nullopt;
    }
    if (standard) {
        // A standard face's names come from its encoding, Standard without
        // one.
        f.base_encoding = f.use.base_encoding.value_or("/StandardEncoding");
        // poppler scales its stand-in by the width given the code named
        // "m" against the face's own, so any other width draws every glyph
        // narrower or wider than the engine does.
        if (f.widths) {
            // Builds the name of each of the 256 codes: first from the base encoding, then with
            // the differences laid over it, the last one for a code winning. The views point into
            // f.use.differences, which must not change while they are used.
            std::array<std::string_view, 256> names{};
            for (int c = 0; c < 256; ++c) names[static_cast<std::size_t>(c)] = standard_glyph_name(*f.base_encoding, static_cast<std::uint8_t>(c));
            for (const auto& [code, name] : f.use.differences) names[code] = name;
            // Every code that means "m" is looked at, as differences may give the name to several.
            // In Helvetica its width must be 833, so 830 refuses. If no code within the widths has
            // that name, there is nothing to compare.
            const int m = standard_m_width(base.getName());
            for (int c = f.widths->first; c <= f.widths->second; ++c)
                if (names[static_cast<std::size_t>(c)] == "m" &&
                    width_numbers.getArrayItem(c - f.widths->first).getNumericValue() != m) {
                    refuse("a standard face whose width of m is not its own");
                    return std::nullopt;
                }
        }
    }
    // Only the keys written above reach the job. Others the file's font has, such as /ToUnicode,
    // stay behind.
    f.job = job_.makeIndirectObject(out);
    fonts_.push_back(std::move(f));
    // The index stays valid as the list grows, which a reference to the entry might not. That is
    // why fonts are passed around by number.
    return fonts_.size() - 1;
}

// A CID to glyph map, read once a job whatever number of fonts share it:
// the job's stream and the glyph of each CID.
std::optional<std::pair<Handle, std::shared_ptr<const std::vector<std::uint16_t>>>> Vocabulary::cid_map(Handle map) {
    // The memo holds only the job's stream, so the glyph numbers are put in a map of their own
    // under the same key, to be found again when the memo skips this body.
    auto job = memo(map, Kind::CidMap, [&]() -> std::optional<Handle> {
        auto data = decoded(map, kMaxCidMap);
        // Two bytes to a CID, so an odd length cannot be a whole map. An empty one passes this
        // test.
        if (!data || data->size() % 2 != 0) {
            refuse("a CID to glyph map");
            return std::nullopt;
        }
        // Entries are two bytes, high byte first, and a CID is its place in the list: the bytes 00
        // 00 00 24 give glyph 0 to CID 0 and glyph 36 to CID 1.
        auto gids = std::make_shared<std::vector<std::uint16_t>>(data->size() / 2);
        for (std::size_t i = 0; i < gids->size(); ++i)
            (*gids)[i] = static_cast<std::uint16_t>((static_cast<unsigned char>((*data)[2 * i]) << 8) |
                                                    static_cast<unsigned char>((*data)[2 * i + 1]));
        cid_maps_[Key{map.getObjGen(), Kind::CidMap}] = std::move(gids);
        return stored_stream(map);
    });
    if (!job) return std::nullopt;
    const auto gids = cid_maps_.find(Key{map.getObjGen(), Kind::CidMap});
    if (gids == cid_maps_.end()) {
        refuse("a CID to glyph map");
        return std::nullopt;
    }
    // The vector is shared and constant, so fonts with the same map hold one copy of it.
    return std::pair{*job, gids->second};
}

std::optional<std::size_t> Vocabulary::type0_font(Handle h) {
    Font f;
    // Set first, since descriptor() chooses the kind of program by it.
    f.width = CodeWidth::TwoBytes;
    if (!spend(h.getKeys().size())) return std::nullopt;
    // With this encoding the two bytes of a code are the CID itself. shown() counts on that when
    // it records CIDs straight from the text.
    if (!h.getKey("/Encoding").isNameAndEquals("/Identity-H")) {
        refuse("a composite font's encoding");
        return std::nullopt;
    }
    Handle descendants = h.getKey("/DescendantFonts");
    if (!descendants.isArray() || descendants.getArrayNItems() != 1) {
        refuse("a composite font's descendants");
        return std::nullopt;
    }
    // The fonts' real data, widths and program, sits in this one descendant; the outer font adds
    // little more than the name and encoding.
    Handle cid = descendants.getArrayItem(0);
    if (!cid.isDictionary() || !spend(cid.getKeys().size())) return std::nullopt;
    Handle subtype = cid.getKey("/Subtype");
    if (!is_name_in(subtype, {"/CIDFontType0", "/CIDFontType2"})) {
        refuse("a CID font's subtype");
        return std::nullopt;
    }
    // Keys for vertical writing, which the horizontal encoding required above makes no use of.
    for (const char* doubt : {"/W2", "/DW2"})
        if (cid.hasKey(doubt)) {
            refuse("vertical metrics");
            return std::nullopt;
        }
    Handle out_cid = Handle::newDictionary();
    out_cid.replaceKey("/Type", Handle::newName("/Font"));
    out_cid.replaceKey("/Subtype", scalar(subtype));
    if (Handle base = cid.getKey("/BaseFont"); base.isName()) out_cid.replaceKey("/BaseFont", scalar(base));
    Handle info = cid.getKey("/CIDSystemInfo");
    // All three parts must be there with their right types before they are copied, because
    // scalar() would turn anything odd into null.
    if (!info.isDictionary() || !info.getKey("/Registry").isString() || !info.getKey("/Ordering").isString() ||
        !info.getKey("/Supplement").isInteger()) {
        refuse("a CID font's system");
        return std::nullopt;
    }
    Handle info_copy = Handle::newDictionary();
    for (const char* k : {"/Registry", "/Ordering", "/Supplement"}) info_copy.replaceKey(k, scalar(info.getKey(k)));
    out_cid.replaceKey("/CIDSystemInfo", info_copy);
    if (Handle dw = cid.getKey("/DW"); !dw.isNull()) {
        // Some renderers read the default width as an integer only.
        if (!canonical_number(dw) || !dw.isInteger()) {
            refuse("a CID font's default width");
            return std::nullopt;
        }
        // When absent nothing is written, and readers use their common default for it.
        out_cid.replaceKey("/DW", scalar(dw));
    }
    if (Handle w = cid.getKey("/W"); !w.isNull()) {
        // c [w ...] or c_first c_last w, over and over. The engine holds
        // each width as its whole part, so the job gives every reader that.
        const auto whole_width = [](Handle width) {
            // The same cut as for simple fonts: 500.9 becomes 500. Both forms of entry below go
            // through it.
            return Handle::newInteger(static_cast<long long>(width.getNumericValue()));
        };
        if (!w.isArray() || !spend(static_cast<std::size_t>(w.getArrayNItems()))) return std::nullopt;
        Handle copy = Handle::newArray();
        const int n = w.getArrayNItems();
        // Each CID's width once: renderers take the first or the last.
        std::vector<std::pair<long long, long long>> given;
        const auto cid_in_range = [](Handle c) { return c.isInteger() && c.getIntValue() >= 0 && c.getIntValue() <= 65535; };
        // The step is left out of the loop's head, as an entry takes two items in the list form
        // and three in the range form.
        for (int i = 0; i < n;) {
            Handle c = w.getArrayItem(i);
            // Each entry starts with a CID and needs at least one item after it.
            if (!cid_in_range(c) || i + 1 >= n) {
                refuse("a CID font's widths");
                return std::nullopt;
            }
            copy.appendItem(scalar(c));
            Handle next = w.getArrayItem(i + 1);
            if (next.isArray()) {
                auto widths = numbers(next, 1, 65536);
                // The list runs from its first CID, so its last must still be one: 10 widths from
                // 65530 on would end at 65539 and refuse.
                if (!widths || c.getIntValue() + widths->getArrayNItems() - 1 > 65535) {
                    refuse("a CID font's widths");
                    return std::nullopt;
                }
                given.emplace_back(c.getIntValue(), c.getIntValue() + widths->getArrayNItems() - 1);
                Handle whole = Handle::newArray();
                for (Handle width : widths->aitems()) whole.appendItem(whole_width(width));
                copy.appendItem(whole);
                i += 2;
            } else {
                // Null when the array ends too early, which then fails as not being a number, so
                // the missing item needs no test of its own.
                Handle width = i + 2 < n ? w.getArrayItem(i + 2) : Handle::newNull();
                if (!cid_in_range(next) || next.getIntValue() < c.getIntValue() || !canonical_number(width)) {
                    refuse("a CID font's widths");
                    return std::nullopt;
                }
                // Both forms are noted as ranges with both ends included, ready for the overlap
                // test after the loop.
                given.emplace_back(c.getIntValue(), next.getIntValue());
                copy.appendItem(scalar(next));
                copy.appendItem(whole_width(width));
                i += 3;
            }
        }
        // Once sorted by first CID, only neighbours need comparing: 10 to 20 followed by 20 to 25
        // share CID 20 and refuse, while 21 to 25 would pass.
        std::ranges::sort(given);
        for (std::size_t i = 1; i < given.size(); ++i)
            if (given[i].first <= given[i - 1].second) {
                refuse("a CID's width given twice");
                return std::nullopt;
            }
        out_cid.replaceKey("/W", copy);
    }
    // Always needs an embedded program: for CIDs there is no standard face to fall back on.
    auto desc = descriptor(cid.getKey("/FontDescriptor"), f, true);
    if (!desc) return std::nullopt;
    // Both sides are true or both false when all is well: a CFF program in a /CIDFontType0, or a
    // TrueType one in a /CIDFontType2.
    if ((f.use.kind == FontProgramKind::CidCff) != subtype.isNameAndEquals("/CIDFontType0")) {
        refuse("a CID font's program of another kind");
        return std::nullopt;
    }
    out_cid.replaceKey("/FontDescriptor", job_.makeIndirectObject(*desc));
    // The engine reads a CID-keyed CFF font's glyphs through a map too,
    // which the others pass over.
    if (f.use.kind == FontProgramKind::CidCff && cid.hasKey("/CIDToGIDMap")) {
        refuse("a CID to glyph map over CFF");
        return std::nullopt;
    }
    if (f.use.kind == FontProgramKind::CidTrueType) {
        Handle map = cid.getKey("/CIDToGIDMap");
        if (map.isStream()) {
            auto job_map = cid_map(map);
            if (!job_map) return std::nullopt;
            // The check needs the glyph numbers and the job needs the stream, so cid_map() gives
            // both.
            f.use.cid_to_gid = job_map->second;
            out_cid.replaceKey("/CIDToGIDMap", job_map->first);
        } else if (map.isNull() || map.isNameAndEquals("/Identity")) {
            // Written out even where the file says nothing, so readers need not rely on a default.
            out_cid.replaceKey("/CIDToGIDMap", Handle::newName("/Identity"));
        } else {
            refuse("a CID to glyph map");
            return std::nullopt;
        }
    }
    Handle out = Handle::newDictionary();
    out.replaceKey("/Type", Handle::newName("/Font"));
    out.replaceKey("/Subtype", Handle::newName("/Type0"));
    if (Handle base = h.getKey("/BaseFont"); base.isName()) out.replaceKey("/BaseFont", scalar(base));
    out.replaceKey("/Encoding", Handle::newName("/Identity-H"));
    Handle kids = Handle::newArray();
    kids.appendItem(job_.makeIndirectObject(out_cid));
    out.replaceKey("/DescendantFonts", kids);
    // Both the descendant and the outer font are objects of their own, so pages and forms share
    // them by reference.
    f.job = job_.makeIndirectObject(out);
    fonts_.push_back(std::move(f));
    return fonts_.size() - 1;
}

// Must follow the reading of the page's content, which is what fills page_fonts_ and the codes
// shown. Fonts are asked only about what is new, so a font used on a hundred pages is not checked
// in full a hundred times.
bool Vocabulary::fonts_hold() {
    for (const std::size_t index : page_fonts_) {
        if (stopped()) return refuse("stopped");
        Font& f = fonts_[index];
        if (!f.program) {
            // A standard face: every code shown has a name in its encoding
            // (the last difference for it, else the base's) that every
            // renderer's stand-in for the face holds.
            std::array<const std::string*, 256> differences{};
            // Later entries overwrite earlier ones, which gives the last difference for a code.
            // The pointers refer to names held in the font itself.
            for (const auto& [code, name] : f.use.differences) differences[code] = &name;
            for (int c = 0; c < 256; ++c) {
                // Codes the encoding defines but no text shows are passed over, so an odd name
                // among them does no harm.
                if (!f.shown_codes.test(static_cast<std::size_t>(c))) continue;
                const std::string_view name = differences[static_cast<std::size_t>(c)]
                                                  ? std::string_view(*differences[static_cast<std::size_t>(c)])
                                                  : standard_glyph_name(*f.base_encoding, static_cast<std::uint8_t>(c));
                // An empty name means the base encoding leaves the code undefined and no
                // difference fills it.
                if (name.empty()) return refuse("code " + std::to_string(c) + " has no name in its encoding");
                if (!standard_latin_name(name)) return refuse("code " + std::to_string(c) + " names a glyph the standard faces lack");
            }
            // There is no program to load, so the rest of the loop does not concern a standard
            // face.
            continue;
        }
        // Only the codes not asked of this font before.
        bool any = false;
        if (f.width == CodeWidth::OneByte) {
            // Codes shown but not yet checked: if the job has shown A, B and C and an earlier page
            // had A and B checked, only C is asked for.
            f.use.codes = f.shown_codes & ~f.checked_codes;
            any = f.use.codes.any();
        } else {
            // Emptied first, as it still holds the CIDs of the last check and the difference is
            // only appended to it.
            f.use.cids.clear();
            // This algorithm needs both sets in ascending order and gives its result in that order
            // too.
            std::ranges::set_difference(f.shown_cids, f.checked_cids, std::back_inserter(f.use.cids));
            any = !f.use.cids.empty();
        }
        // The program itself is loaded once a job, with the first codes.
        if (!any && f.program_checked) continue;
        // One slot for each kind of program, in the object shared by fonts with the same file: the
        // bytes are parsed once for each way they are read, not once for each font.
        std::unique_ptr<LoadedFont>& loaded = f.program->loaded[static_cast<std::size_t>(f.use.kind)];
        if (!loaded) {
            const std::string& data = *f.program->data;
            auto made = std::make_unique<LoadedFont>(
                std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), f.use.kind, *stop_);
            // Asked before the result is stored, as a load cut short by a stop must not be kept
            // for later pages.
            if (stopped()) return refuse("stopped");
            ++work_.fonts_loaded;
            loaded = std::move(made);
        }
        // Asks the loaded program for the new codes alone, under this font's own encoding, map and
        // flags, which f.use carries.
        const FontCheck check = loaded->map(f.use);
        if (!check.ok) return refuse("font: " + check.refusal);
        // Noted only after a good answer, so codes that failed are asked again if another page
        // shows them.
        f.checked_codes |= f.shown_codes;
        f.checked_cids.insert(f.shown_cids.begin(), f.shown_cids.end());
        // Set even when no code was shown, so a font that is named but never used still has its
        // program loaded once and is then left alone.
        f.program_checked = true;
    }
    return true;
}

}  // namespace print
