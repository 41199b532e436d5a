/*
 * Runs page range texts through the parser against a page count and compares either the zero-based
 * page list or the kind of error. A table covers syntax, separators, spaces and bad bytes for ten
 * pages, and a second test takes page numbers to the 64-bit limit.
 */
#include "core/print/page_range.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

using print::RangeError;
using Pages = std::vector<std::uint64_t>;
using Expected = std::variant<Pages, RangeError>;

// The variant holds either the pages or the error, so a row can't ask for both.
struct Row {
    std::string text;
    Expected result;
};

// Twenty nines don't fit in 64 bits, where the largest value is 18446744073709551615, also of
// twenty digits.
const std::string nines(20, '9');

TEST(PageRange, TableWithTenPages) {
    // Pages keep the order of first mention and repeats are dropped: 5,1-6 gives 4, then 0 to 3,
    // then 5. The first bad item from the left decides the error, so x,0 is Invalid but 0,x is
    // OutOfRange. Wide commas and spaces are accepted, a wide digit is not.
    const std::vector<Row> rows = {
        {"", RangeError::Empty},
        {"   ", RangeError::Empty},
        {"\u3000\u00a0\t", RangeError::Empty},
        {"3", Pages{2}},
        {" 1 - 3 , 5 ", Pages{0, 1, 2, 4}},
        {"1-3\u30015\uff0c7", Pages{0, 1, 2, 4, 6}},
        {"5,1-6", Pages{4, 0, 1, 2, 3, 5}},
        {"3-3", Pages{2}},
        {"03,007", Pages{2, 6}},
        {"\u20031\u2028-\u00a02\u205f", Pages{0, 1}},
        {"4-2", RangeError::Invalid},
        {"2-", RangeError::Invalid},
        {"-2", RangeError::Invalid},
        {"1--3", RangeError::Invalid},
        {"1,,2", RangeError::Invalid},
        {"1,", RangeError::Invalid},
        {"0", RangeError::OutOfRange},
        {"0-3", RangeError::OutOfRange},
        {"11", RangeError::OutOfRange},
        {"9-11", RangeError::OutOfRange},
        {"+3", RangeError::Invalid},
        {"3a", RangeError::Invalid},
        {"1 2", RangeError::Invalid},
        {"\uff13", RangeError::Invalid},
        {nines, RangeError::OutOfRange},
        {nines + "-x", RangeError::OutOfRange},
        {"x,0", RangeError::Invalid},
        {"0,x", RangeError::OutOfRange},
        {"5-3,0", RangeError::Invalid},
        // Checked before expanding: a range to the 64-bit limit is refused at once.
        {"1-18446744073709551615", RangeError::OutOfRange},
        {"18446744073709551616", RangeError::OutOfRange},
        // Not UTF-8: a lone continuation byte, a cut sequence, an overlong comma.
        {"1\x80", RangeError::Invalid},
        {"1,\xe3\x80", RangeError::Invalid},
        {"1\xc0\xac" "2", RangeError::Invalid},
    };
    for (const auto& row : rows) {
        const auto got = print::parse_page_range(row.text, 10);
        if (const auto* pages = std::get_if<Pages>(&row.result)) {
            // ASSERT leaves the test before the result is dereferenced below, and error() is read
            // just when the message is built, as a result with pages has none.
            ASSERT_TRUE(got.has_value()) << "'" << row.text << "' gave error " << int(got.error());
            EXPECT_EQ(*got, *pages) << row.text;
        } else {
            ASSERT_FALSE(got.has_value()) << "'" << row.text << "' parsed";
            EXPECT_EQ(got.error(), std::get<RangeError>(row.result)) << row.text;
        }
    }
}

TEST(PageRange, LargeCountsAndTheLimit) {
    constexpr auto max = UINT64_MAX;
    EXPECT_EQ(print::parse_page_range("18446744073709551615", max), Pages{max - 1});
    // The range ends at the largest 64-bit number, so counting past its last page would wrap to
    // zero. The extra parentheses keep the comma in the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(print::parse_page_range("18446744073709551614-18446744073709551615", max), (Pages{max - 2, max - 1}));
    EXPECT_EQ(print::parse_page_range("1", 0).error(), RangeError::OutOfRange);
}

}  // namespace
