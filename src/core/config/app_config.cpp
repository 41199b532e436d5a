/*
 * Reads the settings record from JSON text, writes it back, and moves it to and from disk. Text
 * becomes a JsonNode tree, and typed readers fill an AppConfig from it, throwing Reject on a wrong
 * shape, which parse_app_config turns into an error value. Reader and writer both expand the field
 * list in app_config_fields.h, so a field's type needs a read_value and a write_value. History
 * paths are stored with a token for the profile folder: loading expands it, saving shortens a
 * copy. Saving goes through a temporary file that then replaces the real one.
 */
#include "core/config/app_config.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>
#include <unordered_set>

#include "core/config/json_tree.h"
#include "platform/unicode.h"

namespace {

// Matched and written as plain text by the two profile path functions.
constexpr std::string_view kProfileToken = "%USERPROFILE%";

// Carries what was expected at the point of failure. Having its own type lets parse_app_config
// catch shape errors alone, while others such as bad_alloc pass through.
struct Reject : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Being noreturn, it can end a reader that returns a value without a dummy return.
[[noreturn]] void reject(const std::string& what) { throw Reject(what); }

std::string read_string(const JsonNode& n) {
    if (n.kind != JsonNode::Kind::String) reject("a string");
    return n.text;
}

bool read_bool(const JsonNode& n) {
    if (n.kind != JsonNode::Kind::Bool) reject("a boolean");
    return n.boolean;
}

// A Float node is refused even when its value is whole, and so is a negative integer.
std::uint64_t read_u64(const JsonNode& n) {
    if (n.kind == JsonNode::Kind::UInt) return n.uint;
    if (n.kind == JsonNode::Kind::Int && n.sint == 0) return 0;  // "-0"
    reject("u64");
}

std::uint8_t read_u8(const JsonNode& n) {
    const auto v = read_u64(n);
    // Tested before the cast, which would turn 256 into 0.
    if (v > 255) reject("u8");
    return static_cast<std::uint8_t>(v);
}

// Decimal exponent of the leading significant digit of a JSON number: positive
// for values of 10 or more, negative for values below 1.
long decimal_magnitude(std::string_view num) {
    // "12.5e3" starts at 3 and adds 2 - 0 - 1 for the whole part "12", giving 4, as in 1.25e4.
    // "0.002" has no nonzero whole digit; the 2 is at index 2 of the fraction, giving -3.
    long exponent = 0;
    const auto e = num.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::string_view tail = num.substr(e + 1);
        // from_chars does not accept a leading plus sign.
        if (!tail.empty() && tail.front() == '+') tail.remove_prefix(1);
        std::from_chars(tail.data(), tail.data() + tail.size(), exponent);
        num = num.substr(0, e);
    }
    const auto dot = num.find('.');
    const std::string_view whole = num.substr(0, dot);
    const auto first = whole.find_first_of("123456789");
    // Counting from the first nonzero digit leaves out a minus sign and leading zeros.
    if (first != std::string_view::npos) return exponent + static_cast<long>(whole.size() - first) - 1;
    if (dot == std::string_view::npos) return exponent;
    const std::string_view frac = num.substr(dot + 1);
    const auto lead = frac.find_first_of("123456789");
    return exponent - static_cast<long>(lead == std::string_view::npos ? 0 : lead + 1);
}

float read_f32(const JsonNode& n) {
    switch (n.kind) {
    case JsonNode::Kind::UInt: return static_cast<float>(n.uint);
    case JsonNode::Kind::Int: return static_cast<float>(n.sint);
    case JsonNode::Kind::Float: {
        // Straight from the text, so the value is the nearest single-precision one.
        float v = 0;
        const auto res = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
        // from_chars reports overflow and underflow with the same code and leaves `v` untouched,
        // so the text decides: "1e40" has magnitude 40 and becomes infinity, "1e-50" becomes zero.
        // The sign is kept in both cases.
        if (res.ec == std::errc::result_out_of_range) {
            const bool negative = !n.text.empty() && n.text.front() == '-';
            if (decimal_magnitude(n.text) > 0) return negative ? -INFINITY : INFINITY;
            return negative ? -0.0f : 0.0f;
        }
        if (res.ec != std::errc()) reject("f32");
        return v;
    }
    default: reject("f32");
    }
}

