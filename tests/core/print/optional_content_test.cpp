// Optional content found in a PDF's bytes: names outside strings, comments
// and stream data, escaped or not; what cannot be read is not taken as none.
#include "core/print/optional_content.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using print::OptionalContent;

// The three answers are checked with EXPECT, so a difference in one still lets the others be
// reported, and the text in how tells which way of feeding the bytes led to it.
void expect_same(const print::PdfNames& a, const print::PdfNames& b, const std::string& how) {
    EXPECT_EQ(a.optional_content, b.optional_content) << how;
    EXPECT_EQ(a.annotations, b.annotations) << how;
    EXPECT_EQ(a.pages_movable, b.pages_movable) << how;
}

// The answer for the whole file, which must not change however the writer
// cuts its bytes: in two at every place, and byte by byte.
print::PdfNames names(const std::string& text) {
    // The span borrows the bytes of text and takes its end from size(), so bytes such as 0xFF in
    // the samples reach the scanner unchanged.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const print::PdfNames whole = print::names_in(bytes);
    // The cut runs from 0 to the size inclusive, so the first and last rounds feed one empty
    // piece. A cut after the /OC of /OCX must not end the name early, and an open string, comment
    // or stream must carry over into the second feed.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        print::NameScanner scanner;
        scanner.feed(bytes.first(cut));
        scanner.feed(bytes.subspan(cut));
        expect_same(scanner.finish(), whole, "cut at " + std::to_string(cut) + " of: " + text);
    }
    // A fresh scanner carries nothing over from the last cut. Single bytes split a keyword or an
    // escape such as #43 at several places at once, which one cut can't do.
    print::NameScanner scanner;
    for (std::size_t k = 0; k < bytes.size(); ++k) scanner.feed(bytes.subspan(k, 1));
    expect_same(scanner.finish(), whole, "byte by byte: " + text);
    return whole;
}

OptionalContent in(const std::string& text) { return names(text).optional_content; }

// The body goes in as it is, so a string left open in it runs on through endobj to the end of the
// file.
std::string object(const std::string& body) { return "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n" + body + "\nendobj\n"; }

TEST(OptionalContent, NamesOutsideStringsCommentsAndStreamData) {
    // This stream data would upset a scanner that read it: it names /OC and /OCG, its last
    // parentheses are the wrong way round, and it ends in a byte that is no text. Skipping it by
    // its stated length gives None.
    const std::string noise = "q /OC /L BDC (x) Tj EMC\n/OCG )( \xFF";
    // A name counts as a whole and after its escapes are read: O#43#47 is OCG, while OCX and XOC
    // are other names. In the string sample the escaped parenthesis closes nothing and the inner
    // pair nests, so /OCG is still inside.
    const struct {
        const char* name;
        std::string bytes;
        // CannotTell is expected where the bytes can't be followed: a length given by reference,
        // data that runs past its length or past the file, an object stream, and a string or
        // dictionary left open.
        OptionalContent expected;
    } cases[] = {
        {"none", object("<< /Type /Page /Resources << /Font << /F1 2 0 R >> >> /Kids [1 0 R] >>"),
         OptionalContent::None},
        {"a group", object("<< /Type /OCG /Name (Answers) >>"), OptionalContent::Used},
        {"a form's group", object("<< /Subtype /Form /OC 4 0 R /Length 0 >>\nstream\n\nendstream"),
         OptionalContent::Used},
        {"a membership", object("<< /Type /OCMD /OCGs [4 0 R] >>"), OptionalContent::Used},
        {"escaped", object("<< /Type /O#43#47 >>"), OptionalContent::Used},
        {"a configuration", object("<< /OCProperties << >> >>"), OptionalContent::Used},
        {"a longer name", object("<< /OCX 1 /XOC 2 >>"), OptionalContent::None},
        {"in strings", object("<< /T (a /OC \\) (/OCG) b) /U <2F4F43> >>"), OptionalContent::None},
        {"in a comment", object("<< /A 1 % /OCG\n>>"), OptionalContent::None},
        {"in stream data", object("<< /Length " + std::to_string(noise.size()) + " >>\nstream\n" + noise +
                                  "\nendstream"),
         OptionalContent::None},
        {"after stream data", object("<< /Length 1 >>\nstream\nx\nendstream\nendobj\n2 0 obj\n<< /OC 3 0 R >>"),
         OptionalContent::Used},
        {"a stream of unknown length", object("<< /Length 5 0 R >>\nstream\nx\nendstream"),
         OptionalContent::CannotTell},
        {"a stream longer than said", object("<< /Length 1 >>\nstream\nxyz\nendstream"),
         OptionalContent::CannotTell},
        {"a file that ends in stream data", "1 0 obj\n<< /Length 50 >>\nstream\r\nxyz", OptionalContent::CannotTell},
        {"stream data after CR LF", object("<< /Length 4 >>\nstream\r\n/OC \nendstream\n"), OptionalContent::None},
        {"an object stream", object("<< /Type /ObjStm /N 1 /First 4 /Length 0 >>\nstream\n\nendstream"),
         OptionalContent::CannotTell},
        {"an open string", object("<< /T (a >>"), OptionalContent::CannotTell},
        {"an open dictionary", object("<< /T 1"), OptionalContent::CannotTell},
    };
    for (const auto& c : cases) EXPECT_EQ(in(c.bytes), c.expected) << c.name;
}

TEST(OptionalContent, TellsWhetherAnyObjectHasAnnotations) {
    EXPECT_TRUE(names(object("<< /Type /Page /Annots [2 0 R] >>")).annotations);
    // The escape #6F stands for the letter o, so this name is Annots too.
    EXPECT_TRUE(names(object("<< /Type /Page /Ann#6Fts 3 0 R >>")).annotations);
    EXPECT_FALSE(names(object("<< /Type /Page /T (/Annots) >>")).annotations);
}

// A page's content can be moved on its sheet alone unless a pattern or a
// user unit is named, or two objects name the same content.
TEST(OptionalContent, TellsWhetherEachPagesContentMovesAlone) {
    // The second object is numbered 2 and follows the first in the same file, so the scanner has
    // to remember the first object's content while it reads the second.
    const auto two = [](const std::string& a, const std::string& b) {
        return object(a) + "2 0 obj\n" + b + "\nendobj\n";
    };
    const struct {
        const char* name;
        std::string bytes;
        // Sharing means the same direct reference: 4 0 R in both objects gives false. Equal arrays
        // written out in both, or equal text strings under /Contents, leave it true.
        bool movable;
    } cases[] = {
        {"contents of their own", two("<< /Type /Page /Contents 4 0 R >>", "<< /Type /Page /Contents 5 0 R >>"), true},
        {"one content", two("<< /Type /Page /Contents 4 0 R >>", "<< /Type /Page /Contents 4 0 R >>"), false},
        {"arrays of their own", two("<< /Contents [4 0 R] >>", "<< /Contents [4 0 R] >>"), true},
        {"notes of one text", two("<< /Subtype /Text /Contents (Hi) >>", "<< /Subtype /Text /Contents (Hi) >>"), true},
        {"a pattern", object("<< /Resources << /Pattern << /P1 4 0 R >> >> >>"), false},
        {"a user unit", object("<< /Type /Page /UserUnit 2 >>"), false},
        {"in a string", object("<< /T (/Pattern /UserUnit) >>"), true},
    };
    for (const auto& c : cases) EXPECT_EQ(names(c.bytes).pages_movable, c.movable) << c.name;
}

}  // namespace
