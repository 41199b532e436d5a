#pragma once
// The file's objects as written, read byte by byte for what the structure
// library's lexer and the engine's take apart: a vertical tab is white space
// to the library, but part of the token beside it to the engine. A
// dictionary key or number with one beside it is then another key, or none,
// on screen than in the job the library's reading writes.
//
// The structure library reports damage by throwing: callers run this inside
// their guard.

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

namespace print {

// True when an object of `pdf`, in the file itself or in an object stream,
// holds a vertical tab outside its strings and comments, or an object
// stream does not decode within bounds; also when `stop` is set. `bytes`
// are the file's, read whole, or empty: the file is then read from `path`.
// Each object is read from its offset up to its end or the next object's
// offset, so the work is bounded by the file's size and its object streams'.
bool objects_read_apart(QPDF& pdf, std::span<const std::uint8_t> bytes, const std::string& path,
                        const std::atomic<bool>& stop);

}  // namespace print
