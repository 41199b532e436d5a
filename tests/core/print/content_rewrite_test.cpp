/*
 * Runs page content streams through `rewrite_content` and checks either the exact text it writes
 * or a phrase of its refusal. `TableResources` stands in for the caller: the rewriter asks it for
 * each resource name and reports shown strings and fill-and-stroke painting back to it. A form's
 * content is rewritten by a nested `TableResources`, and what it needs of its caller's state is
 * kept so that each `Do` can be checked. Most tests are tables of rows, each run with its own
 * resources and its own stop flag, which the fake and the rewriter share.
 */
#include "core/print/content_rewrite.h"

#include <gtest/gtest.h>

#include <map>

namespace print {
namespace {

// The caller's side: resources answered from a table.
class TableResources final : public ContentResources {
public:
    // The flag is held by reference and is the same one passed to `rewrite_content`, which is how
    // a lookup can raise it in the middle of a read. It must outlive this object.
    explicit TableResources(std::atomic<bool>& stop) : stop_(stop) {}

    // Answers with the name the job uses, so a rewritten `Tf` carries `/R1` where the page said
    // `/F1`. `width` is set for `/F2` alone; `/F1` leaves whatever the rewriter passed in, which
    // has to mean one byte to a code for the rows with odd-length strings to pass.
    std::optional<std::string> font(const std::string& name, CodeWidth& width) override {
        if (name == "/F1") return "/R1";
        if (name == "/F2") {
            // With two bytes to a code, `<0001>` is one code and passes, while `<000102>` is
            // refused for its odd byte count.
            width = CodeWidth::TwoBytes;
            return "/R2";
        }
        // An empty answer is how a lookup says the name is unknown; the rewriter turns it into a
        // refusal that names the resource, such as "font /F9".
        return std::nullopt;
    }
    std::optional<std::string> xobject(const std::string& name) override {
        if (name == "/Im1") return "/R3";
        // A form's content is read at the moment the page asks for its name, so a form that is
        // refused looks to the page like an unknown XObject. `form_refusal_` keeps the real
        // reason.
        if (auto form = forms_.find(name); form != forms_.end()) return read_form(name, form->second);
        if (name == "/Stop") {
            // Raises the flag and still answers with a valid name, so the refusal that follows can
            // come from the flag alone and not from an unknown XObject. The row that uses it puts
            // 2000 short paths after the `Do`, leaving plenty to read once the flag is up.
            stop_.store(true);
            return "/R9";
        }
        return std::nullopt;
    }
    std::optional<std::string> graphics_state(const std::string& name) override {
        if (name == "/GS1") return "/R4";
        return std::nullopt;
    }
    // `shape` gives one range per component, then whether the space is indexed, then whether it is
    // Lab. The number of ranges is also the number of operands a colour must have.
    std::optional<std::string> color_space(const std::string& name, SpaceShape& shape) override {
        if (name == "/CS1") {
            // Three components from 0 to 1: `0.1 0.2 0.3 sc` passes and `0.1 0.2 sc` is refused
            // for its operand count.
            shape = {{{0, 1}, {0, 1}, {0, 1}}, false};
            return "/R5";
        }
        if (name == "/Ix") {  // indexed, hival 3
            // One component from 0 to 3 that must be written as an integer: `3 SCN` passes, `4 sc`
            // is out of range and `1.0 sc` is not an index.
            shape = {{{0, 3}}, true};
            return "/R6";
        }
        if (name == "/Lab1") {
            // The ranges alone do not settle a Lab colour. `50 -128 127` lies within all three and
            // is still refused as outside the screen's gamut, a check that needs the last flag.
            shape = {{{0, 100}, {-128, 127}, {-128, 127}}, false, true};
            return "/R7";
        }
        return std::nullopt;
    }
    std::optional<std::string> shading(const std::string& name) override {
        if (name == "/Sh1") return "/R10";
        return std::nullopt;
    }
    std::optional<std::string> pattern(const std::string& name) override {
        if (name == "/P1") return "/R11";
        return std::nullopt;
    }
    // Called once for each string, so a `TJ` array gives several entries. The string is recorded
    // before it is judged, which means a refused one is in the list too. Answering false for "bad"
    // lets a row test that one rejected string refuses the whole content.
    bool shown(const std::string& job_name, std::string_view bytes) override {
        shown_.emplace_back(job_name, bytes);
        return bytes != "bad";
    }
    // /F1 is a face the file does not embed, /F2 one it does.
    bool stand_in(const std::string& job_name) override { return job_name == "/R1"; }
    void filled_and_stroked() override { ++filled_and_stroked_; }
    // A page begins with the defaults, so its checks have known values from the first operator. A
    // form does not: whatever it has not set is its caller's, and has to be reported as needed
    // instead of checked on the spot.
    bool starts_from_defaults() const override { return !form_; }
    // Asked by the job's name, not the page's. A name that is not a form's, such as `/R3`, gets an
    // empty `Inherited`, which asks nothing of the caller.
    Inherited inherited(const std::string& job_name) override {
        const auto found = inherits_.find(job_name);
        return found == inherits_.end() ? Inherited{} : found->second;
    }

    std::vector<std::pair<std::string, std::string>> shown_;
    int filled_and_stroked_ = 0;
    bool form_ = false;
    // Forms by name, their content read once as the vocabulary reads it:
    // from their caller's state, what they take from it kept for each `Do`.
    std::map<std::string, std::string> forms_;
    // Why a form's own content was refused. The page's refusal then tells only that the XObject
    // could not be had, so a test looks here first. It stays empty when the form reads well and is
    // refused at the `Do` because of the caller's state.
    std::string form_refusal_;

private:
    // Rewrites a form's content with a nested resources object and keeps what it takes from its
    // caller under its job name. It knows nothing of the caller's state at this point, so the
    // result holds for every later `Do` of that form. Forms are followed by recursion, so a table
    // must not hold a form that reaches itself.
    std::optional<std::string> read_form(const std::string& name, const std::string& content) {
        // `/Fm1` becomes `/XFm1`; the leading slash is dropped from the page's name before the
        // prefix goes on.
        const std::string job = "/X" + name.substr(1);
        // A form already read is not read again. In `/Fm1 Do 1 J /Fm1 Do` the second `Do` uses the
        // kept entry, checked against round caps this time, and the form's own fill-and-stroke
        // count is not added twice.
        if (inherits_.contains(job)) return job;
        TableResources inner(stop_);
        // Must be set before the rewrite below, or the form would be checked against the defaults
        // and a need of its caller's state would never be recorded.
        inner.form_ = true;
        // The nested object needs the whole table to resolve a form inside a form. Its `inherits_`
        // starts empty, so inner forms are read afresh for each form that draws them.
        inner.forms_ = forms_;
        const Rewritten got = rewrite_content({content}, inner, stop_);
        // Added before the result is looked at, so painting reported ahead of a refusal still
        // counts.
        filled_and_stroked_ += inner.filled_and_stroked_;
        if (!got.ok) {
            form_refusal_ = got.refusal;
            return std::nullopt;
        }
        inherits_[job] = got.inherits;
        return job;
    }