// T follows from the reader passed in. Null means no value; anything else must satisfy that
// reader.
template <class T>
std::optional<T> read_optional(const JsonNode& n, T (*read)(const JsonNode&)) {
    if (n.kind == JsonNode::Kind::Null) return std::nullopt;
    return read(n);
}

// Takes either "single" or the object form {"single": null}. The index found is cast straight to
// the enum, which relies on enumerators numbered from 0 without gaps. An unknown name rejects
// instead of falling back to a default.
template <class E, std::size_t N>
E read_enum(const JsonNode& n, const std::array<std::string_view, N>& names) {
    std::string_view text;
    if (n.kind == JsonNode::Kind::String) {
        text = n.text;
    } else if (n.kind == JsonNode::Kind::Object && n.members.size() == 1 &&
               n.members[0].second.kind == JsonNode::Kind::Null) {
        text = n.members[0].first;
    } else {
        reject("variant identifier");
    }
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text) return static_cast<E>(i);
    reject("variant identifier");
}

// The written names of each enum's values, in the order of its values.
template <class E>
struct EnumNames;
// The primary template is only declared, so an enum setting without its own specialisation fails
// to compile.
template <>
struct EnumNames<ViewMode> {
    static constexpr std::array<std::string_view, 2> names{"continuous", "single"};
};
template <>
struct EnumNames<PageLayout> {
    static constexpr std::array<std::string_view, 2> names{"single", "spread"};
};
template <>
struct EnumNames<BindingSide> {
    static constexpr std::array<std::string_view, 2> names{"left", "right"};
};
template <>
struct EnumNames<ZoomMode> {
    static constexpr std::array<std::string_view, 3> names{"fit_width", "fit_page", "actual_size"};
};

// Ties a key to the code that stores its value. The position in the vector counts too, because the
// array form of a record is read by position.
template <class R>
struct Field {
    std::string_view key;
    std::function<void(R&, const JsonNode&)> read;
};

// A record is an object of its fields, or an array of their values in order.
template <class R>
R read_record(const JsonNode& n, const std::vector<Field<R>>& fields, const char* name) {
    // Starts from the record's defaults, which stay for keys missing from an object and for the
    // tail of a short array.
    R r{};
    if (n.kind == JsonNode::Kind::Array) {
        // Also keeps fields[i] below within range.
        if (n.items.size() > fields.size()) reject(name);
        for (std::size_t i = 0; i < n.items.size(); ++i) fields[i].read(r, n.items[i]);
        return r;
    }
    if (n.kind != JsonNode::Kind::Object) reject(name);
    // Holds views of the node's own keys, which outlive this set.
    std::unordered_set<std::string_view> seen;
    for (const auto& [key, value] : n.members) {
        // Checked before the key is looked up, so even an unknown key rejects the record when
        // given twice. An unknown key given once matches no field and is ignored.
        if (!seen.insert(key).second) reject(std::string("duplicate field in ") + name);
        for (const auto& f : fields) {
            if (f.key == key) {
                f.read(r, value);
                break;
            }
        }
    }
    return r;
}

std::vector<std::string> read_string_list(const JsonNode& n) {
    if (n.kind != JsonNode::Kind::Array) reject("a sequence");
    std::vector<std::string> out;
    for (const auto& item : n.items) out.push_back(read_string(item));
    return out;
}

// A bookmark is stored as a two-item array, page first and label second.
Bookmark read_bookmark(const JsonNode& n) {
    if (n.kind != JsonNode::Kind::Array || n.items.size() != 2) reject("a tuple of size 2");
    return {read_u64(n.items[0]), read_string(n.items[1])};
}

