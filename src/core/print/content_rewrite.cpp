#include "core/print/content_rewrite.h"

// Only the library's current pointer interface.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace print {

namespace {

using T = QPDFTokenizer;

// Thrown inside the rewriter only, caught in rewrite_content.
struct Refusal {
    std::string why;
};

[[noreturn]] void refuse(std::string why) { throw Refusal{std::move(why)}; }

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool is_delimiter(char c) { return c != '\0' && std::strchr("()<>[]{}/%", c) != nullptr; }
bool is_regular(char c) { return !is_space(c) && !is_delimiter(c); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A word of the file, short and printable, for a refusal's phrase.
std::string shown_word(const std::string& word) {
    std::string out;
    for (char c : word.substr(0, 24)) out += (c > 0x20 && c < 0x7F) ? c : '?';
    return out;
}

struct Number {
    double value = 0;
    bool integer = false;
    std::string text;  // the one plain form
};

Number read_integer(const std::string& raw) {
    std::size_t i = 0;
    const bool negative = !raw.empty() && raw[0] == '-';
    if (!raw.empty() && (raw[0] == '+' || raw[0] == '-')) ++i;
    if (i == raw.size()) refuse("bad number");
    for (std::size_t k = i; k < raw.size(); ++k)
        if (!is_digit(raw[k])) refuse("bad number");
    while (i + 1 < raw.size() && raw[i] == '0') ++i;
    const std::string digits = raw.substr(i);
    // The engine reads integers beyond 32 bits as 0; the others do not.
    if (digits.size() > 10) refuse("integer out of range");
    long long v = std::stoll(digits);
    if (negative) v = -v;
    if (v < -2147483648LL || v > 2147483647LL) refuse("integer out of range");
    return {static_cast<double>(v), true, std::to_string(v)};
}

Number read_real(const std::string& raw) {
    if (raw.size() > 32) refuse("real too long");
    std::size_t i = 0;
    const bool negative = !raw.empty() && raw[0] == '-';
    if (!raw.empty() && (raw[0] == '+' || raw[0] == '-')) ++i;
    const std::size_t dot = raw.find('.', i);
    if (dot == std::string::npos) refuse("bad number");
    std::string whole = raw.substr(i, dot - i);
    std::string fraction = raw.substr(dot + 1);
    if (whole.empty() && fraction.empty()) refuse("bad number");
    for (char c : whole + fraction)
        if (!is_digit(c)) refuse("bad number");
    whole.erase(0, whole.find_first_not_of('0'));
    fraction.erase(fraction.find_last_not_of('0') + 1);
    std::string text = whole.empty() ? "0" : whole;
    if (!fraction.empty()) text += "." + fraction;
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (!(value < 2147483648.0)) refuse("real out of range");
    if (negative && text != "0") {
        text.insert(0, "-");
        value = -value;
    }
    return {value, false, std::move(text)};
}

// Literal strings: only the escapes that every reader decodes alike.
std::string read_literal(const std::string& raw) {
    if (raw.size() < 2 || raw.front() != '(' || raw.back() != ')') refuse("bad string");
    std::string out;
    const std::size_t end = raw.size() - 1;
    for (std::size_t i = 1; i < end; ++i) {
        const char c = raw[i];
        if (c == '\r') refuse("bare CR in a string");  // read as CR by some, as LF by others
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= end) refuse("string escape");
        const char e = raw[i];
        switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case '(':
            case ')':
            case '\\': out += e; break;
            case '\n': break;
            case '\r':
                if (i + 1 < end && raw[i + 1] == '\n') ++i;
                break;
            default: {
                if (e < '0' || e > '7') refuse("string escape");
                int value = 0;
                int n = 0;
                while (n < 3 && i < end && raw[i] >= '0' && raw[i] <= '7') {
                    value = value * 8 + (raw[i] - '0');
                    ++i;
                    ++n;
                }
                --i;
                if (value > 0377) refuse("string escape");
                out += static_cast<char>(value);
            }
        }
    }
    return out;
}

