#pragma once
// The vocabulary of direct mode: what a page may reach for every renderer
// of a print server to draw it as the engine does, and the walk that takes
// it into the job's own PDF. Only what a content stream names is taken,
// under plain names of the job's own; each object is read once for each
// kind it is read as, and every item copied counts against the page's
// budget. Anything outside the vocabulary refuses the page, which then
// goes as bitmaps.
//
// One thread (the job's own). The structure library throws on damage: the
// caller guards every call.

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/print/content_rewrite.h"
#include "core/print/font_program.h"
#include "core/print/stream_data.h"

class QPDF;

namespace print {

class Vocabulary {
public:
    Vocabulary(QPDF& job, const std::atomic<bool>& quiet);
    ~Vocabulary();

    // Starts a page: its budget, and the flag that stops the walk.
    void begin_page(const std::atomic<bool>& stop);

    struct Content {
        std::shared_ptr<const FlateText> data;  // as rewritten, compressed with Flate
        Handle resources;  // the job's, of the names the text uses
        Inherited inherits;  // a form's: what it takes from its caller's state
    };
    // `streams` are one content's streams (a page's), `resources` the
    // file's resources for them (null when there are none).
    std::optional<Content> content(const std::vector<Handle>& streams, Handle resources);
    // A page's transparency group, taken.
    std::optional<Handle> group(Handle group);
    // After the page's content: every font loads with the glyphs the page
    // showed.
    bool fonts_hold();
    // After the page's content: no constant alpha below 1 over forms drawn
    // within forms, which the engine applies again at each level, and no
    // image or isolated group on a page whose matrices shear or turn.
    bool reach_holds();

    // Lets checks of image data run beside the walk, on `checks`' threads:
    // a page then passes only once the checks it reached pass too.
    void check_with(DataChecks* checks) { checks_ = checks; }
    // After the page's content: the checks still to answer for it, those
    // of objects taken for an earlier page and reached again included.
    std::vector<std::shared_future<bool>> take_checks() { return std::move(page_checks_); }

    // Why the last refusal, a short phrase.
    const std::string& refusal() const { return refusal_; }
    // Refuses the page for what its caller found in it; false.
    bool refuse_page(std::string why) { return refuse(std::move(why)); }

    // The costly work of the job so far: streams decoded and kept (a
    // stream shared by many objects counts once), and font programs
    // loaded with FreeType (once a program and kind).
    struct Work {
        std::size_t decoded = 0;
        std::size_t fonts_loaded = 0;
    };
    const Work& work() const { return work_; }

private:
    friend class ContentNames;
    enum class Kind : std::uint8_t {
        Font,
        FontFile,
        Image,
        Mask,
        Form,
        GState,
        Group,
        ColorSpace,
        Function,
        Icc,
        CidMap,
        Decoded,
        Shading,
        Pattern
    };
    struct Key {
        QPDFObjGen og;
        Kind kind;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    // A font program, decoded once a job and loaded once for each kind it
    // is read as, whatever number of fonts share it.
    struct Program {
        std::shared_ptr<const std::string> data;
        std::array<std::unique_ptr<LoadedFont>, 5> loaded;  // by FontProgramKind
    };
    struct Font {
        Handle job;
        CodeWidth width = CodeWidth::OneByte;
        std::shared_ptr<Program> program;  // null for a standard face
        FontUse use;
        // Simple fonts: the codes /Widths covers; none when it has none.
        std::optional<std::pair<int, int>> widths;
        std::optional<std::string> base_encoding;  // for a standard face's names
        std::bitset<256> checked_codes;
        std::bitset<256> shown_codes;
        std::set<std::uint16_t> checked_cids;
        std::set<std::uint16_t> shown_cids;
        bool program_checked = false;
    };
    struct Space {
        Handle job;
        SpaceShape shape;
        int components = 1;
        bool lab = false;
    };

    bool refuse(std::string why);
    bool spend(std::size_t items);
    bool stopped() const { return stop_->load(); }

