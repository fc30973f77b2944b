/*
 * Parses JSON text by moving one position forward through it, with the caller choosing what to
 * read next. peek_value skips white space and tells a value's kind from its first character; the
 * matching read or begin method then consumes it, so callers peek before they read. Containers are
 * walked by a loop of next_key and colon, or of next_element, with a flag the caller holds, while
 * depth_ counts the open ones. Errors leave through fail_at, which turns a position into a line
 * and column and throws JsonError.
 */
#include "lib/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace tolvik::lib {

double JsonNumber::as_double() const {
  switch (kind) {
    case Kind::Unsigned:
      return static_cast<double>(u);
    case Kind::Negative:
      return static_cast<double>(i);
    case Kind::Float:
      break;
  }
  return f;
}

// to_chars writes the shortest digits that read back as the same double, which fit in the buffer.
// 5.0 comes out as `5` and gains `.0`, 1e30 has an `e` and stays as it is, and the isfinite test
// leaves `inf` and `nan` bare.
std::string json_float_text(double v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

void JsonReader::fail_at(const std::string& msg, std::size_t consumed) const {
  if (consumed > t_.size()) consumed = t_.size();
  std::size_t line = 1, line_start = 0;
  for (std::size_t k = 0; k < consumed; ++k) {
    if (t_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  throw JsonError(msg + " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start));
}

void JsonReader::skip_ws() {
  while (pos_ < t_.size()) {
    char c = t_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

JsonReader::Tok JsonReader::peek_value() {
  skip_ws();
  if (at_end()) fail("EOF while parsing a value");
  switch (t_[pos_]) {
    case '{':
      return Tok::Object;
    case '[':
      return Tok::Array;
    case '"':
      return Tok::String;
    case 't':
      return Tok::True;
    case 'f':
      return Tok::False;
    case 'n':
      return Tok::Null;
    default:
      break;
  }
  char c = t_[pos_];
  if (c == '-' || (c >= '0' && c <= '9')) return Tok::Number;
  fail_next("expected value");
}

// Depth is raised before the test, so 128 nested containers pass and the 129th fails. next_key and
// next_element lower it again when they consume the closing bracket.
void JsonReader::enter() {
  if (++depth_ > kMaxDepth) fail_next("recursion limit exceeded");
  ++pos_;
}

// The brace is stepped over without being compared, so the caller must already have had
// Tok::Object from peek_value.
void JsonReader::begin_object() {
  peek_value();
  enter();
}

// `first` must be true on the first call for an object and is cleared here; it decides whether a
// comma is required. The caller consumes the colon and the value before calling again. A repeated
// key is handed out like any other.
bool JsonReader::next_key(bool& first, std::string& key) {
  skip_ws();
  if (at_end()) fail("EOF while parsing an object");
  char c = t_[pos_];
  if (c == '}') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (c != ',') fail_next("expected `,` or `}`");
    ++pos_;
    skip_ws();
    if (at_end()) fail("EOF while parsing a value");
    // `{"a":1,}` stops here; without this test the brace would be reported as a key that is not a
    // string.
    if (t_[pos_] == '}') fail_next("trailing comma");
  }
  if (t_[pos_] != '"') fail_next("key must be a string");
  first = false;
  key = read_string();
  return true;
}

void JsonReader::colon() {
  skip_ws();
  if (at_end()) fail("EOF while parsing an object");
  if (t_[pos_] != ':') fail_next("expected `:`");
  ++pos_;
}

void JsonReader::begin_array() {
  peek_value();
  enter();
}

// On true the position rests on the element, still unchecked: in `[,` the comma is refused by
// whatever reads the element. That element must be consumed before the next call, which looks for
// a comma or the closing bracket.
bool JsonReader::next_element(bool& first) {
  skip_ws();
  if (at_end()) fail("EOF while parsing a list");
  if (t_[pos_] == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (t_[pos_] != ',') fail_next("expected `,` or `]`");
    ++pos_;
    skip_ws();
    if (at_end()) fail("EOF while parsing a value");
    if (t_[pos_] == ']') fail_next("trailing comma");
  }
  first = false;
  return true;
}

unsigned JsonReader::read_hex4() {
  unsigned v = 0;
  for (int k = 0; k < 4; ++k) {
    if (at_end()) fail("EOF while parsing a string");
    char c = t_[pos_++];
    // 16 marks a character that is no hex digit, since real digits give 0 to 15.
    unsigned d = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                 : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                 : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                        : 16u;
    if (d == 16) fail("invalid escape");
    v = v * 16 + d;
  }
  return v;
}

namespace {
// The length follows the size of the code point: 0xE9 takes two bytes, 0xC3 0xA9. Surrogates must
// not be passed in; read_string refuses lone ones and joins pairs first.
void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
}  // namespace

std::string JsonReader::read_string() {
  peek_value();
  ++pos_;  // the opening quote
  std::string out;
  for (;;) {
    // Plain stretches are copied in one append. The unsigned cast keeps bytes from 0x80 up,
    // negative where char is signed, from passing for control characters; they are copied with no
    // UTF-8 check.
    std::size_t run = pos_;
    while (pos_ < t_.size() && t_[pos_] != '"' && t_[pos_] != '\\' && static_cast<unsigned char>(t_[pos_]) >= 0x20)
      ++pos_;
    out.append(t_.data() + run, pos_ - run);
    if (at_end()) fail("EOF while parsing a string");
    char c = t_[pos_++];
    if (c == '"') return out;
    if (c != '\\') fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (at_end()) fail("EOF while parsing a string");
    char e = t_[pos_++];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out += e;
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        unsigned cp = read_hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("invalid unicode code point");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 1 >= t_.size() || t_[pos_] != '\\' || t_[pos_ + 1] != 'u')
            fail("lone leading surrogate in hex escape");
          pos_ += 2;
          unsigned lo = read_hex4();
          if (lo < 0xDC00 || lo > 0xDFFF) fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        fail("invalid escape");
    }
  }
}

JsonNumber JsonReader::read_number() {
  peek_value();
  std::size_t start = pos_;
  auto digit = [&] { return pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9'; };
  bool neg = t_[pos_] == '-';
  if (neg) ++pos_;
  if (!digit()) {
    if (at_end()) fail("EOF while parsing a value");
    fail_next("invalid number");
  }
  // A leading zero ends the integer part, so `01` reads as 0 and the `1` is left for the next call
  // to refuse.
  if (t_[pos_] == '0') {
    ++pos_;
  } else {
    while (digit()) ++pos_;
  }
  bool is_float = false;
  if (pos_ < t_.size() && t_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (!digit()) {
      if (at_end()) fail("EOF while parsing a value");
      fail_next("invalid number");
    }
    while (digit()) ++pos_;
  }
  if (pos_ < t_.size() && (t_[pos_] == 'e' || t_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < t_.size() && (t_[pos_] == '+' || t_[pos_] == '-')) ++pos_;
    if (!digit()) {
      if (at_end()) fail("EOF while parsing a value");
      fail_next("invalid number");
    }
    while (digit()) ++pos_;
  }
  const char* b = t_.data() + start;
  const char* e = t_.data() + pos_;
  JsonNumber n;
  if (!is_float) {
    if (!neg) {
      // Out of range, from_chars leaves n.u untouched and the text is read again as a double:
      // 18446744073709551615 still fits, one more does not.
      auto r = std::from_chars(b, e, n.u);
      if (r.ec == std::errc()) return n;
    } else {
      auto r = std::from_chars(b, e, n.i);
      if (r.ec == std::errc()) {
        // `-0` becomes Unsigned 0, so the reader gives Negative only for values below zero; `-0.0`
        // takes the double path and keeps its sign.
        n.kind = n.i == 0 ? JsonNumber::Kind::Unsigned : JsonNumber::Kind::Negative;
        n.u = 0;
        return n;
      }
    }
  }
  // Fractions, exponents and integers beyond 64 bits are read as doubles.
  n.kind = JsonNumber::Kind::Float;
  // from_chars reports too large and too small with the same error, so strtod tells them apart:
  // 1e400 gives infinity, 1e-400 does not.
  auto r = std::from_chars(b, e, n.f);
  if (r.ec != std::errc()) {
    // Underflow reads as zero; overflow is refused.
    if (!std::isinf(std::strtod(std::string(b, e).c_str(), nullptr))) {
      n.f = neg ? -0.0 : 0.0;
      return n;
    }
    fail("number out of range");
  }
  return n;
}

// The caller has consumed the first letter. What follows the word is not looked at: `truex` reads
// as true and leaves the `x`.
void JsonReader::expect_ident(std::string_view rest) {
  for (char c : rest) {
    if (at_end()) fail("EOF while parsing a value");
    if (t_[pos_] != c) fail_next("expected ident");
    ++pos_;
  }
}

bool JsonReader::read_bool() {
  if (peek_value() == Tok::True) {
    ++pos_;
    expect_ident("rue");
    return true;
  }
  // Any kind other than True lands here and loses its first character unchecked, so the caller
  // must have peeked a boolean.
  ++pos_;
  expect_ident("alse");
  return false;
}

void JsonReader::read_null() {
  peek_value();
  ++pos_;
  expect_ident("ull");
}

// Skipped values go through the same readers, so their syntax is still checked, and the depth
// limit in enter bounds the recursion.
void JsonReader::skip_value() {
  switch (peek_value()) {
    case Tok::Object: {
      begin_object();
      bool first = true;
      std::string key;
      while (next_key(first, key)) {
        colon();
        skip_value();
      }
      return;
    }
    case Tok::Array: {
      begin_array();
      bool first = true;
      while (next_element(first)) skip_value();
      return;
    }
    case Tok::String:
      read_string();
      return;
    case Tok::Number:
      read_number();
      return;
    case Tok::True:
    case Tok::False:
      read_bool();
      return;
    case Tok::Null:
      read_null();
      return;
  }
}

void JsonReader::finish() {
  skip_ws();
  if (!at_end()) fail_next("trailing characters");
}

// A malformed scalar throws its own syntax error instead of being described. A fail after the call
// points at the end of a scalar, or just before a container.
std::string JsonReader::describe_next() {
  switch (peek_value()) {
    case Tok::Object:
      return "map";
    case Tok::Array:
      return "sequence";
    case Tok::String: {
      std::string s = read_string();
      std::string out = "string \"";
      for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      return out + "\"";
    }
    case Tok::Number: {
      JsonNumber n = read_number();
      switch (n.kind) {
        case JsonNumber::Kind::Unsigned:
          return "integer `" + std::to_string(n.u) + "`";
        case JsonNumber::Kind::Negative:
          return "integer `" + std::to_string(n.i) + "`";
        case JsonNumber::Kind::Float:
          break;
      }
      return "floating point `" + json_float_text(n.f) + "`";
    }
    case Tok::True:
    case Tok::False:
      return read_bool() ? "boolean `true`" : "boolean `false`";
    case Tok::Null:
      read_null();
      return "null";
  }
  return {};
}

}  // namespace tolvik::lib