void check_name(const std::string& raw) {
    for (char c : raw)
        if (c == '#' || c < 0x21 || c > 0x7E) refuse("name with # or a byte outside ASCII");
}

std::string hex_of(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2 + 2);
    out += '<';
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    out += '>';
    return out;
}

struct Operand {
    enum Kind : std::uint8_t { Num, Name, Str, Array, Dict } kind = Num;
    Number number;
    std::string name;
    std::string bytes;
    // An array is kept only in its written form, "[1 <4142> -2]", so that
    // a long one costs no more than its output.
    std::string text;
};

// The items of an array in its written form: numbers as plain decimals,
// strings as lower-case hex.
template <class F>
void for_each_item(std::string_view text, F&& each) {
    text = text.substr(1, text.size() - 2);
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view item = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
        if (item.front() == '<') {
            std::string bytes;
            for (std::size_t i = 1; i + 2 < item.size(); i += 2) {
                const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
                bytes += static_cast<char>(digit(item[i]) * 16 + digit(item[i + 1]));
            }
            each(true, 0.0, bytes);
        } else {
            double value = 0;
            std::from_chars(item.data(), item.data() + item.size(), value);
            each(false, value, std::string{});
        }
    }
}

enum class Op : std::uint8_t {
    q, Q, cm, w, J, j, M, d, ri, i, gs,
    m, l, c, v, y, h, re, paint, W,
    BT, ET, Tc, Tw, Tz, TL, Ts, Tf, Tr, Td, TD, Tm, Tstar, Tj, quote, dquote, TJ,
    g, G, rg, RG, k, K, cs, CS, sc, SC,
    Do, BMC, BDC, MP, DP, EMC,
};

const std::unordered_map<std::string, Op>& operators() {
    static const std::unordered_map<std::string, Op> table = {
        {"q", Op::q}, {"Q", Op::Q}, {"cm", Op::cm}, {"w", Op::w}, {"J", Op::J}, {"j", Op::j},
        {"M", Op::M}, {"d", Op::d}, {"ri", Op::ri}, {"i", Op::i}, {"gs", Op::gs},
        {"m", Op::m}, {"l", Op::l}, {"c", Op::c}, {"v", Op::v}, {"y", Op::y}, {"h", Op::h},
        {"re", Op::re}, {"S", Op::paint}, {"s", Op::paint}, {"f", Op::paint}, {"F", Op::paint},
        {"f*", Op::paint}, {"B", Op::paint}, {"B*", Op::paint}, {"b", Op::paint}, {"b*", Op::paint},
        {"n", Op::paint}, {"W", Op::W}, {"W*", Op::W},
        {"BT", Op::BT}, {"ET", Op::ET}, {"Tc", Op::Tc}, {"Tw", Op::Tw}, {"Tz", Op::Tz}, {"TL", Op::TL},
        {"Ts", Op::Ts}, {"Tf", Op::Tf}, {"Tr", Op::Tr}, {"Td", Op::Td}, {"TD", Op::TD}, {"Tm", Op::Tm},
        {"T*", Op::Tstar}, {"Tj", Op::Tj}, {"'", Op::quote}, {"\"", Op::dquote}, {"TJ", Op::TJ},
        {"g", Op::g}, {"G", Op::G}, {"rg", Op::rg}, {"RG", Op::RG}, {"k", Op::k}, {"K", Op::K},
        {"cs", Op::cs}, {"CS", Op::CS}, {"sc", Op::sc}, {"scn", Op::sc}, {"SC", Op::SC}, {"SCN", Op::SC},
        {"Do", Op::Do}, {"BMC", Op::BMC}, {"BDC", Op::BDC}, {"MP", Op::MP}, {"DP", Op::DP}, {"EMC", Op::EMC},
    };
    return table;
}

bool is_path_op(Op op) { return op >= Op::m && op <= Op::W; }

// Operators that need a text object, and those that may not be in one.
bool in_text_only(Op op) {
    return op == Op::ET || (op >= Op::Td && op <= Op::TJ);
}
bool outside_text_only(Op op) {
    return op == Op::q || op == Op::Q || op == Op::cm || op == Op::BT || op == Op::Do || is_path_op(op);
}