WindowState read_window(const JsonNode& n) {
    // Built once and shared by later calls. The order here is the order of the array form, so
    // moving a line changes how such records are read.
    static const std::vector<Field<WindowState>> fields{
        {"x", [](WindowState& w, const JsonNode& v) { w.x = read_f32(v); }},
        {"y", [](WindowState& w, const JsonNode& v) { w.y = read_f32(v); }},
        {"width", [](WindowState& w, const JsonNode& v) { w.width = read_f32(v); }},
        {"height", [](WindowState& w, const JsonNode& v) { w.height = read_f32(v); }},
        {"maximized", [](WindowState& w, const JsonNode& v) { w.maximized = read_bool(v); }},
        {"display", [](WindowState& w, const JsonNode& v) { w.display = read_optional(v, read_string); }},
    };
    return read_record(n, fields, "struct WindowState");
}

HistoryEntry read_entry(const JsonNode& n) {
    static const std::vector<Field<HistoryEntry>> fields{
        {"path", [](HistoryEntry& e, const JsonNode& v) { e.path = read_string(v); }},
        {"page", [](HistoryEntry& e, const JsonNode& v) { e.page = read_u64(v); }},
        {"searches", [](HistoryEntry& e, const JsonNode& v) { e.searches = read_string_list(v); }},
        {"bookmarks",
         [](HistoryEntry& e, const JsonNode& v) {
             if (v.kind != JsonNode::Kind::Array) reject("a sequence");
             e.bookmarks.clear();
             for (const auto& item : v.items) e.bookmarks.push_back(read_bookmark(item));
         }},
        {"last_read", [](HistoryEntry& e, const JsonNode& v) { e.last_read = read_optional(v, read_u64); }},
    };
    return read_record(n, fields, "struct HistoryEntry");
}

// One overload per field type of the record; the special shapes keep their own code.
void read_value(const JsonNode& n, std::string& out) { out = read_string(n); }
void read_value(const JsonNode& n, bool& out) { out = read_bool(n); }
void read_value(const JsonNode& n, std::uint64_t& out) { out = read_u64(n); }
void read_value(const JsonNode& n, std::uint8_t& out) { out = read_u8(n); }

// The constraint keeps this template out of overload resolution for types that are not enums.
template <class E>
    requires std::is_enum_v<E>
void read_value(const JsonNode& n, E& out) {
    out = read_enum<E>(n, EnumNames<E>::names);
}

void read_value(const JsonNode& n, PrintSettings& out) {
    if (n.kind != JsonNode::Kind::Object) reject("a map");
    out.clear();
    // A printer named twice: the later value wins.
    for (const auto& [key, value] : n.members) out[key] = read_string(value);
}

// One bad entry rejects the whole history, and with it the whole settings text.
void read_value(const JsonNode& n, History& out) {
    if (n.kind != JsonNode::Kind::Array) reject("a sequence");
    out.clear();
    for (const auto& item : n.items) out.push_back(read_entry(item));
}

void read_value(const JsonNode& n, std::optional<WindowState>& out) { out = read_optional(n, read_window); }

AppConfig read_app_config(const JsonNode& n) {
    using C = AppConfig;
    // Each listed field becomes one Field whose key is the member's name, so renaming a member
    // renames the key in the file, and an old key is then ignored on reading.
    static const std::vector<Field<C>> fields{
#define X(type, name, init) {#name, [](C& c, const JsonNode& v) { read_value(v, c.name); }},
#include "core/config/app_config_fields.h"
#undef X
    };
    return read_record(n, fields, "struct AppConfig");
}

// ---- writing ----

class Writer {
public:
    // Appends to `out` without checking the nesting. Each open needs its close, and each array
    // value needs element() before it; key() calls element() itself, so an object's value follows
    // directly.
    explicit Writer(SettingsLayout layout) : compact_(layout == SettingsLayout::Compact) {}