    std::optional<Content> content_at(const std::vector<Handle>& streams, Handle resources, int depth);
    std::optional<std::size_t> font(Handle h);
    std::optional<std::size_t> simple_font(Handle h);
    std::optional<std::size_t> type0_font(Handle h);
    std::optional<Handle> descriptor(Handle h, Font& f, bool embedded_required);
    std::optional<Handle> xobject(Handle h, int depth);
    std::optional<Handle> image(Handle h, bool soft_mask);
    std::optional<Handle> form(Handle h, int depth);
    std::optional<Handle> form_once(Handle h, int depth);
    std::optional<Handle> graphics_state(Handle h);
    std::optional<Space> color_space(Handle h, bool allow_indexed);
    std::optional<Handle> tint(Handle h, int components);
    std::optional<Handle> shading(Handle h);
    std::optional<Handle> pattern(Handle h);
    std::optional<Handle> gradient(Handle h, int components, bool within_stitch);
    std::optional<Handle> icc(Handle h, int components);
    std::optional<Handle> numbers(Handle h, std::size_t count_min, std::size_t count_max);
    std::optional<Handle> stored_stream(Handle from);
    std::optional<std::pair<Handle, std::shared_ptr<const std::vector<std::uint16_t>>>> cid_map(Handle map);
    // A stream decoded whole once a job, however many objects share it;
    // what is kept counts against the job's budget.
    std::shared_ptr<const std::string> decoded(Handle stream, std::size_t cap);
    bool keep(std::size_t bytes);
    // Compresses the content beside the judge where the checks' threads
    // are, counting it at its largest until its bytes are in; else, or
    // where that would not fit the job's budget, here and now.
    bool deflate(const std::shared_ptr<FlateText>& content);
    // Counts the content compressed beside the judge whose bytes are in
    // (all of it, waiting, with `wait`) at their size.
    void count_deflated(bool wait);

    // What an object was taken as: the job's object, and for a colour space
    // its shape, for a font its entry.
    struct Taken {
        Handle job;
        Space space;
        std::size_t font = 0;
    };
    template <class Make>
    std::optional<Taken> remember(Handle h, Kind kind, Make&& make);
    template <class Make>
    std::optional<Handle> memo(Handle h, Kind kind, Make&& make);

    QPDF& job_;
    const std::atomic<bool>& quiet_;
    const std::atomic<bool>* stop_ = nullptr;
    struct Deflating {
        std::shared_ptr<const FlateText> content;
        std::size_t counted = 0;
        std::shared_future<bool> done;
    };
    std::vector<Deflating> deflating_;
    std::unordered_map<Key, Taken, KeyHash> taken_;
    DataChecks* checks_ = nullptr;
    std::vector<std::shared_future<bool>> page_checks_;
    // The checks each object's taking started, with those of all it reaches.
    std::unordered_map<Key, std::vector<std::shared_future<bool>>, KeyHash> made_checks_;
    std::unordered_set<Key, KeyHash> taking_;
    std::vector<Font> fonts_;
    std::vector<std::size_t> page_fonts_;
    std::size_t items_ = 0;
    std::size_t content_bytes_ = 0;
    std::size_t kept_bytes_ = 0;  // the job's: content, decoded programs and maps
    std::unordered_map<Key, std::shared_ptr<const std::string>, KeyHash> decoded_;
    std::unordered_map<Key, std::shared_ptr<Program>, KeyHash> programs_;
    std::unordered_map<Key, std::shared_ptr<const std::vector<std::uint16_t>>, KeyHash> cid_maps_;
    // Each colorant's alternate and tint, as the job writes them: one name
    // a job.
    std::unordered_map<std::string, std::string> colorants_;
    Work work_;
    std::string refusal_;
    // What a form holds that the page inherits however often it is drawn:
    // how deep its forms nest (itself counted), whether a graphics state in
    // it lowers the constant alpha, whether a matrix in it (its own too)
    // shears or turns by other than quarter turns, and whether it draws an
    // image or holds an isolated group.
    struct Reach {
        int nesting = 0;
        bool alpha = false;
        bool turned = false;
        bool image = false;
        bool isolated = false;
        bool fill_stroke = false;  // a path filled and stroked by one operator
        bool group = false;        // a transparency group
        bool dashed = false;       // a dash array set
        bool image_mask = false;   // an image mask, filled with the colour
    };
    std::unordered_map<Key, Reach, KeyHash> form_reach_;
    // What each form read takes from its caller's state, for every `Do`.
    std::unordered_map<Key, Inherited, KeyHash> form_inherits_;
    Inherited form_inherits(Handle h) const;
    std::vector<Reach> reaching_;  // the forms being read, innermost last
    Reach page_reach_;
    Reach& reach_here() { return reaching_.empty() ? page_reach_ : reaching_.back(); }
};

}  // namespace print