SpaceShape device_space(int components) {
    return {std::vector<std::pair<double, double>>(static_cast<std::size_t>(components), {0.0, 1.0}), false};
}

// What q saves and Q restores, of what the check follows.
struct State {
    SpaceShape fill = device_space(1);
    SpaceShape stroke = device_space(1);
    std::string font;  // the job's name; empty while none is set
    CodeWidth width = CodeWidth::OneByte;
};

class Rewriter {
public:
    Rewriter(ContentResources& resources, const std::atomic<bool>& stop, const RewriteLimits& limits)
        : resources_(resources), stop_(stop), limits_(limits) {}

    // One part; `next` is the first byte that the join puts after it, if any.
    void part(std::string_view data, std::optional<char> next) {
        if (data.empty()) return;
        // The library reads the caller's bytes in place.
        Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(data.data())), data.size());
        auto input = std::make_shared<BufferInputSource>("content", &buffer, false);
        T tokenizer;
        tokenizer.allowEOF();
        tokenizer.includeIgnorable();
        T::token_type_e last = T::tt_space;
        for (;;) {
            tick();
            const T::Token t = tokenizer.readToken(input, "content", true);
            if (t.getType() == T::tt_eof) break;
            last = t.getType();
            token(t, data, *input);
        }
        if (!next) return;
        if (last == T::tt_comment) refuse("comment at the end of a part");
        if (!nest_.empty()) refuse("array or dictionary open at the end of a part");
        const bool runs_on = last == T::tt_integer || last == T::tt_real || last == T::tt_name ||
                             last == T::tt_word || last == T::tt_bool || last == T::tt_null;
        if (runs_on && is_regular(*next)) refuse("token split between parts");
    }

    std::string finish() {
        if (!nest_.empty()) refuse("array or dictionary open at the end");
        if (!operands_.empty()) refuse("operands left over");
        if (in_text_) refuse("text object open at the end");
        if (path_ == Path::Clip) refuse("clip pending at the end");
        return std::move(out_);
    }

    void tick() {
        if ((++ticks_ & 1023) == 0 && stop_.load()) refuse("stopped");
    }