    std::string out;

    void string(std::string_view s) {
        static constexpr char hex[] = "0123456789abcdef";
        out += '"';
        for (const char ch : s) {
            // Without the cast, UTF-8 bytes could be negative and be taken for control characters.
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += ch;
                }
            }
        }
        out += '"';
    }
    void u64(std::uint64_t v) { out += std::to_string(v); }
    void boolean(bool v) { out += v ? "true" : "false"; }
    void null() { out += "null"; }
    // JSON has no form for infinity or NaN, so the fallback is written for them; it must be finite
    // itself.
    void f32(float v, float fallback) { out += format_f32(std::isfinite(v) ? v : fallback); }

    void open(char bracket) {
        out += bracket;
        ++depth_;
        first_ = true;
    }
    void close(char bracket) {
        // Lowered before the line break, so the bracket lines up with the line that opened it. An
        // empty container skips the break and stays as [] or {}.
        --depth_;
        if (!first_) newline();
        out += bracket;
        // The container just closed was itself an element of the one around it, so the next
        // element there needs a comma. This is why one flag serves all depths.
        first_ = false;
    }
    void key(std::string_view k) {
        element();
        string(k);
        out += compact_ ? ":" : ": ";
    }
    void element() {
        if (!first_) out += ',';
        newline();
        first_ = false;
    }
    void end_value() { first_ = false; }

    static std::string format_f32(float v);

private:
    void newline() {
        if (compact_) return;
        out += '\n';
        out.append(static_cast<std::size_t>(depth_) * 2, ' ');
    }
    bool compact_;
    int depth_ = 0;
    bool first_ = true;
};

