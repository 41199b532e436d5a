#include "core/config/app_config.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_set>

#include "core/config/json_tree.h"
#include "platform/unicode.h"

namespace {

constexpr std::string_view kProfileToken = "%USERPROFILE%";

struct Reject : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void reject(const std::string& what) { throw Reject(what); }

std::string read_string(const JsonNode& n) {
    if (n.kind != JsonNode::Kind::String) reject("a string");
    return n.text;
}

bool read_bool(const JsonNode& n) {
    if (n.kind != JsonNode::Kind::Bool) reject("a boolean");
    return n.boolean;
}

std::uint64_t read_u64(const JsonNode& n) {
    if (n.kind == JsonNode::Kind::UInt) return n.uint;
    if (n.kind == JsonNode::Kind::Int && n.sint == 0) return 0;  // "-0"
    reject("u64");
}

std::uint8_t read_u8(const JsonNode& n) {
    const auto v = read_u64(n);
    if (v > 255) reject("u8");
    return static_cast<std::uint8_t>(v);
}

// Decimal exponent of the leading significant digit of a JSON number: positive
// for values of 10 or more, negative for values below 1.
long decimal_magnitude(std::string_view num) {
    long exponent = 0;
    const auto e = num.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::string_view tail = num.substr(e + 1);
        if (!tail.empty() && tail.front() == '+') tail.remove_prefix(1);
        std::from_chars(tail.data(), tail.data() + tail.size(), exponent);
        num = num.substr(0, e);
    }
    const auto dot = num.find('.');
    const std::string_view whole = num.substr(0, dot);
    const auto first = whole.find_first_of("123456789");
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

template <class T>
std::optional<T> read_optional(const JsonNode& n, T (*read)(const JsonNode&)) {
    if (n.kind == JsonNode::Kind::Null) return std::nullopt;
    return read(n);
}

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

constexpr std::array<std::string_view, 2> kViewModes{"continuous", "single"};
constexpr std::array<std::string_view, 2> kPageLayouts{"single", "spread"};
constexpr std::array<std::string_view, 2> kBindings{"left", "right"};
constexpr std::array<std::string_view, 3> kZoomModes{"fit_width", "fit_page", "actual_size"};

template <class R>
struct Field {
    std::string_view key;
    std::function<void(R&, const JsonNode&)> read;
};

// A record is an object of its fields, or an array of their values in order.
template <class R>
R read_record(const JsonNode& n, const std::vector<Field<R>>& fields, const char* name) {
    R r{};
    if (n.kind == JsonNode::Kind::Array) {
        if (n.items.size() > fields.size()) reject(name);
        for (std::size_t i = 0; i < n.items.size(); ++i) fields[i].read(r, n.items[i]);
        return r;
    }
    if (n.kind != JsonNode::Kind::Object) reject(name);
    std::unordered_set<std::string_view> seen;
    for (const auto& [key, value] : n.members) {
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

Bookmark read_bookmark(const JsonNode& n) {
    if (n.kind != JsonNode::Kind::Array || n.items.size() != 2) reject("a tuple of size 2");
    return {read_u64(n.items[0]), read_string(n.items[1])};
}

WindowState read_window(const JsonNode& n) {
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

AppConfig read_app_config(const JsonNode& n) {
    using C = AppConfig;
    static const std::vector<Field<C>> fields{
        {"locale", [](C& c, const JsonNode& v) { c.locale = read_string(v); }},
        {"theme", [](C& c, const JsonNode& v) { c.theme = read_string(v); }},
        {"view_mode", [](C& c, const JsonNode& v) { c.view_mode = read_enum<ViewMode>(v, kViewModes); }},
        {"page_layout", [](C& c, const JsonNode& v) { c.page_layout = read_enum<PageLayout>(v, kPageLayouts); }},
        {"spread_cover", [](C& c, const JsonNode& v) { c.spread_cover = read_bool(v); }},
        {"binding", [](C& c, const JsonNode& v) { c.binding = read_enum<BindingSide>(v, kBindings); }},
        {"zoom_mode", [](C& c, const JsonNode& v) { c.zoom_mode = read_enum<ZoomMode>(v, kZoomModes); }},
        {"history_limit", [](C& c, const JsonNode& v) { c.history_limit = read_u64(v); }},
        {"search_history_limit", [](C& c, const JsonNode& v) { c.search_history_limit = read_u64(v); }},
        {"restore_page", [](C& c, const JsonNode& v) { c.restore_page = read_bool(v); }},
        {"scroll_speed", [](C& c, const JsonNode& v) { c.scroll_speed = read_u8(v); }},
        {"scroll_easing", [](C& c, const JsonNode& v) { c.scroll_easing = read_u8(v); }},
        {"invert_strength", [](C& c, const JsonNode& v) { c.invert_strength = read_u8(v); }},
        {"print_printer", [](C& c, const JsonNode& v) { c.print_printer = read_string(v); }},
        {"print_settings",
         [](C& c, const JsonNode& v) {
             if (v.kind != JsonNode::Kind::Object) reject("a map");
             c.print_settings.clear();
             // A printer named twice: the later value wins.
             for (const auto& [key, value] : v.members) c.print_settings[key] = read_string(value);
         }},
        {"backup_on_overwrite", [](C& c, const JsonNode& v) { c.backup_on_overwrite = read_bool(v); }},
        {"battery_saver", [](C& c, const JsonNode& v) { c.battery_saver = read_bool(v); }},
        {"history",
         [](C& c, const JsonNode& v) {
             if (v.kind != JsonNode::Kind::Array) reject("a sequence");
             c.history.clear();
             for (const auto& item : v.items) c.history.push_back(read_entry(item));
         }},
        {"window", [](C& c, const JsonNode& v) { c.window = read_optional(v, read_window); }},
    };
    return read_record(n, fields, "struct AppConfig");
}

// ---- writing ----

class Writer {
public:
    std::string out;

    void string(std::string_view s) {
        static constexpr char hex[] = "0123456789abcdef";
        out += '"';
        for (const char ch : s) {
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
    void f32(float v, float fallback) { out += format_f32(std::isfinite(v) ? v : fallback); }

    void open(char bracket) {
        out += bracket;
        ++depth_;
        first_ = true;
    }
    void close(char bracket) {
        --depth_;
        if (!first_) newline();
        out += bracket;
        first_ = false;
    }
    void key(std::string_view k) {
        element();
        string(k);
        out += ": ";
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
        out += '\n';
        out.append(static_cast<std::size_t>(depth_) * 2, ' ');
    }
    int depth_ = 0;
    bool first_ = true;
};

// Shortest digits that read back to the same float; plain decimals for
// ordinary sizes, exponent form only for very large or very small values.
std::string Writer::format_f32(float v) {
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    char buf[64];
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
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 13) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -6 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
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

template <std::size_t N>
std::string_view enum_name(int v, const std::array<std::string_view, N>& names) {
    return names[static_cast<std::size_t>(v)];
}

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

std::string serialize_app_config(const AppConfig& c) {
    Writer w;
    w.open('{');
    w.key("locale");
    w.string(c.locale);
    w.key("theme");
    w.string(c.theme);
    w.key("view_mode");
    w.string(enum_name(static_cast<int>(c.view_mode), kViewModes));
    w.key("page_layout");
    w.string(enum_name(static_cast<int>(c.page_layout), kPageLayouts));
    w.key("spread_cover");
    w.boolean(c.spread_cover);
    w.key("binding");
    w.string(enum_name(static_cast<int>(c.binding), kBindings));
    w.key("zoom_mode");
    w.string(enum_name(static_cast<int>(c.zoom_mode), kZoomModes));
    w.key("history_limit");
    w.u64(c.history_limit);
    w.key("search_history_limit");
    w.u64(c.search_history_limit);
    w.key("restore_page");
    w.boolean(c.restore_page);
    w.key("scroll_speed");
    w.u64(c.scroll_speed);
    w.key("scroll_easing");
    w.u64(c.scroll_easing);
    w.key("invert_strength");
    w.u64(c.invert_strength);
    w.key("print_printer");
    w.string(c.print_printer);
    w.key("print_settings");
    w.open('{');
    for (const auto& [printer, settings] : c.print_settings) {
        w.key(printer);
        w.string(settings);
    }
    w.close('}');
    w.key("backup_on_overwrite");
    w.boolean(c.backup_on_overwrite);
    w.key("battery_saver");
    w.boolean(c.battery_saver);
    w.key("history");
    w.open('[');
    for (const auto& e : c.history) {
        w.element();
        write_entry(w, e);
    }
    w.close(']');
    w.key("window");
    if (c.window) write_window(w, *c.window); else w.null();
    w.close('}');
    return std::move(w.out);
}

std::string shorten_profile_path(const std::string& path, const Profile& profile) {
    if (!profile.dir || profile.dir->empty()) return path;
    const std::string& dir = *profile.dir;
    if (!starts_with_profile(path, dir, profile.ignores_case)) return path;
    const std::string_view rest = std::string_view(path).substr(dir.size());
    if (!rest.empty() && rest.front() != '\\' && rest.front() != '/') return path;
    return std::string(kProfileToken) + std::string(rest);
}

std::string expand_profile_path(const std::string& path, const Profile& profile) {
    if (!profile.dir || !path.starts_with(kProfileToken)) return path;
    return *profile.dir + path.substr(kProfileToken.size());
}

AppConfig AppConfig::load(const SettingsFile& file) {
    AppConfig config;
    auto text = file.ops->read(file.path());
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

std::expected<void, platform::FileError> AppConfig::save(const SettingsFile& file) const {
    AppConfig copy = clone();
    const Profile profile = file.profile();
    for (auto& entry : copy.history) entry.path = shorten_profile_path(entry.path, profile);
    const std::string text = serialize_app_config(copy);
    const std::string tmp = file.temp_path();
    if (auto written = file.ops->write_synced(tmp, text); !written) {
        (void)file.ops->remove(tmp);  // the old file stays; no half-written temp is left
        return written;
    }
    if (auto moved = file.ops->replace(tmp, file.path()); !moved) {
        (void)file.ops->remove(tmp);
        return moved;
    }
    return {};
}