private:
    enum class Path : std::uint8_t { None, Open, Clip };

    void token(const T::Token& token, std::string_view data, InputSource& input) {
        switch (token.getType()) {
            case T::tt_space:
            case T::tt_comment: return;
            case T::tt_bad: refuse("unreadable token");
            case T::tt_brace_open:
            case T::tt_brace_close: refuse("brace");
            case T::tt_inline_image: refuse("unreadable token");
            case T::tt_eof: return;
            case T::tt_array_open:
                if (!nest_.empty() && nest_.back() == 'a' && !in_dict()) refuse("nested array");
                if (!in_dict()) {
                    new_operand();
                    operands_.push_back({.kind = Operand::Array, .text = "["});
                }
                open('a');
                return;
            case T::tt_array_close:
                if (nest_.empty() || nest_.back() != 'a') refuse("unbalanced ]");
                nest_.pop_back();
                if (nest_.empty()) operands_.back().text += ']';
                value_done();
                return;
            case T::tt_dict_open:
                if (!nest_.empty() && !in_dict()) refuse("dictionary in an array");
                if (nest_.empty()) {
                    new_operand();
                    operands_.push_back({.kind = Operand::Dict});
                }
                open('k');
                return;
            case T::tt_dict_close:
                if (nest_.empty() || nest_.back() == 'a') refuse("unbalanced >>");
                if (nest_.back() == 'v') refuse("dictionary key without a value");
                nest_.pop_back();
                value_done();
                return;
            case T::tt_integer:
            case T::tt_real: {
                Number n = token.getType() == T::tt_integer ? read_integer(token.getRawValue())
                                                             : read_real(token.getRawValue());
                if (in_dict()) return value_done();
                if (!nest_.empty()) return item(n.text);
                new_operand();
                operands_.push_back({.kind = Operand::Num, .number = std::move(n)});
                return;
            }
            case T::tt_name:
                check_name(token.getRawValue());
                if (in_dict()) {
                    if (nest_.back() == 'k') nest_.back() = 'v';
                    else value_done();
                    return;
                }
                if (!nest_.empty()) refuse("name in an array");
                new_operand();
                operands_.push_back({.kind = Operand::Name, .name = token.getRawValue()});
                return;
            case T::tt_string: {
                const std::string& raw = token.getRawValue();
                std::string bytes = raw.starts_with('(') ? read_literal(raw) : token.getValue();
                if (in_dict()) return value_done();
                if (!nest_.empty()) return item(hex_of(bytes));
                new_operand();
                operands_.push_back({.kind = Operand::Str, .bytes = std::move(bytes)});
                return;
            }
            case T::tt_bool:
            case T::tt_null:
                if (in_dict()) return value_done();
                refuse(token.getType() == T::tt_bool ? "boolean operand" : "null operand");
            case T::tt_word:
                if (!nest_.empty()) refuse("operator inside an array or dictionary");
                if (token.getValue() == "BI") return inline_image(data, input);
                return op(token.getValue());
        }
    }

    // Inside a dictionary (a property list, whose content is not used).
    bool in_dict() const {
        for (char c : nest_)
            if (c != 'a') return true;
        return false;
    }

    void open(char kind) {
        if (nest_.size() >= 32) refuse("arrays or dictionaries too deep");
        if (!nest_.empty() && nest_.back() == 'k') refuse("dictionary key not a name");
        nest_.push_back(kind);
    }

    // A value ended inside a dictionary (or a container closed).
    void value_done() {
        if (nest_.empty()) return;
        if (nest_.back() == 'k') refuse("dictionary key not a name");
        if (nest_.back() == 'v') nest_.back() = 'k';
    }

    void item(const std::string& written) {
        std::string& text = operands_.back().text;
        if (text.size() > 1) text += ' ';
        text += written;
        // Counted against the output limit as it comes, so a long array
        // without an operator does not grow past it.
        if (out_.size() + text.size() > limits_.max_output) refuse("output too large");
    }

    void new_operand() {
        // No operator in the vocabulary takes more: the list stays small.
        if (operands_.size() >= 6) refuse("too many operands");
    }

    // --- operators ---

    static bool fits(const std::vector<Operand>& ops, std::string_view kinds) {
        if (ops.size() != kinds.size()) return false;
        static constexpr char kLetters[] = {'n', 'N', 's', 'a', 'd'};
        for (std::size_t i = 0; i < kinds.size(); ++i)
            if (kLetters[ops[i].kind] != kinds[i]) return false;
        return true;
    }

    void need(const std::vector<Operand>& ops, std::string_view kinds, const std::string& word) {
        if (!fits(ops, kinds)) refuse("operands of " + word);
    }

    static double num(const std::vector<Operand>& ops, std::size_t i) { return ops[i].number.value; }

    void write(const std::vector<Operand>& ops, const std::string& word) {
        for (const Operand& o : ops) {
            switch (o.kind) {
                case Operand::Num: out_ += o.number.text; break;
                case Operand::Name: out_ += o.name; break;
                case Operand::Str: out_ += hex_of(o.bytes); break;
                case Operand::Array: out_ += o.text; break;
                case Operand::Dict: break;  // only marked content takes one, and it is not written
            }
            out_ += ' ';
        }
        out_ += word;
        out_ += '\n';
        if (out_.size() > limits_.max_output) refuse("output too large");
    }

    void show(const std::string& bytes) {
        if (state_.font.empty()) refuse("text without a font");
        if (state_.width == CodeWidth::TwoBytes && bytes.size() % 2 != 0) refuse("odd bytes for a two-byte font");
        if (!resources_.shown(state_.font, bytes)) refuse("glyphs shown");
    }

    void colour(const SpaceShape& space, const std::vector<Operand>& ops, const std::string& word) {
        if (ops.size() != space.ranges.size()) refuse("operands of " + word);
        for (std::size_t i = 0; i < ops.size(); ++i) {
            if (ops[i].kind != Operand::Num) refuse("operands of " + word);
            const double v = ops[i].number.value;
            if (space.integers && !ops[i].number.integer) refuse("colour index not an integer");
            if (v < space.ranges[i].first || v > space.ranges[i].second) refuse("colour value out of range");
        }
    }

    void set_space(SpaceShape& space, std::vector<Operand>& ops) {
        std::string& name = ops[0].name;
        if (name == "/DeviceGray") space = device_space(1);
        else if (name == "/DeviceRGB") space = device_space(3);
        else if (name == "/DeviceCMYK") space = device_space(4);
        else {
            SpaceShape shape;
            std::optional<std::string> job = resources_.color_space(name, shape);
            if (!job || shape.ranges.empty()) refuse("colour space " + shown_word(name));
            space = std::move(shape);
            name = std::move(*job);
        }
    }

    void op(const std::string& word) {
        const auto found = operators().find(word);
        if (found == operators().end()) refuse("operator " + shown_word(word));
        const Op op = found->second;
        std::vector<Operand> ops = std::move(operands_);
        operands_.clear();

        // Nothing but path operators between a path's start and its painting,
        // and only painting right after a clip.
        if (path_ == Path::Clip && op != Op::paint) refuse("clip not followed by painting");
        if (path_ == Path::Open && !is_path_op(op)) refuse("operator " + word + " inside a path");
        if (in_text_ && is_path_op(op)) refuse("path inside text");
        if (in_text_ && outside_text_only(op)) refuse(word + " inside text");
        if (!in_text_ && in_text_only(op)) refuse(word + " outside text");

        bool written = true;
        switch (op) {
            case Op::q:
                need(ops, "", word);
                if (saved_.size() >= static_cast<std::size_t>(limits_.max_saved_states))
                    refuse("too many saved states");
                saved_.push_back(state_);
                break;
            case Op::Q:
                need(ops, "", word);
                if (saved_.empty()) refuse("Q below the start");
                state_ = std::move(saved_.back());
                saved_.pop_back();
                break;
            case Op::cm: {
                need(ops, "nnnnnn", word);
                const double det = num(ops, 0) * num(ops, 3) - num(ops, 1) * num(ops, 2);
                // The engine computes in single precision.
                const float det_f = static_cast<float>(num(ops, 0)) * static_cast<float>(num(ops, 3)) -
                                    static_cast<float>(num(ops, 1)) * static_cast<float>(num(ops, 2));
                if (det == 0 || det_f == 0) refuse("singular matrix");
                break;
            }
            case Op::w:
                need(ops, "n", word);
                if (num(ops, 0) < 0) refuse("line width");
                break;
            case Op::J:
            case Op::j:
                need(ops, "n", word);
                if (!ops[0].number.integer || num(ops, 0) < 0 || num(ops, 0) > 2)
                    refuse(op == Op::J ? "line cap" : "line join");
                break;
            case Op::M:
                need(ops, "n", word);
                if (num(ops, 0) < 1) refuse("miter limit");
                break;
            case Op::d: {
                need(ops, "an", word);
                bool all_zero = true;
                for_each_item(ops[0].text, [&](bool string, double value, const std::string&) {
                    if (string || value < 0) refuse("dash");
                    if (value != 0) all_zero = false;
                });
                // All zero draws nothing to some readers and a solid line to others.
                if ((all_zero && ops[0].text != "[]") || num(ops, 1) < 0) refuse("dash");
                break;
            }
            case Op::ri: need(ops, "N", word); break;
            case Op::i:
                need(ops, "n", word);
                if (num(ops, 0) < 0 || num(ops, 0) > 100) refuse("flatness");
                break;
            case Op::gs: {
                need(ops, "N", word);
                std::optional<std::string> job = resources_.graphics_state(ops[0].name);
                if (!job) refuse("graphics state " + shown_word(ops[0].name));
                ops[0].name = std::move(*job);
                break;
            }
            case Op::m:
            case Op::re:
                need(ops, op == Op::m ? "nn" : "nnnn", word);
                path_ = Path::Open;
                break;
            case Op::l:
            case Op::c:
            case Op::v:
            case Op::y:
            case Op::h:
                need(ops, op == Op::l ? "nn" : op == Op::c ? "nnnnnn" : op == Op::h ? "" : "nnnn", word);
                if (path_ == Path::None) refuse(word + " without a path");
                break;
            case Op::paint:
                need(ops, "", word);
                if (path_ == Path::None) refuse(word + " without a path");
                path_ = Path::None;
                break;
            case Op::W:
                need(ops, "", word);
                if (path_ == Path::None) refuse("clip without a path");
                path_ = Path::Clip;
                break;
            case Op::BT:
                need(ops, "", word);
                in_text_ = true;
                break;
            case Op::ET:
                need(ops, "", word);
                in_text_ = false;
                break;
            case Op::Tc:
            case Op::Tw:
            case Op::Tz:
            case Op::TL:
            case Op::Ts: need(ops, "n", word); break;
            case Op::Tf: {
                need(ops, "Nn", word);
                if (!(num(ops, 1) > 0)) refuse("font size");
                CodeWidth width = CodeWidth::OneByte;
                std::optional<std::string> job = resources_.font(ops[0].name, width);
                if (!job) refuse("font " + shown_word(ops[0].name));
                state_.font = *job;
                state_.width = width;
                ops[0].name = std::move(*job);
                break;
            }
            case Op::Tr:
                need(ops, "n", word);
                // Clipping modes (4..7) are drawn apart.
                if (!ops[0].number.integer || num(ops, 0) < 0 || num(ops, 0) > 3) refuse("text render mode");
                break;
            case Op::Td:
            case Op::TD: need(ops, "nn", word); break;
            case Op::Tm: need(ops, "nnnnnn", word); break;
            case Op::Tstar: need(ops, "", word); break;
            case Op::Tj:
            case Op::quote:
                need(ops, "s", word);
                show(ops[0].bytes);
                break;
            case Op::dquote:
                need(ops, "nns", word);
                show(ops[2].bytes);
                break;
            case Op::TJ:
                need(ops, "a", word);
                for_each_item(ops[0].text, [&](bool string, double, const std::string& bytes) {
                    if (string) show(bytes);
                });
                break;
            case Op::g:
            case Op::G:
            case Op::rg:
            case Op::RG:
            case Op::k:
            case Op::K: {
                const int n = (op == Op::g || op == Op::G) ? 1 : (op == Op::rg || op == Op::RG) ? 3 : 4;
                SpaceShape& space = (op == Op::g || op == Op::rg || op == Op::k) ? state_.fill : state_.stroke;
                space = device_space(n);
                colour(space, ops, word);
                break;
            }
            case Op::cs:
            case Op::CS:
                need(ops, "N", word);
                set_space(op == Op::cs ? state_.fill : state_.stroke, ops);
                break;
            case Op::sc:
            case Op::SC: colour(op == Op::sc ? state_.fill : state_.stroke, ops, word); break;
            case Op::Do: {
                need(ops, "N", word);
                std::optional<std::string> job = resources_.xobject(ops[0].name);
                if (!job) refuse("xobject " + shown_word(ops[0].name));
                ops[0].name = std::move(*job);
                break;
            }
            case Op::BMC:
            case Op::MP:
            case Op::BDC:
            case Op::DP: {
                const bool props = op == Op::BDC || op == Op::DP;
                if (props && fits(ops, "NN")) refuse("property list name");
                need(ops, props ? "Nd" : "N", word);
                if (ops[0].name == "/OC") refuse("optional content");
                if (op == Op::BMC || op == Op::BDC) ++marked_;
                written = false;
                break;
            }
            case Op::EMC:
                need(ops, "", word);
                if (marked_ == 0) refuse("EMC below zero");
                --marked_;
                written = false;
                break;
        }
        if (written) write(ops, word);
    }

    // --- inline images ---

    struct Image {
        std::optional<int> width, height, bpc;
        std::optional<std::string> space;
        std::optional<bool> mask;
        std::optional<std::pair<int, int>> decode;
    };

    // From BI to EI, all in this part: the keys, exactly the data they ask
    // for, then EI.
    void inline_image(std::string_view data, InputSource& input) {
        if (!operands_.empty()) refuse("operands of BI");
        if (path_ != Path::None) refuse("operator BI inside a path");
        if (in_text_) refuse("BI inside text");
        T tokenizer;
        tokenizer.allowEOF();
        std::shared_ptr<InputSource> source(&input, [](InputSource*) {});
        Image image;
        std::vector<std::string> seen;
        for (;;) {
            tick();
            T::Token key = tokenizer.readToken(source, "inline image", true);
            if (key.getType() == T::tt_eof) refuse("inline image not in one part");
            if (key.isWord("ID")) break;
            if (key.getType() != T::tt_name) refuse("inline image key");
            check_name(key.getRawValue());
            static const std::unordered_map<std::string, std::string> kLong = {
                {"/Width", "/W"}, {"/Height", "/H"}, {"/BitsPerComponent", "/BPC"}, {"/ColorSpace", "/CS"},
                {"/ImageMask", "/IM"}, {"/Decode", "/D"}, {"/Interpolate", "/I"}, {"/Filter", "/F"},
                {"/DecodeParms", "/DP"}};
            std::string k = key.getValue();
            if (auto it = kLong.find(k); it != kLong.end()) k = it->second;
            if (k == "/F" || k == "/DP") refuse("inline image filter");
            for (const std::string& s : seen)
                if (s == k) refuse("inline image key twice");
            seen.push_back(k);
            T::Token value = tokenizer.readToken(source, "inline image", true);
            const auto integer = [&](int lo, int hi) {
                if (value.getType() != T::tt_integer) refuse("inline image " + k);
                const Number n = read_integer(value.getRawValue());
                if (n.value < lo || n.value > hi) refuse("inline image " + k);
                return static_cast<int>(n.value);
            };
            if (k == "/W") image.width = integer(1, 65535);
            else if (k == "/H") image.height = integer(1, 65535);
            else if (k == "/BPC") {
                image.bpc = integer(1, 8);
                if (*image.bpc != 1 && *image.bpc != 2 && *image.bpc != 4 && *image.bpc != 8)
                    refuse("inline image /BPC");
            } else if (k == "/CS") {
                static const std::unordered_map<std::string, std::string> kSpaces = {
                    {"/G", "/DeviceGray"}, {"/RGB", "/DeviceRGB"}, {"/CMYK", "/DeviceCMYK"},
                    {"/DeviceGray", "/DeviceGray"}, {"/DeviceRGB", "/DeviceRGB"}, {"/DeviceCMYK", "/DeviceCMYK"}};
                const auto it = kSpaces.find(value.getRawValue());
                if (value.getType() != T::tt_name || it == kSpaces.end()) refuse("inline image colour space");
                image.space = it->second;
            } else if (k == "/IM" || k == "/I") {
                if (value.getType() != T::tt_bool) refuse("inline image " + k);
                if (k == "/IM") image.mask = value.getValue() == "true";
            } else if (k == "/D") {
                if (value.getType() != T::tt_array_open) refuse("inline image /D");
                int pair[2];
                for (int& p : pair) {
                    T::Token n = tokenizer.readToken(source, "inline image", true);
                    if (n.getType() != T::tt_integer && n.getType() != T::tt_real) refuse("inline image /D");
                    const Number v = n.getType() == T::tt_integer ? read_integer(n.getRawValue())
                                                                   : read_real(n.getRawValue());
                    if (v.value != 0 && v.value != 1) refuse("inline image /D");
                    p = static_cast<int>(v.value);
                }
                if (pair[0] == pair[1] || tokenizer.readToken(source, "inline image", true).getType() !=
                                              T::tt_array_close)
                    refuse("inline image /D");
                image.decode = std::pair{pair[0], pair[1]};
            } else {
                refuse("inline image key " + shown_word(k));
            }
        }

        const bool mask = image.mask.value_or(false);
        int components = 1;
        if (mask) {
            if (image.space || image.bpc.value_or(1) != 1) refuse("inline image mask");
            image.bpc = 1;
        } else {
            if (!image.space) refuse("inline image without a colour space");
            if (!image.bpc) refuse("inline image without /BPC");
            components = *image.space == "/DeviceGray" ? 1 : *image.space == "/DeviceRGB" ? 3 : 4;
        }
        if (!image.width || !image.height) refuse("inline image without a size");
        if (image.decode && components != 1) refuse("inline image /D");

        // One white-space byte belongs to ID. CR LF is one end of line to
        // some readers and two bytes to others.
        std::size_t at = static_cast<std::size_t>(input.tell());
        if (at >= data.size() || !is_space(data[at])) refuse("inline image: no white space after ID");
        if (data[at] == '\r' && at + 1 < data.size() && data[at + 1] == '\n') refuse("CR LF after ID");
        ++at;
        const std::uint64_t row = (std::uint64_t(*image.width) * std::uint64_t(*image.bpc) * components + 7) / 8;
        const std::uint64_t length = row * std::uint64_t(*image.height);
        if (length > limits_.max_inline_image) refuse("inline image too large");
        if (length > data.size() - at) refuse("inline image data short");
        const std::string_view pixels = data.substr(at, length);
        // Readers that look for the end instead of counting stop at an EI
        // inside the data.
        for (std::size_t i = pixels.find("EI"); i != std::string_view::npos; i = pixels.find("EI", i + 1)) {
            const bool before = i == 0 || is_space(pixels[i - 1]);
            const bool after_ei = i + 2 >= pixels.size() || !is_regular(pixels[i + 2]);
            if (before && after_ei) refuse("EI inside inline image data");
        }
        std::size_t end = at + length;
        const std::size_t after = end;
        while (end < data.size() && is_space(data[end])) ++end;
        if (end == after || data.substr(end, 2) != "EI" ||
            (end + 2 < data.size() && is_regular(data[end + 2])))
            refuse("inline image data not its length");
        input.seek(static_cast<qpdf_offset_t>(end + 2), SEEK_SET);

        out_ += "BI /W " + std::to_string(*image.width) + " /H " + std::to_string(*image.height) + " /BPC " +
                std::to_string(*image.bpc);
        out_ += mask ? " /IM true" : " /CS " + *image.space;
        if (image.decode) out_ += image.decode->first == 0 ? " /D [0 1]" : " /D [1 0]";
        out_ += " ID ";
        out_ += pixels;
        out_ += "\nEI\n";
        if (out_.size() > limits_.max_output) refuse("output too large");
    }

    ContentResources& resources_;
    const std::atomic<bool>& stop_;
    const RewriteLimits& limits_;
    std::string out_;
    std::vector<Operand> operands_;
    // Open arrays and dictionaries: 'a' an array, 'k' a dictionary before
    // a key, 'v' one before a value.
    std::string nest_;
    State state_;
    std::vector<State> saved_;
    Path path_ = Path::None;
    bool in_text_ = false;
    std::uint64_t marked_ = 0;
    std::uint64_t ticks_ = 0;
};

}  // namespace

Rewritten rewrite_content(const std::vector<std::string_view>& parts, ContentResources& resources,
                          const std::atomic<bool>& stop, const RewriteLimits& limits) {
    if (stop.load()) return {.refusal = "stopped"};
    try {
        Rewriter rewriter(resources, stop, limits);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            std::optional<char> next;
            for (std::size_t k = i + 1; k < parts.size() && !next; ++k)
                if (!parts[k].empty()) next = parts[k].front();
            // The last part with bytes ends the content: nothing runs into it.
            rewriter.part(parts[i], next);
        }
        return {.text = rewriter.finish(), .ok = true};
    } catch (const Refusal& r) {
        return {.refusal = r.why};
    } catch (...) {
        // The library reports what it cannot read by throwing.
        return {.refusal = "unreadable content"};
    }
}

}  // namespace print