// Shortest digits that read back to the same float; plain decimals for
// ordinary sizes, exponent form only for very large or very small values.
std::string Writer::format_f32(float v) {
    // Zero is settled first, with its sign kept, as it has no leading digit for the steps below.
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    char buf[64];
    // Without a precision argument, to_chars gives the shortest digits that read back exactly.
    // 1234.5 comes out as 1.2345e+03, leaving digits 12345 and exp10 3, so kk is 4 and k is -1.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exp10 = 0;
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
    const int length = static_cast<int>(digits.size());
    const int kk = exp10 + 1;  // 10^(kk-1) <= v < 10^kk
    const int k = kk - length;
    if (k >= 0 && kk <= 13) {
        // A whole number below 10^13: 1200 has digits 12, kk 4 and k 2, giving 1200.0. The ".0"
        // keeps it written as a float.
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 13) {
        // The point falls inside the digits: with kk 4, 12345 becomes 1234.5.
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -6 && kk <= 0) {
        // Small values down to 1e-6 stay plain: 0.00125 has digits 125 and kk -2, so two zeros go
        // after the point.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        // Outside those ranges one digit goes before the point: 1.5e20 has digits 15 and kk 21,
        // and the exponent written is kk - 1. A single digit gets no point, as in 1e-7.
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

// The keys must match the table in read_entry, since a misspelt one would be ignored on reading
// and its field left at the default.
void write_entry(Writer& w, const HistoryEntry& e) {
    w.open('{');
    w.key("path");
    w.string(e.path);
    w.key("page");
    w.u64(e.page);
    w.key("searches");
    w.open('[');
    for (const auto& s : e.searches) {
        w.element();
        w.string(s);
    }
    w.close(']');
    w.key("bookmarks");
    w.open('[');
    for (const auto& [page, label] : e.bookmarks) {
        // This element() belongs to the outer list and places the comma between bookmarks; the two
        // inside separate page and label.
        w.element();
        w.open('[');
        w.element();
        w.u64(page);
        w.element();
        w.string(label);
        w.close(']');
    }
    w.close(']');
    w.key("last_read");
    if (e.last_read) w.u64(*e.last_read); else w.null();
    w.close('}');
}

void write_window(Writer& w, const WindowState& s) {
    // Supplies the fallback for each coordinate or size that is not finite.
    const WindowState d{};
    w.open('{');
    w.key("x");
    w.f32(s.x, d.x);
    w.key("y");
    w.f32(s.y, d.y);
    w.key("width");
    w.f32(s.width, d.width);
    w.key("height");
    w.f32(s.height, d.height);
    w.key("maximized");
    w.boolean(s.maximized);
    w.key("display");
    if (s.display) w.string(*s.display); else w.null();
    w.close('}');
}

void write_value(Writer& w, const std::string& v) { w.string(v); }
void write_value(Writer& w, bool v) { w.boolean(v); }
void write_value(Writer& w, std::uint64_t v) { w.u64(v); }
void write_value(Writer& w, std::uint8_t v) { w.u64(v); }

template <class E>
    requires std::is_enum_v<E>
void write_value(Writer& w, E v) {
    // The enumerator's value is the index, so the names must cover each value the enum can hold
    // here.
    w.string(EnumNames<E>::names[static_cast<std::size_t>(v)]);
}

void write_value(Writer& w, const PrintSettings& v) {
    w.open('{');
    for (const auto& [printer, settings] : v) {
        w.key(printer);
        w.string(settings);
    }
    w.close('}');
}

void write_value(Writer& w, const History& v) {
    w.open('[');
    for (const auto& e : v) {
        w.element();
        write_entry(w, e);
    }
    w.close(']');
}

void write_value(Writer& w, const std::optional<WindowState>& v) {
    if (v) write_window(w, *v); else w.null();
}

// Compares the leading text only; the caller must check that the match ends at a folder boundary.
bool starts_with_profile(const std::string& path, const std::string& dir, bool ignore_case) {
    if (path.size() < dir.size()) return false;
    const std::string_view head(path.data(), dir.size());
    if (!ignore_case) return head == dir;
    // Where case is ignored (Windows) both slashes separate folders alike.
    auto fold = [](std::string_view s) {
        std::string t = platform::to_lower(s);
        std::replace(t.begin(), t.end(), '/', '\\');
        return t;
    };
    return fold(head) == fold(dir);
}

}  // namespace

// Fails as a whole: a single field of the wrong type discards what was read before it, and the
// caller gets no partial config.
std::expected<AppConfig, ConfigParseError> parse_app_config(std::string_view text) {
    // The mark is not whitespace, though the JSON reader would skip it.
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(ConfigParseError{"byte-order mark"});
    auto tree = parse_json_tree(text);
    if (!tree) return std::unexpected(ConfigParseError{tree.error()});
    try {
        return read_app_config(*tree);
    } catch (const Reject& r) {
        return std::unexpected(ConfigParseError{std::string("invalid type: expected ") + r.what()});
    }
}

// The layout changes white space only. Keys appear in the order of the field list, which is also
// the order the reader's array form uses.
std::string serialize_app_config(const AppConfig& c, SettingsLayout layout) {
    Writer w(layout);
    w.open('{');
#define X(type, name, init) \
    w.key(#name);           \
    write_value(w, c.name);
#include "core/config/app_config_fields.h"
#undef X
    w.close('}');
    // A member of a local object is not moved implicitly on return, so without the move the text
    // would be copied.
    return std::move(w.out);
}

// Measures the compact text, the form save falls back to when the indented one is too large.
bool fits_settings_file(const AppConfig& config) {
    return serialize_app_config(config, SettingsLayout::Compact).size() <= FileOps::kLargestFile;
}

std::string shorten_profile_path(const std::string& path, const Profile& profile) {
    // An empty folder would count as a prefix of any path.
    if (!profile.dir || profile.dir->empty()) return path;
    const std::string& dir = *profile.dir;
    if (!starts_with_profile(path, dir, profile.ignores_case)) return path;
    const std::string_view rest = std::string_view(path).substr(dir.size());
    // Keeps sibling folders apart: with the profile C:\Users\me, the path C:\Users\mel\a.pdf
    // leaves "l\a.pdf" and stays unchanged, while C:\Users\me\a.pdf becomes %USERPROFILE%\a.pdf.
    if (!rest.empty() && rest.front() != '\\' && rest.front() != '/') return path;
    return std::string(kProfileToken) + std::string(rest);
}

// Undoes shorten_profile_path. When no profile folder is known, the token stays in the path.
std::string expand_profile_path(const std::string& path, const Profile& profile) {
    if (!profile.dir || !path.starts_with(kProfileToken)) return path;
    return *profile.dir + path.substr(kProfileToken.size());
}

// Returns an error only when a file could not be read for a reason other than being absent. A
// missing file gives the defaults, and so does one whose content is rejected, once a copy of its
// bytes has been attempted.
std::expected<AppConfig, platform::FileError> AppConfig::load_to_change(const SettingsFile& file, Leftovers leftovers) {
    AppConfig config;
    // Saves cut short leave their temporaries; config.json itself is whole.
    if (leftovers != Leftovers::Keep) {
        if (const auto found = file.leftover_temp_paths(); !found.empty()) {
            // A default-made expected holds a value, here a null pointer, so a mode other than
            // Take passes the test below without locking. Under Take a failed lock skips the
            // removal, and a lock obtained is held until the removals are done.
            std::expected<std::unique_ptr<platform::FileLock>, platform::LockFailure> lock;
            if (leftovers == Leftovers::Take) lock = file.lock();
            if (lock)
                for (const auto& leftover : found) (void)file.ops->remove(leftover);
        }
    }
    auto text = file.ops->read(file.path());
    if (!text && !platform::is_missing_file(text.error())) return std::unexpected(text.error());
    if (text) {
        const bool utf8 = unicode::is_valid_utf8(*text);
        auto parsed = utf8 ? parse_app_config(*text) : std::unexpected(ConfigParseError{"not UTF-8"});
        if (parsed) {
            config = std::move(*parsed);
        } else {
            // Keep the rejected bytes before a later save replaces them; a
            // failure to copy them cannot be helped and is not reported.
            (void)file.ops->write_synced(file.broken_path(), *text);
        }
    }
    const Profile profile = file.profile();
    for (auto& entry : config.history) entry.path = expand_profile_path(entry.path, profile);
    return config;
}

// Turns a read error into defaults, so a caller that means to save afterwards cannot tell them
// from real settings; load_to_change reports that case.
AppConfig AppConfig::load(const SettingsFile& file) { return load_to_change(file).value_or(AppConfig{}); }

std::expected<void, platform::FileError> AppConfig::save(const SettingsFile& file) const {
    // Paths are shortened on a clone, so the config in memory keeps its full paths.
    AppConfig copy = clone();
    const Profile profile = file.profile();
    for (auto& entry : copy.history) entry.path = shorten_profile_path(entry.path, profile);
    // What is written must read back: a record whose indented text would
    // pass the reader's bound goes without the layout's white space, and
    // one too large even so is refused, the file left as it was.
    std::string text = serialize_app_config(copy);
    if (text.size() > FileOps::kLargestFile) text = serialize_app_config(copy, SettingsLayout::Compact);
    if (text.size() > FileOps::kLargestFile) return std::unexpected(too_large_error(file.path()));
    // A name of its own: another instance's save into the same folder
    // neither writes over it nor renames it.
    const std::string tmp = file.new_temp_path();
    if (auto written = file.ops->write_synced(tmp, text); !written) {
        (void)file.ops->remove(tmp);  // the old file stays; no half-written temp is left
        return written;
    }
    // Comes only after the temporary is completely written, so a failed write never touches the
    // settings file.
    if (auto moved = file.ops->replace(tmp, file.path()); !moved) {
        (void)file.ops->remove(tmp);
        return moved;
    }
    return {};
}