    std::atomic<bool>& stop_;
    // What each form read so far takes from its caller, by job name. An entry is made only for a
    // form that was rewritten whole, and its presence is what marks a form as read.
    std::map<std::string, Inherited> inherits_;
};

// Reserves the full size first, as one row asks for `5 << 20` copies of two bytes, which is
// 10,485,760 bytes.
std::string repeated(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// One content stream and what must come of it. `parts` are the pieces the stream is cut into,
// handed over separately so that rows can test tokens that straddle a cut. An empty `refusal` is
// what marks a row as one that must pass, so a failing row always needs a phrase.
struct Row {
    const char* name;
    std::vector<std::string> parts;
    std::string written;  // the exact text, when it passes
    std::string refusal;  // a phrase of the refusal, when it does not
    RewriteLimits limits = {};
};

// Takes no limits: a passing row runs under the default ones.
Row pass(const char* name, std::vector<std::string> parts, std::string written) {
    return {name, std::move(parts), std::move(written), ""};
}
// `written` stays empty here, as a refusal must leave no text at all.
Row fail(const char* name, std::vector<std::string> parts, std::string refusal, RewriteLimits limits = {}) {
    return {name, std::move(parts), "", std::move(refusal), limits};
}

// Turns each `@` into a NUL byte. A NUL typed in a literal would end the string when it is
// converted to `std::string`, cutting off the rest of the content. Content given to this function
// therefore cannot hold a real `@`, which is why the ASCII85 rows, whose data begins with one, do
// not pass through it.
std::string with_nul(std::string s) {
    for (char& c : s)
        if (c == '@') c = '\0';
    return s;
}

// Checks each row on its own: a new flag and new resources keep a stop raised by one row, or the
// strings it showed, from reaching the next. The checks are `EXPECT`s, so one bad row does not
// hide those after it, and the trace puts the row's name on each failure.
void run(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<bool> stop{false};
        TableResources resources(stop);
        // Views into the row's own strings; the rows outlive the call, so no copy is needed. They
        // also keep any NUL bytes, as their length comes from the strings.
        const std::vector<std::string_view> parts(row.parts.begin(), row.parts.end());
        const Rewritten got = rewrite_content(parts, resources, stop, row.limits);
        if (row.refusal.empty()) {
            EXPECT_TRUE(got.ok) << got.refusal;
            EXPECT_EQ(got.text, row.written);
        } else {
            EXPECT_FALSE(got.ok) << got.text.substr(0, 200);
            // A refusal gives back nothing, not even the part written before the trouble was
            // found.
            EXPECT_TRUE(got.text.empty());
            // Only a phrase is looked for, so a refusal may say more, such as where it arose,
            // without breaking the row.
            EXPECT_NE(got.refusal.find(row.refusal), std::string::npos) << "refused for: " << got.refusal;
        }
    }
}

// Covers the operators group by group, with both what is kept and what is refused. The written
// form puts each operator on its own line with its operands before it, so `+5 -0 007 -.50 re`
// comes out as `5 0 7 -0.5 re`. Comments, marked content and an `n` without a path leave no trace.
// State rows come in pairs of a kind: a value set between `q` and `Q` must be gone afterwards, so
// a font chosen there leaves later text without one.
TEST(ContentRewrite, ReadsTheVocabularyAndWritesItsOnePlainForm) {
    // Sixteen bytes of output. `0 0 m`, `10 10 l`, `20 20 l` and `S`, each with its line end, come
    // to 6 + 8 + 8 + 2 = 24, so the last row's path is refused. The array of 1000 numbers shows
    // that operands still being gathered are held to the limit too.
    const RewriteLimits tiny{.max_output = 16};
    // Two levels of `q` are allowed, so the third in `q q q` is the one refused.
    const RewriteLimits shallow{.max_saved_states = 2};
    // Strings are compared in the hex they are written in. In the text row, `\(` and `\)` give 28
    // and 29, `\\` gives 5c, `\n` gives 0a, `\101` is octal for 41, `\0x` is a 00 followed by 78,
    // and a backslash before a line end vanishes. Inline image data is measured from the keys, not
    // searched for: the 12 by 2 mask takes two bytes a row, so exactly four bytes follow `ID`. The
    // 2000 by 1000 RGB image is refused as too large although its data is short, so size is judged
    // before data.
    const std::vector<Row> rows = {
        // Numbers.
        pass("plain numbers", {"+5 -0 007 -.50 re 3. 0.000 1.250 -0.0 re f"}, "5 0 7 -0.5 re\n3 0 1.25 0 re\nf\n"),
        fail("integers at 32 bits", {"2147483647 -2147483648 m 0 0 l S"}, "number out of range"),
        fail("integer beyond 32 bits", {"4294967396 0 m 1 1 l S"}, "integer out of range"),
        fail("integer just beyond 32 bits", {"0 -2147483649 m 1 1 l S"}, "integer out of range"),
        fail("real of 2^31", {"2147483648.0 0 m 1 1 l S"}, "real out of range"),
        fail("real of 33 characters", {"0.0000000000000000000000000000001 0 m 1 1 l S"}, "real too long"),
        fail("number with two dots", {"1.2.3 0 m"}, "operator 1.2.3"),
        // Graphics state.
        pass("graphics state",
             {"q % a note\n1 0 0 1 10 20 cm /GS1 gs 2 w 1 J 2 j 10 M [3 1] 0.5 d [] 0 d /Perceptual ri 50 i Q"},
             "q\n1 0 0 1 10 20 cm\n/R4 gs\n2 w\n1 J\n2 j\n10 M\n[3 1] 0.5 d\n[] 0 d\n/Perceptual ri\n50 i\nQ\n"),
        fail("Q below the start", {"q Q Q"}, "Q below the start"),
        fail("saved states past the limit", {"q q q"}, "too many saved states", shallow),
        fail("singular matrix", {"1 2 2 4 0 0 cm"}, "singular matrix"),
        fail("negative line width", {"-1 w"}, "line width"),
        fail("line cap 3", {"3 J"}, "line cap"),
        fail("line join as a real", {"1.0 j"}, "line join"),
        fail("miter limit below 1", {"0.5 M"}, "miter limit"),
        fail("flatness past 100", {"101 i"}, "flatness"),
        fail("dash all zero", {"[0 0] 0 d"}, "dash"),
        fail("dash negative", {"[-1 2] 0 d"}, "dash"),
        fail("dash phase negative", {"[1 2] -1 d"}, "dash"),
        fail("dash of a string", {"[(a)] 0 d"}, "dash"),
        fail("nested array", {"[[1] 2] 0 d"}, "nested array"),
        fail("graphics state unknown", {"/GS9 gs"}, "graphics state /GS9"),
        // Paths and clips.
        // Round joins: the line's corner at the curve lies near the miter limit.
        pass("path operators", {"1 j 0 0 m 10 0 l 1 2 3 4 5 6 c 1 1 2 2 v 3 3 4 4 y h S 0 0 10 10 re W* n"},
             "1 j\n0 0 m\n10 0 l\n1 2 3 4 5 6 c\n1 1 2 2 v\n3 3 4 4 y\nh\nS\n0 0 10 10 re\nW*\nn\n"),
        fail("W n with no path", {"W n 0 0 10 10 re f"}, "clip without a path"),
        fail("clip then a path operator", {"0 0 m W 1 1 l n"}, "clip not followed by painting"),
        fail("clip pending at the end", {"0 0 10 10 re W"}, "clip pending at the end"),
        pass("an end of no path, as ReportLab writes it", {"n 0 0 10 10 re f n"}, "0 0 10 10 re\nf\n"),
        fail("painting with no path", {"S"}, "S without a path"),
        fail("line with no path", {"1 1 l S"}, "l without a path"),
        fail("colour inside a path", {"0 0 m 1 g 1 1 l S"}, "inside a path"),
        fail("path inside text", {"BT 0 0 m ET"}, "path inside text"),
        // Text.
        pass("text",
             {"BT /F1 12 Tf 1 Tc 2 Tw 90 Tz 14 TL -1 Ts 3 Tr 1 2 Td 3 4 TD 1 0 0 1 5 5 Tm T* "
              "(a\\(b\\)\\\\\\n\\101\\0x\\\ny) Tj [(x) -120 <4a4B>] TJ 1 2 (y) \" (z) ' ET"},
             "BT\n/R1 12 Tf\n1 Tc\n2 Tw\n90 Tz\n14 TL\n-1 Ts\n3 Tr\n1 2 Td\n3 4 TD\n1 0 0 1 5 5 Tm\nT*\n"
             "<612862295c0a41007879> Tj\n[<78> -120 <4a4b>] TJ\n1 2 <79> \"\n<7a> '\nET\n"),
        pass("font kept across text objects", {"/F1 10 Tf BT (a) Tj ET BT (b) Tj ET"},
             "/R1 10 Tf\nBT\n<61> Tj\nET\nBT\n<62> Tj\nET\n"),
        fail("font restored by Q", {"q /F1 10 Tf Q BT (a) Tj ET"}, "text without a font"),
        pass("two-byte font", {"BT /F2 10 Tf <0001> Tj ET"}, "BT\n/R2 10 Tf\n<0001> Tj\nET\n"),
        fail("two-byte font, odd bytes", {"BT /F2 10 Tf <000102> Tj ET"}, "odd bytes"),
        fail("shown string refused", {"BT /F1 10 Tf [(ok) (bad)] TJ ET"}, "glyphs shown"),
        fail("font unknown", {"BT /F9 10 Tf ET"}, "font /F9"),
        fail("font size 0", {"BT /F1 0 Tf ET"}, "font size"),
        fail("Tr 7 (operator first)", {"BT Tr 7 ET"}, "operands of Tr"),
        fail("7 Tr", {"BT 7 Tr ET"}, "text render mode"),
        fail("9 Tr", {"9 Tr"}, "text render mode"),
        fail("nested text object", {"BT BT ET ET"}, "BT inside text"),
        fail("ET outside text", {"ET"}, "ET outside text"),
        fail("showing outside text", {"/F1 10 Tf (a) Tj"}, "Tj outside text"),
        fail("q inside text", {"BT q Q ET"}, "q inside text"),
        fail("text open at the end", {"BT /F1 10 Tf"}, "text object open at the end"),
        fail("string escape \\q", {"BT /F1 10 Tf (a\\q) Tj ET"}, "string escape"),
        fail("string escape past 0377", {"BT /F1 10 Tf (\\400) Tj ET"}, "string escape"),
        fail("string with a bare CR", {"BT /F1 10 Tf (a\rb) Tj ET"}, "bare CR"),
        // Names and operand kinds.
        fail("name with #", {"BT /F#231 12 Tf ET"}, "name with #"),
        fail("name with a byte past ASCII", {"/GS\x80 gs"}, "name with #"),
        fail("boolean operand", {"true w"}, "boolean operand"),
        fail("null operand", {"null ri"}, "null operand"),
        fail("brace", {"{ 1 w }"}, "brace"),
        fail("dictionary outside marked content", {"<< /A 1 >> ri"}, "operands of ri"),
        fail("unbalanced ]", {"1 ] w"}, "unbalanced ]"),
        fail("operands left over", {"1 w 2"}, "operands left over"),
        fail("seven operands", {"1 2 3 4 5 6 7 cm"}, "too many operands"),
        fail("10 MB of operands, no operator", {repeated("1 ", 5 << 20)}, "too many operands"),
        fail("a long array past the output limit", {repeated("1 ", 1000).insert(0, "[")}, "output too large",
             tiny),
        fail("output past the limit", {"0 0 m 10 10 l 20 20 l S"}, "output too large", tiny),
        // Colour.
        pass("colour",
             {"0.5 g 1 0 0 RG /CS1 cs 0.1 0.2 0.3 sc /Ix CS 3 SCN /Lab1 cs 50 10 -10 scn "
              "/DeviceRGB cs 1 1 1 sc /DeviceGray CS 0 SCN"},
             "0.5 g\n1 0 0 RG\n/R5 cs\n0.1 0.2 0.3 sc\n/R6 CS\n3 SCN\n/R7 cs\n50 10 -10 scn\n"
             "/DeviceRGB cs\n1 1 1 sc\n/DeviceGray CS\n0 SCN\n"),
        // Lab within the screen's gamut, white and black at its edge.
        pass("Lab colours on the screen", {"/Lab1 cs 100 0 0 sc 0 0 0 sc 60 20 20 sc"},
             "/R7 cs\n100 0 0 sc\n0 0 0 sc\n60 20 20 sc\n"),
        fail("a Lab green off the screen", {"/Lab1 cs 96.85 -86.48 73.86 sc"}, "outside the screen's gamut"),
        fail("a Lab colour at the range's ends", {"/Lab1 CS 50 -128 127 SC"}, "outside the screen's gamut"),
        // Renderers without colour management turn CMYK their own way.
        fail("CMYK fill", {"0 0 0 1 k"}, "DeviceCMYK"),
        fail("CMYK stroke", {"0 0 0 0 K"}, "DeviceCMYK"),
        fail("CMYK space", {"/DeviceCMYK CS 0 0 0 1 SC"}, "DeviceCMYK"),
        fail("CMYK inline image", {"BI /W 1 /H 1 /BPC 8 /CS /CMYK ID abcd EI"}, "inline image colour space"),
        fail("gray out of range", {"1.5 g"}, "colour value out of range"),
        fail("sc count, ICC space", {"/CS1 cs 0.1 0.2 sc"}, "operands of sc"),
        fail("sc count, gray at the start", {"0.5 0.5 sc"}, "operands of sc"),
        fail("sc count after rg", {"1 0 0 rg 0.5 sc"}, "operands of sc"),
        fail("SCN count, stroke space apart", {"/CS1 cs 0.1 0.2 0.3 SCN"}, "operands of SCN"),
        fail("colour space restored by Q", {"q /CS1 cs Q 0.1 0.2 0.3 sc"}, "operands of sc"),
        fail("indexed past hival", {"/Ix cs 4 sc"}, "colour value out of range"),
        fail("indexed not an integer", {"/Ix cs 1.0 sc"}, "colour index not an integer"),
        // Shading patterns fill paths only.
        pass("pattern space", {"/Pattern cs /P1 scn /Pattern CS /P1 SCN 0 0 10 10 re f"},
             "/Pattern cs\n/R11 scn\n/Pattern CS\n/R11 SCN\n0 0 10 10 re\nf\n"),
        fail("scn with a pattern name", {"/CS1 cs 0 0 0 /P1 scn"}, "operands of scn"),
        fail("scn with a number in the pattern space", {"/Pattern cs 0.5 scn"}, "operands of scn"),
        fail("sc with a pattern name", {"/Pattern cs /P1 sc"}, "operands of sc"),
        fail("pattern unknown", {"/Pattern cs /P2 scn"}, "pattern /P2"),
        fail("text in a pattern", {"/Pattern cs /P1 scn BT /F1 12 Tf (a) Tj ET"}, "text in a pattern"),
        fail("stroke in a pattern", {"/Pattern CS /P1 SCN 0 0 m 10 10 l S"}, "a stroke in a pattern"),
        fail("xobject in a pattern", {"/Pattern cs /P1 scn /Im1 Do"}, "an XObject in a pattern"),
        fail("inline mask in a pattern", {"/Pattern cs /P1 scn BI /W 8 /H 1 /IM true ID a EI"},
             "an inline image in a pattern"),
        // XObjects and what refuses by name.
        pass("xobject", {"q /Im1 Do Q"}, "q\n/R3 Do\nQ\n"),
        fail("xobject unknown", {"/Im9 Do"}, "xobject /Im9"),
        fail("xobject inside text", {"BT /Im1 Do ET"}, "Do inside text"),
        pass("sh", {"q 0 0 10 10 re W n /Sh1 sh Q"}, "q\n0 0 10 10 re\nW\nn\n/R10 sh\nQ\n"),
        fail("sh unknown", {"/Sh2 sh"}, "shading /Sh2"),
        fail("sh inside text", {"BT /Sh1 sh ET"}, "sh inside text"),
        fail("sh inside a path", {"0 0 m /Sh1 sh"}, "inside a path"),
        fail("BX", {"BX EX"}, "operator BX"),
        fail("d1", {"0 0 0 0 1 1 d1"}, "operator d1"),
        // Marked content: checked, then dropped.
        pass("marked content dropped",
             {"/Span << /MCID 0 /A [1 (x) [2]] /B << /C true >> >> BDC /Artifact BMC 0 g EMC /P MP /P <<>> DP EMC"},
             "0 g\n"),
        fail("EMC below zero", {"/P BMC EMC EMC"}, "EMC below zero"),
        fail("optional content", {"/OC << /Type /OCMD >> BDC EMC"}, "optional content"),
        fail("property list by name", {"/Span /MC0 BDC EMC"}, "property list name"),
        fail("dictionary key without a value", {"/Span << /A >> BDC EMC"}, "key without a value"),
        fail("dictionary key not a name", {"/Span << 1 2 >> BDC EMC"}, "key not a name"),
        // Parts joined with no separator.
        pass("operands across parts", {"0 0 ", "m 1 1 l", "\nS"}, "0 0 m\n1 1 l\nS\n"),
        pass("empty parts", {"", "q ", "", "Q", ""}, "q\nQ\n"),
        pass("comment at the last part's end", {"0 0 m 1 1 l S % done"}, "0 0 m\n1 1 l\nS\n"),
        pass("a name then a delimiter", {"/Span", "<< >> BDC EMC /Im1 Do"}, "/R3 Do\n"),
        fail("comment at a part's end", {"0 0 m % note", "\n1 1 l S"}, "comment at the end of a part"),
        fail("1 + 0 0 m", {"1", "0 0 m 1 1 l S"}, "token split between parts"),
        fail("operator + operator", {"q", "Q"}, "token split between parts"),
        fail("split across an empty part", {"q", "", "Q"}, "token split between parts"),
        fail("name split", {"/Im", "1 Do"}, "token split between parts"),
        fail("string split", {"BT /F1 1 Tf (ab", "c) Tj ET"}, "unreadable token"),
        fail("array split", {"[1 2", "] 0 d"}, "open at the end of a part"),
        // Inline images.
        pass("inline image", {"q BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI Q"},
             "q\nBI /W 2 /H 2 /BPC 8 /CS /DeviceGray ID \x01\x02\x03\x04\nEI\nQ\n"),
        pass("inline image, long keys",
             {"BI /Width 3 /Height 1 /BitsPerComponent 8 /ColorSpace /RGB /Interpolate true ID\nabcdefghi\nEI"},
             "BI /W 3 /H 1 /BPC 8 /CS /DeviceRGB ID abcdefghi\nEI\n"),
        pass("inline mask", {"BI /IM true /W 12 /H 2 /D [1 0] ID \xAA\xF0\x55\x0F EI/Im1 Do"},
             "BI /W 12 /H 2 /BPC 1 /IM true /D [1 0] ID \xAA\xF0\x55\x0F\nEI\n/R3 Do\n"),
        // Readers that look for EI instead of counting end the data early.
        fail("inline image holding EI at its length", {with_nul("BI /W 6 /H 1 /BPC 8 /CS /G ID a EI b EI@0 g")},
             "EI inside inline image data"),
        pass("inline image holding EI inside a word", {"BI /W 6 /H 1 /BPC 8 /CS /G ID aEIb c EI 0 g"},
             "BI /W 6 /H 1 /BPC 8 /CS /DeviceGray ID aEIb c\nEI\n0 g\n"),
        fail("inline image, CR LF after ID", {"BI /W 2 /H 1 /BPC 8 /CS /G ID\r\nab EI"}, "CR LF after ID"),
        fail("inline image, shorter data", {"BI /W 4 /H 1 /BPC 8 /CS /G ID abc EI"}, "not its length"),
        fail("inline image, longer data", {"BI /W 2 /H 1 /BPC 8 /CS /G ID abc EI"}, "not its length"),
        fail("inline image, data past the end", {"BI /W 9 /H 1 /BPC 8 /CS /G ID abc EI"}, "data short"),
        fail("inline image, EI run on", {"BI /W 2 /H 1 /BPC 8 /CS /G ID ab EIQ"}, "not its length"),
        pass("inline image, a filter", {"BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 6162> EI"},
             "BI /W 2 /H 1 /BPC 8 /CS /DeviceGray ID ab\nEI\n"),
        fail("inline image, decode parameters", {"BI /W 2 /H 1 /BPC 8 /CS /G /DecodeParms << >> ID ab EI"},
             "inline image /DP"),
        fail("inline image, resource colour space", {"BI /W 2 /H 1 /BPC 8 /CS /CS1 ID ab EI"},
             "inline image colour space"),
        fail("inline image, indexed array", {"BI /W 2 /H 1 /BPC 8 /CS [/I /RGB 1 <000000ffffff>] ID ab EI"},
             "inline image colour space"),
        fail("inline image, mask with a space", {"BI /IM true /W 8 /H 1 /CS /G ID a EI"}, "inline image mask"),
        fail("inline image, BPC 3", {"BI /W 2 /H 1 /BPC 3 /CS /G ID ab EI"}, "inline image /BPC"),
        fail("inline image, decode for RGB", {"BI /W 1 /H 1 /BPC 8 /CS /RGB /D [1 0] ID abc EI"},
             "inline image /D"),
        fail("inline image, other key", {"BI /W 2 /H 1 /BPC 8 /CS /G /L 2 ID ab EI"}, "inline image key /L"),
        fail("inline image, key twice", {"BI /W 2 /Width 2 /H 1 /BPC 8 /CS /G ID ab EI"}, "key twice"),
        fail("inline image, too large", {"BI /W 2000 /H 1000 /BPC 8 /CS /RGB ID abc EI"}, "too large"),
        fail("inline image across parts", {"BI /W 2 /H 1", " /BPC 8 /CS /G ID ab EI"}, "not in one part"),
        fail("inline image inside text", {"BT BI /W 1 /H 1 /BPC 8 /CS /G ID a EI ET"}, "BI inside text"),
        // The stop flag, set while it reads (by the fake, at /Stop).
        fail("stop set while reading", {"/Stop Do " + repeated("0 0 m 1 1 l S ", 2000)}, "stopped"),
    };
    // The table is built whole before the first row runs, the 10 MB operand string included.
    run(rows);
}

// What the job carries is canonical: bytes every reader classes alike,
// numbers every reader holds alike in single precision and in double, and
// no shape whose drawing renderers part on.
TEST(ContentRewrite, CarriesOnlyWhatEveryReaderReadsAlike) {
    // Starts with a space because it is appended straight after an operator; without it the two
    // tokens would run together.
    const std::string stroke = " 0 0 m 100 100 l S";
    // The line runs back from (100, 0) to the origin's side and the curve leaves that point toward
    // (2.04, 20.1), so the angle is atan(20.1 / 97.96), about 11.6 degrees. A mitre there is 1 /
    // sin(5.8 degrees), about 9.9 line widths, just under the default limit of 10. Under `5 M` the
    // same corner is far past the limit and bevels for everyone, so it passes. It has no painting
    // operator: each row adds `S` or `f`, and only a stroke has joins.
    const std::string corner = "0 0 m 100 0 l 2.04 20.1 -50 30 -100 40 c";
    // The same path as the rewriter writes it; it must be kept in step with `corner`.
    const std::string corner_written = "0 0 m\n100 0 l\n2.04 20.1 -50 30 -100 40 c\n";
    // Rows mostly pair a refused shape with its nearest harmless neighbour, so that a check that
    // is too broad fails as surely as one that is missing. Numbers may reach 65536 either way but
    // not 65536.5. Reals are written with the fewest digits that read back to the same
    // single-precision value: 0.30000001 and 0.3 are the same one, so `0.3` is written, while
    // 1.0000001 differs from 1 and keeps its digits. After `/GS1 gs` the width, caps and joins
    // count as unknown, and a shape that depends on them is refused.
    run({
        // Bytes outside strings and image data.
        fail("vertical tab between operators", {"0 0 10 10 re\vf"}, "control byte"),
        fail("vertical tab between operands", {"0 0 10\v10 re f"}, "control byte"),
        fail("control byte in a comment", {"q % a\x01b\nQ"}, "control byte"),
        fail("byte past ASCII in a comment", {"q % caf\xe9\nQ"}, "byte past ASCII"),
        fail("control byte in an operator", {"0 0 10 10 re\x01f"}, "control byte"),
        fail("vertical tab among an inline image's keys", {"BI /W 2\v/H 1 /BPC 8 /CS /G ID ab EI"}, "control byte"),
        pass("bytes past ASCII in strings and image data", {with_nul("BT /F1 9 Tf (\xe9\x0b) Tj ET BI /W 2 /H 1 /BPC 8 /CS /G ID \x0b\xe9 EI")},
             "BT\n/R1 9 Tf\n<e90b> Tj\nET\nBI /W 2 /H 1 /BPC 8 /CS /DeviceGray ID \x0b\xe9\nEI\n"),
        pass("white space: NUL, TAB, LF, FF, CR", {with_nul("q@\t\n\f\rQ")}, "q\nQ\n"),
        // A curve's corner whose angle (11.6 degrees) lies near the one at
        // which the miter limit of 10 bevels (11.5): renderers flatten the
        // curve apart and mitre or bevel it each their own way. Corners of
        // lines they all read exactly. And a curve that turns tightly by its
        // control points: the joins of the pieces readers flatten it into.
        fail("a corner at a curve near the miter limit", {"10 w " + corner + " S"}, "near the miter limit"),
        fail("the corner closing a subpath near the miter limit",
             {"10 w 100 0 m 2.04 20.1 -50 30 -100 40 c -100 100 l 0 0 l h S"}, "near the miter limit"),
        pass("the corner under round joins", {"1 j " + corner + " S"}, "1 j\n" + corner_written + "S\n"),
        pass("the corner under a limit far from it", {"5 M " + corner + " S"}, "5 M\n" + corner_written + "S\n"),
        pass("the corner filled only", {corner + " f"}, corner_written + "f\n"),
        pass("lines at a corner near the miter limit", {"0 0 m 100 0 l 1 20 l S"}, "0 0 m\n100 0 l\n1 20 l\nS\n"),
        fail("the corner under a join a graphics state may set", {"/GS1 gs " + corner + " S"}, "join not known"),
        fail("a curve turning tightly under miter joins", {"10 w 126 32 m 21 27 154 169 75 34 c S"}, "turning tightly"),
        pass("a curve turning tightly under bevel joins", {"2 j 10 w 126 32 m 21 27 154 169 75 34 c S"},
             "2 j\n10 w\n126 32 m\n21 27 154 169 75 34 c\nS\n"),
        pass("a curve turning gently", {"10 w 0 0 m 30 40 70 40 100 0 c S"}, "10 w\n0 0 m\n30 40 70 40 100 0 c\nS\n"),
        // Numbers: within 2^16, and written as single precision holds them.
        pass("numbers at the range's ends", {"65536 -65536 m -65536.0 65536.0 l S"}, "65536 -65536 m\n-65536 65536 l\nS\n"),
        pass("reals written as single precision reads them",
             {"0.30000001 g 0 0 m 595.275591 841.889764 l 1.0000001 0.1 l S"},
             "0.3 g\n0 0 m\n595.2756 841.8898 l\n1.0000001 0.1 l\nS\n"),
        fail("a translation near 2^30", {"1 0 0 1 1073741824 0 cm 1 0 0 1 -1073741800 0 cm" + stroke},
             "number out of range"),
        fail("a vertex the engine clamps", {"-2000000000 1000000000 m 150 100 l S"}, "number out of range"),
        fail("a real past the range", {"65536.5 0 m 1 1 l S"}, "number out of range"),
        fail("a dash phase past the range", {"[3 2] 1280000064 d" + stroke}, "number out of range"),
        fail("a dash length past the range", {"[300000 2] 0 d" + stroke}, "number out of range"),
        fail("a huge TJ adjustment", {"BT /F1 10 Tf [(a) -1000000000 (b) 1000000000.5 (c)] TJ ET"}, "number out of range"),
        fail("a font size past the range", {"BT /F1 100000 Tf (a) Tj ET"}, "number out of range"),
        fail("a text matrix past the range", {"BT /F1 1 Tf 1 0 0 1 0 70000 Tm (a) Tj ET"}, "number out of range"),
        fail("a text move past the range", {"BT /F1 1 Tf 70000 0 Td (a) Tj ET"}, "number out of range"),
        fail("spacing past the range", {"BT 70000 Tc ET"}, "number out of range"),
        fail("horizontal scaling past the range", {"BT 7000000 Tz ET"}, "number out of range"),
        fail("a line of width 2e9 in a clip", {"q 0 0 100 100 re W n 2000000000 w" + stroke + " Q"},
             "number out of range"),
        fail("a line wider than any page", {"20000 w" + stroke}, "line width"),
        // Zero-length subpaths under caps.
        fail("zero-length line, round caps", {"1 J 10 10 m 10 10 l S"}, "zero-length subpath"),
        fail("lone point, square caps", {"2 J 10 10 m 50 50 m 60 60 l S"}, "zero-length subpath"),
        fail("closed point, caps a graphics state may set", {"/GS1 gs 10 10 m h S"}, "zero-length subpath"),
        fail("zero-length curve, round caps", {"1 J 10 10 m 10 10 10 10 10 10 c s"}, "zero-length subpath"),
        fail("empty rectangle, round caps", {"1 J 10 10 0 0 re B"}, "zero-length subpath"),
        pass("zero-length line, butt caps", {"1 J 0 J 10 10 m 10 10 l S"}, "1 J\n0 J\n10 10 m\n10 10 l\nS\n"),
        pass("caps restored by Q", {"q 1 J Q 10 10 m 10 10 l S"}, "q\n1 J\nQ\n10 10 m\n10 10 l\nS\n"),
        pass("zero-length line filled, round caps", {"1 J 10 10 m 10 10 l f"}, "1 J\n10 10 m\n10 10 l\nf\n"),
        // Round joins too: the curve turns back on itself.
        pass("lines and curves, round caps", {"1 J 1 j 10 10 m 20 10 l 10 10 m 10 10 20 20 10 10 c S"},
             "1 J\n1 j\n10 10 m\n20 10 l\n10 10 m\n10 10 20 20 10 10 c\nS\n"),
        // Dashes shorter than the line is wide, on curves.
        fail("short dashes on a wide curve", {"11.61 w [1.93 4.35] 0 d 10 10 m 10 50 50 50 50 10 c h S"},
             "dashes shorter than the line"),
        fail("dashes on a curve after a graphics state's width", {"[5 2] 0 d /GS1 gs 10 10 m 10 50 50 50 50 10 c S"},
             "dashes shorter than the line"),
        pass("short dashes on a wide line", {"11.61 w [1.93 4.35] 0 d 10 10 m 50 10 l S"},
             "11.61 w\n[1.93 4.35] 0 d\n10 10 m\n50 10 l\nS\n"),
        pass("long dashes on a curve", {"3 w [4 3] 0 d 10 10 m 10 50 50 50 50 10 c S"},
             "3 w\n[4 3] 0 d\n10 10 m\n10 50 50 50 50 10 c\nS\n"),
        pass("a solid curve after a graphics state", {"/GS1 gs 10 10 m 10 50 50 50 50 10 c S"},
             "/R4 gs\n10 10 m\n10 50 50 50 50 10 c\nS\n"),
        // Clips by a path without an inside.
        fail("clip by a line", {"0 0 m 100 100 l W n"}, "clip by a path of no area"),
        fail("clip by a point", {"5 5 m W* n"}, "clip by a path of no area"),
        fail("clip by a flat rectangle", {"0 0 100 0 re W n"}, "clip by a path of no area"),
        fail("clip by a straight curve", {"0 0 m 10 10 20 20 30 30 c h W n"}, "clip by a path of no area"),
        fail("clip by two lines", {"0 0 m 10 0 l 0 5 m 10 5 l W n"}, "clip by a path of no area"),
        pass("clip by a triangle after a line", {"0 0 m 10 0 l 0 5 m 10 5 l 0 10 l W n"},
             "0 0 m\n10 0 l\n0 5 m\n10 5 l\n0 10 l\nW\nn\n"),
        pass("clip by a curve's bulge", {"0 0 m 0 10 10 10 10 0 c W n"}, "0 0 m\n0 10 10 10 10 0 c\nW\nn\n"),
    });
}

// Makes binary data from pairs of hex digits, so `789c` gives the two bytes 78 and 9c. Zero bytes
// are kept, as the string grows byte by byte. A lone last digit is left out, and a pair that does
// not begin with a hex digit makes `std::stoi` throw, which fails the test that passed it.
std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// A filtered inline image (as Ghostscript writes small ones) is decoded and
// carried as its samples; only data that decodes whole, ends where its
// filter says and gives exactly the image's samples passes.
TEST(ContentRewrite, AFilteredInlineImageIsCarriedAsItsSamples) {
    // Two samples of one byte each. The trailing space lets a row add its filter keys directly,
    // and the keys' order leaves the filter last before `ID`.
    const std::string gray2 = "BI /W 2 /H 1 /BPC 8 /CS /G ";
    const std::string gray2x2 = "BI /W 2 /H 2 /BPC 8 /CS /G ";
    // What several encodings of the same two samples must all come to: the filter key gone, the
    // colour space by its long name and the decoded bytes as data.
    const std::string ab = "BI /W 2 /H 1 /BPC 8 /CS /DeviceGray ID ab\nEI\n";
    const std::string flate_abcdef = from_hex("789c4b4c4a4e494d0300081e0256");
    // Rows "ab", "cd" under the Up predictor.
    const std::string flate_up = from_hex("789c634a4c6262620200038b00cc");
    // Matches the 2 by 2 gray image. Under a PNG predictor each row starts with a tag byte, so
    // four samples are six bytes before compression, and with the Up tag the second row holds
    // differences from the first: `cd` over `ab` is 2 and 2. Columns that disagree with the image
    // would cut the rows in the wrong places, so `/Columns 3` is refused.
    const std::string png = " /DP << /Predictor 15 /Columns 2 /Colors 1 /BitsPerComponent 8 >>";
    // In run-length data a length byte of 1 means two plain bytes follow, 0xff means the next byte
    // is repeated 257 - 255 = 2 times, and 0x80 ends the data. Those literals are split, as in
    // `"\x01" "ab"`, because a hex escape would otherwise swallow the letters after it. Decoded
    // data must fill the image exactly: three hex bytes for two samples are refused, and so are
    // two for three. `EI` is looked for both in the encoded data and in the decoded samples. The
    // last image has 3 x 2 = 6 samples against a limit of 4.
    run({
        pass("hex, white space inside", {gray2 + "/Filter /ASCIIHexDecode ID 61 6\n2\n> EI"}, ab),
        pass("ASCII85", {gray2 + "/F /A85 ID @:B~> EI"}, ab),
        pass("ASCII85, a zero group", {"BI /W 4 /H 1 /BPC 8 /CS /G /F /A85 ID z~> EI"},
             std::string("BI /W 4 /H 1 /BPC 8 /CS /DeviceGray ID ") + std::string(4, '\0') + "\nEI\n"),
        pass("run length", {gray2 + "/F /RL ID \x01" "ab\x80 EI"}, ab),
        pass("run length, a repeat", {gray2 + "/F /RL ID \xff" "a\x80 EI"},
             "BI /W 2 /H 1 /BPC 8 /CS /DeviceGray ID aa\nEI\n"),
        pass("Flate", {"BI /W 3 /H 2 /BPC 8 /CS /G /F /Fl ID " + flate_abcdef + "\nEI"},
             "BI /W 3 /H 2 /BPC 8 /CS /DeviceGray ID abcdef\nEI\n"),
        pass("ASCII85 then Flate", {"BI /W 3 /H 2 /BPC 8 /CS /G /F [/A85 /Fl] ID GaqE#8kqrP!rrTJ!`f~> EI"},
             "BI /W 3 /H 2 /BPC 8 /CS /DeviceGray ID abcdef\nEI\n"),
        pass("Flate with the PNG predictor", {gray2x2 + "/F /Fl" + png + " ID " + flate_up + "\nEI"},
             "BI /W 2 /H 2 /BPC 8 /CS /DeviceGray ID abcd\nEI\n"),
        pass("parameters by filter", {gray2x2 + "/F [/AHx /Fl] /DP [null << /Predictor 1 >>] ID " +
                                          "789c4b4c4a4e010003d8018b> EI"},
             "BI /W 2 /H 2 /BPC 8 /CS /DeviceGray ID abcd\nEI\n"),
        fail("another filter", {gray2 + "/F /DCT ID ab EI"}, "inline image filter /DCT"),
        fail("LZW", {gray2 + "/F /LZW ID ab EI"}, "inline image filter /LZW"),
        fail("filters in another order", {gray2 + "/F [/Fl /AHx] ID ab EI"}, "inline image filters"),
        fail("three filters", {gray2 + "/F [/AHx /A85 /Fl] ID ab EI"}, "inline image filters"),
        fail("hex of odd length", {gray2 + "/F /AHx ID 616> EI"}, "odd length"),
        fail("hex without its end", {gray2 + "/F /AHx ID 6162 EI"}, "hex data"),
        fail("hex data short", {"BI /W 3 /H 1 /BPC 8 /CS /G /F /AHx ID 6162> EI"}, "not its size"),
        fail("hex data long", {gray2 + "/F /AHx ID 616263> EI"}, "not its size"),
        fail("bytes between the data's end and EI", {gray2 + "/F /AHx ID 6162>x EI"}, "not its length"),
        fail("ASCII85 out of its alphabet", {gray2 + "/F /A85 ID @:{~> EI"}, "ASCII85 data"),
        fail("ASCII85, one last digit", {gray2 + "/F /A85 ID @:E_W@~> EI"}, "ASCII85 data"),
        fail("run length without its end", {gray2 + "/F /RL ID \x01" "ab EI"}, "run-length"),
        fail("Flate with a wrong checksum", {gray2 + "/F /Fl ID " + from_hex("789c4b4c0200012600c5") + "\nEI"},
             "Flate data"),
        fail("Flate cut short", {gray2 + "/F /Fl ID " + from_hex("789c4b4c4a4e494d4bcf00") + "\nEI"}, "Flate data"),
        fail("Flate data past the first filter's end", {gray2x2 + "/F [/AHx /Fl] ID 789c4b4c4a4e010003d8018b00> EI"},
             "past its filter's end"),
        fail("parameters for another filter", {gray2 + "/F /AHx /DP << /Predictor 12 >> ID 6162> EI"}, "/DP"),
        fail("the TIFF predictor", {gray2 + "/F /Fl /DP << /Predictor 2 >> ID " + flate_up + "\nEI"}, "predictor"),
        fail("a predictor of other columns",
             {gray2x2 + "/F /Fl /DP << /Predictor 15 /Columns 3 >> ID " + flate_up + "\nEI"}, "predictor"),
        fail("a row's tag past the five", {gray2 + "/F /Fl" + png + " ID " + from_hex("789c634d4c0200013600c9") + "\nEI"},
             "predictor tag"),
        fail("parameters of another key", {gray2 + "/F /Fl /DP << /EarlyChange 0 >> ID ab EI"}, "/DP /EarlyChange"),
        fail("EI inside the filtered data", {"BI /W 4 /H 1 /BPC 8 /CS /G /F /A85 ID EI !!!~> EI"},
             "EI inside inline image data"),
        fail("EI inside the samples", {"BI /W 4 /H 1 /BPC 8 /CS /G /F /AHx ID 20454920> EI"},
             "EI inside inline image data"),
        fail("samples past the limit", {"BI /W 3 /H 2 /BPC 8 /CS /G /F /Fl ID " + flate_abcdef + "\nEI"},
             "too large", {.max_inline_image = 4}),
    });
}

// Glyphs filled and stroked are reported as a path painted both ways is,
// for what alpha does to them.
TEST(ContentRewrite, TextFilledAndStrokedIsReportedAsAPathPaintedBothWays) {
    // `reported` is how often `filled_and_stroked` must have been called. Text counts once for
    // each string shown, not once for each operator or text object.
    struct Case {
        const char* content;
        int reported;
    };
    // The first case gives 3: one for the `Tj` and one for each of the two strings in the `TJ`.
    // Setting mode 2 without showing anything gives 0, and so does a mode undone by `Q`. The mode
    // outlives a text object, so the fifth case counts a string in each of two. `0.3 w` keeps the
    // line thin, since glyphs stroked with a wide one are refused. A path counts for `B` and not
    // for `f`.
    for (const Case& c : {Case{"0.3 w BT /F1 9 Tf 2 Tr (a) Tj [(b) 5 (c)] TJ ET", 3}, Case{"BT /F1 9 Tf 2 Tr ET", 0},
                          Case{"0.3 w BT /F1 9 Tf 1 Tr (a) Tj 0 Tr (b) Tj 3 Tr (c) Tj ET", 0},
                          Case{"q 2 Tr Q BT /F1 9 Tf (a) Tj ET", 0},
                          Case{"0.3 w 2 Tr BT /F1 9 Tf (a) Tj ET BT (b) ' ET", 2},
                          Case{"0 0 10 10 re B 0 0 10 10 re f", 1}}) {
        SCOPED_TRACE(c.content);
        std::atomic<bool> stop{false};
        TableResources resources(stop);
        const Rewritten got = rewrite_content({c.content}, resources, stop);
        // Fatal, because the count of a refused content covers only what was read before the
        // refusal.
        ASSERT_TRUE(got.ok) << got.refusal;
        EXPECT_EQ(resources.filled_and_stroked_, c.reported);
    }
}

// A form starts from its caller's state: what its checks need of it and
// it has not set is checked against the caller's state at each `Do`.
TEST(ContentRewrite, WhatAFormTakesFromItsCallerIsCheckedAtEachDo) {
    // `forms` maps the names used by `Do` to form contents, and a form may draw another from the
    // same map. `refusal` may arise in two places, while the form is read or at the page's `Do`,
    // and the check below accepts either.
    struct Case {
        const char* name;
        const char* page;
        std::map<std::string, std::string> forms;
        std::string refusal;  // empty when it passes
        int reported = 0;     // glyphs or paths filled and stroked
    };
    // A line that ends where it begins. Butt caps draw nothing for it, round and square ones do,
    // so whether it passes rests on the caps in force.
    const std::string dot = "10 10 m 10 10 l S";
    const std::string curve = "10 10 m 10 50 50 50 50 10 c S";
    // Sets its own font, so that the render mode, scaling, rise and line width are what it takes
    // from its caller.
    const std::string text = "BT /F1 9 Tf (a) Tj ET";
    // Sets its width but neither its join nor its miter limit, so those two come from the caller.
    // Placing `1 j`, `0 j` or `10 M` before it moves one of them into the form.
    const std::string corner = "10 w 0 0 m 100 0 l 2.04 20.1 -50 30 -100 40 c S";
    // Most groups try a value from the caller, the same value set by the form itself, and one
    // undone before the `Do`. A need passes up through forms: with `/Fm1` drawing `/Fm2`, the dot
    // in `/Fm2` is refused under the page's `1 J`, unless `/Fm1` says `0 J` first. One check may
    // draw on both sides, as when the form sets dashes `[1 2]` and the page a width of 5. A colour
    // is different: `0.5 sc` without a space of the form's own is refused while the form is read,
    // whatever the caller has.
    const std::vector<Case> cases = {
        // Line caps.
        {"a dot under the caller's round caps", "1 J /Fm1 Do", {{"/Fm1", dot}}, "zero-length subpath"},
        {"a dot under the caller's butt caps", "/Fm1 Do", {{"/Fm1", dot}}, ""},
        {"a dot under caps a graphics state may set", "/GS1 gs /Fm1 Do", {{"/Fm1", dot}}, "zero-length subpath"},
        {"a dot under caps restored before the Do", "q 2 J Q /Fm1 Do", {{"/Fm1", dot}}, ""},
        {"a dot under the form's own butt caps", "1 J /Fm1 Do", {{"/Fm1", "0 J " + dot}}, ""},
        {"a dot two forms down under round caps", "1 J /Fm1 Do", {{"/Fm1", "/Fm2 Do"}, {"/Fm2", dot}},
         "zero-length subpath"},
        {"a dot two forms down, the middle one's butt caps", "1 J /Fm1 Do",
         {{"/Fm1", "0 J /Fm2 Do"}, {"/Fm2", dot}}, ""},
        {"one form, drawn under butt caps and then round ones", "/Fm1 Do 1 J /Fm1 Do", {{"/Fm1", dot}},
         "zero-length subpath"},
        {"a dot in the form's own round caps", "/Fm1 Do", {{"/Fm1", "1 J " + dot}}, "zero-length subpath"},
        // Text render modes.
        {"text under the caller's mode 2", "0.3 w 2 Tr /Fm1 Do", {{"/Fm1", text}}, "", 1},
        // Glyphs stroked with a wide line, the form's or the caller's.
        {"text under the caller's mode 2 and wide line", "2 Tr /Fm1 Do", {{"/Fm1", text}}, "wide line", 1},
        {"text under the caller's mode 2 and the form's wide line", "0.3 w 2 Tr /Fm1 Do",
         {{"/Fm1", "2 w " + text}}, "wide line", 1},
        {"text in the form's mode 1 under the caller's wide line", "2 w /Fm1 Do",
         {{"/Fm1", "BT /F1 9 Tf 1 Tr (a) Tj ET"}}, "wide line"},
        {"text in the form's mode 1 under the caller's thin line", "0.3 w /Fm1 Do",
         {{"/Fm1", "BT /F1 9 Tf 1 Tr (a) Tj ET"}}, ""},
        {"text under the caller's mode 0", "/Fm1 Do", {{"/Fm1", text}}, "", 0},
        {"text in the form's own mode 0 under mode 2", "2 Tr /Fm1 Do", {{"/Fm1", "BT /F1 9 Tf 0 Tr (a) Tj ET"}}, "",
         0},
        {"text two forms down under mode 2", "0.3 w 2 Tr /Fm1 Do", {{"/Fm1", "/Fm2 Do"}, {"/Fm2", text}}, "", 1},
        {"a form without text under mode 2", "2 Tr /Fm1 Do", {{"/Fm1", "0 0 10 10 re f"}}, "", 0},
        // Dashes and line width on curves.
        {"a wide curve under the caller's short dashes", "[1 2] 0 d /Fm1 Do", {{"/Fm1", "5 w " + curve}},
         "dashes shorter"},
        {"a wide curve, no dashes", "/Fm1 Do", {{"/Fm1", "5 w " + curve}}, ""},
        {"short dashes on the caller's wide line", "5 w /Fm1 Do", {{"/Fm1", "[1 2] 0 d " + curve}},
         "dashes shorter"},
        {"long dashes on the caller's thin line", "1 w /Fm1 Do", {{"/Fm1", "[3 2] 0 d " + curve}}, ""},
        {"a curve under the caller's short dashes and wide line", "[1 2] 0 d 5 w /Fm1 Do", {{"/Fm1", curve}},
         "dashes shorter"},
        {"a curve under the caller's long dashes", "[6 5] 0 d 5 w /Fm1 Do", {{"/Fm1", curve}}, ""},
        {"dashes on a curve after a graphics state's width", "/GS1 gs /Fm1 Do", {{"/Fm1", "[3 2] 0 d " + curve}},
         "dashes shorter"},
        // A curve's corner near the caller's miter limit, unless its joins are
        // round or its limit far from it.
        {"a corner under the caller's miter limit", "/Fm1 Do", {{"/Fm1", corner}}, "near the miter limit"},
        {"a corner under the caller's round joins", "1 j /Fm1 Do", {{"/Fm1", corner}}, ""},
        {"a corner under the caller's far limit", "5 M /Fm1 Do", {{"/Fm1", corner}}, ""},
        {"a corner in the form's own round joins", "/Fm1 Do", {{"/Fm1", "1 j " + corner}}, ""},
        {"a corner near the form's own limit under the caller's round joins", "1 j /Fm1 Do",
         {{"/Fm1", "10 M " + corner}}, ""},
        {"a corner near the form's own limit under the caller's miter joins", "/Fm1 Do",
         {{"/Fm1", "10 M " + corner}}, "near the miter limit"},
        {"a corner in the form's miter joins under the caller's limit", "1 j 10 M /Fm1 Do",
         {{"/Fm1", "0 j " + corner}}, "near the miter limit"},
        {"a corner two forms down under the caller's limit", "/Fm1 Do", {{"/Fm1", "/Fm2 Do"}, {"/Fm2", corner}},
         "near the miter limit"},
        // Text scaling, rise and leading: the engine starts a form from the
        // defaults, the other renderers from the caller's.
        {"text under the caller's scaling", "150 Tz /Fm1 Do", {{"/Fm1", text}}, "scaling, rise or leading"},
        {"text under the caller's rise", "BT 3 Ts ET /Fm1 Do", {{"/Fm1", text}}, "scaling, rise or leading"},
        {"a next line under the caller's leading", "BT 0 -14 TD ET /Fm1 Do",
         {{"/Fm1", "BT /F1 9 Tf T* ET"}}, "scaling, rise or leading"},
        {"text two forms down under the caller's rise", "3 Ts /Fm1 Do", {{"/Fm1", "/Fm2 Do"}, {"/Fm2", text}},
         "scaling, rise or leading"},
        {"text under the caller's scaling set back", "150 Tz 100 Tz 0 Ts 14 TL 0 TL /Fm1 Do", {{"/Fm1", text}}, ""},
        {"text in the form's own scaling and rise", "150 Tz 3 Ts /Fm1 Do",
         {{"/Fm1", "BT /F1 9 Tf 100 Tz 0 Ts (a) Tj ET"}}, ""},
        {"no next line under the caller's leading", "14 TL /Fm1 Do", {{"/Fm1", text}}, ""},
        {"a form without text under the caller's scaling", "150 Tz 3 Ts 14 TL /Fm1 Do",
         {{"/Fm1", "0 0 10 10 re f"}}, ""},
        // Colour: the caller's space is not the form's to fill in.
        {"a colour in the caller's space", "/CS1 cs /Fm1 Do", {{"/Fm1", "0.5 sc 0 0 10 10 re f"}}, "caller's colour"},
        {"a colour in the form's own space", "/CS1 cs /Fm1 Do", {{"/Fm1", "/CS1 cs 0.5 0 1 sc 0 0 10 10 re f"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stop{false};
        TableResources resources(stop);
        resources.forms_ = c.forms;
        const Rewritten got = rewrite_content({c.page}, resources, stop);
        // The form's own reason comes first, because the page's refusal in that case names only
        // the XObject. When the form read well, the page's refusal is the one that tells of the
        // caller's state.
        const std::string refusal = resources.form_refusal_.empty() ? got.refusal : resources.form_refusal_;
        if (c.refusal.empty()) {
            EXPECT_TRUE(got.ok && refusal.empty()) << refusal;
        } else {
            EXPECT_FALSE(got.ok);
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << "refused for: " << refusal;
        }
        // Checked for refused cases too: text in mode 2 under a wide line is reported once and
        // then refused, so its row expects 1.
        EXPECT_EQ(resources.filled_and_stroked_, c.reported);
    }
}

// Text in a stand-in face is reported at the size it is drawn in the
// content's space: the font size through the horizontal scaling, the text
// matrix and the current matrix, and a form's through the caller's matrix.
TEST(ContentRewrite, StandInTextIsReportedAtTheSizeItIsDrawn) {
    struct Case {
        const char* name;
        const char* page;
        std::map<std::string, std::string> forms;
        double size;
    };
    // The size is the font size times the largest stretch of the matrices in force. With `2 0 0 3`
    // that is the larger axis, 10 x 3 = 30; a turn by 0.6 and 0.8 stretches nothing; the shear `1
    // 0 1 1` stretches by 1.618, giving 16.18. Scaling of 250 makes 10 into 25. Nested forms
    // multiply: 7 in `/In`, drawn under a factor of 3, is 21. Mode 3 text is left out when its own
    // content sets the mode, but a form read before its caller's mode is known still reports 10.
    const std::vector<Case> cases = {
        {"plain", "BT /F1 12 Tf (a) Tj ET", {}, 12},
        {"an embedded font", "BT /F2 30 Tf <0001> Tj ET", {}, 0},
        {"the largest of two", "BT /F1 10 Tf (a) Tj /F1 5 Tf (b) Tj /F2 40 Tf <0001> Tj ET", {}, 10},
        {"set but not shown", "BT /F1 80 Tf ET BT /F1 10 Tf [(a)] TJ ET", {}, 10},
        {"invisible", "BT /F1 80 Tf 3 Tr (a) Tj 0 Tr /F1 10 Tf (b) Tj ET", {}, 10},
        {"in a form under its caller's render mode", "3 Tr /Fm Do", {{"/Fm", "BT /F1 10 Tf (a) Tj ET"}}, 10},
        {"the current matrix's larger axis", "2 0 0 3 0 0 cm BT /F1 10 Tf (a) ' ET", {}, 30},
        {"a matrix restored", "q 4 0 0 4 0 0 cm Q BT /F1 10 Tf (a) Tj ET", {}, 10},
        {"a turned text matrix", "BT /F1 10 Tf 0.6 0.8 -0.8 0.6 5 5 Tm (a) Tj ET", {}, 10},
        {"a text matrix with a shear", "BT /F1 10 Tf 1 0 1 1 0 0 Tm (a) Tj ET", {}, 16.180339887},
        {"a text matrix reset by BT", "BT /F1 10 Tf 3 0 0 3 0 0 Tm ET BT (a) Tj ET", {}, 10},
        {"text and current matrices", "0 2 -2 0 0 0 cm BT /F1 10 Tf 1.5 0 0 1.5 0 0 Tm 1 2 (a) \" ET", {}, 30},
        {"horizontal scaling", "BT /F1 10 Tf 250 Tz (a) Tj ET", {}, 25},
        {"a form through its caller's matrix", "2 0 0 2 0 0 cm /Fm Do", {{"/Fm", "BT /F1 10 Tf (a) Tj ET"}}, 20},
        {"forms within forms", "/Fm Do", {{"/Fm", "3 0 0 3 0 0 cm /In Do"}, {"/In", "BT /F1 7 Tf (a) Tj ET"}}, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stop{false};
        TableResources resources(stop);
        resources.forms_ = c.forms;
        const Rewritten got = rewrite_content({c.page}, resources, stop);
        ASSERT_TRUE(got.ok) << got.refusal << resources.form_refusal_;
        // The page's own `inherits` carries the size too, with its forms' sizes already taken
        // through the page's matrix. The tolerance allows for rounding in the matrix arithmetic
        // and for the shear's expected value being cut to nine decimals.
        EXPECT_NEAR(got.inherits.stand_in_size, c.size, 1e-6);
    }
}

// Checks what `shown` receives: decoded bytes, in reading order, under the name the `font` lookup
// answered with. The name must be the job's because that is the one a caller can match to the font
// it put in the job.
TEST(ContentRewrite, ShownStringsReachTheCallerUnderTheJobsFontName) {
    std::atomic<bool> stop{false};
    TableResources resources(stop);
    const Rewritten got = rewrite_content({"BT /F1 9 Tf [(ab) 5 <0102>] TJ /F2 9 Tf (\\000A) ' ET"}, resources, stop);
    ASSERT_TRUE(got.ok) << got.refusal;
    // The number 5 between the two strings of the `TJ` leaves no entry. The last string holds a
    // NUL, so its length is given; `\000A` is two bytes, and thus a single code in the two-byte
    // font.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"/R1", "ab"}, {"/R1", "\x01\x02"}, {"/R2", std::string("\0A", 2)}};
    EXPECT_EQ(resources.shown_, want);
}

// The content is one that passes otherwise, so only the flag can refuse it. Even input this short
// must be stopped, which means the flag is looked at before the reading is done and not only after
// some amount of work.
TEST(ContentRewrite, StopSetBeforeTheCallRefuses) {
    std::atomic<bool> stop{true};
    TableResources resources(stop);
    const Rewritten got = rewrite_content({"q Q"}, resources, stop);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.refusal, "stopped");
}

}  // namespace
}  // namespace print
