/*
 * Writes span and event records as MessagePack and reads them back. The encode functions append to
 * the caller's vector through Enc, which picks a compact marker for each integer, string and
 * header. For decoding, Dec cuts the body into Tok values and read_struct matches keys to field
 * numbers, handing each value to a typed reader. A `seen` bit mask, shared between read_struct and
 * its callers, exposes duplicate and missing fields. Containers come without their contents, so
 * whoever receives one must consume or skip its items before the next sibling is read. Malformed
 * input ends in a DecodeError thrown by fail.
 */
#include "trace/msgpack.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace tolvik::trace {

// ---------------------------------------------------------------- encoding

namespace {

// Appends to a vector it does not own; bytes already in `out` stay in front of the new ones.
struct Enc {
  std::vector<std::uint8_t>& out;

  void byte(std::uint8_t b) { out.push_back(b); }
  // Writes the low n bytes of v, most significant first, as MessagePack requires: be(300, 2)
  // appends 0x01 0x2c.
  void be(std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Takes the shortest form that holds the value: 5 is the single byte 0x05, 200 is 0xcc 0xc8, and
  // 300 is 0xcd 0x01 0x2c.
  void uint(std::uint64_t v) {
    if (v < 128) {
      byte(static_cast<std::uint8_t>(v));
    } else if (v <= 0xff) {
      byte(0xcc), be(v, 1);
    } else if (v <= 0xffff) {
      byte(0xcd), be(v, 2);
    } else if (v <= 0xffffffffu) {
      byte(0xce), be(v, 4);
    } else {
      byte(0xcf), be(v, 8);
    }
  }
  void sint(std::int64_t v) {
    // Non-negative values use the unsigned markers, so the sign of a field's type is not visible
    // in the bytes; the I64 case of read_meta accepts both kinds for this reason.
    if (v >= 0) return uint(static_cast<std::uint64_t>(v));
    auto u = static_cast<std::uint64_t>(v);
    if (v >= -32) {
      // The marker is the value itself here: -5 becomes 0xfb, within the range 0xe0 to 0xff.
      byte(static_cast<std::uint8_t>(v));
    } else if (v >= -128) {
      // The low bytes of the two's complement form carry the value: -100 is 0xd0 0x9c. Dec::next
      // extends the sign again.
      byte(0xd0), be(u, 1);
    } else if (v >= -32768) {
      byte(0xd1), be(u, 2);
    } else if (v >= std::numeric_limits<std::int32_t>::min()) {
      byte(0xd2), be(u, 4);
    } else {
      byte(0xd3), be(u, 8);
    }
  }
  // Doubles are written in full and never narrowed to 32 bits, so the exact bits survive a round
  // trip.
  void f64(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    byte(0xcb), be(bits, 8);
  }
  void str(const std::string& s) {
    // The length counts bytes, not characters.
    std::size_t n = s.size();
    if (n < 32) {
      byte(static_cast<std::uint8_t>(0xa0 | n));
    } else if (n < 256) {
      byte(0xd9), be(n, 1);
    } else if (n < 65536) {
      byte(0xda), be(n, 2);
    } else {
      byte(0xdb), be(n, 4);
    }
    out.insert(out.end(), s.begin(), s.end());
  }
  // For literal field and variant names only: the length shares the marker byte with 0xa0, so k
  // must be shorter than 32 bytes. The longest name passed in this code has 9.
  void key(const char* k) {
    std::size_t n = std::strlen(k);
    byte(static_cast<std::uint8_t>(0xa0 | n));
    out.insert(out.end(), k, k + n);
  }
  // The header announces entries, not items: exactly n key and value pairs must follow, as the
  // format has no end marker.
  void map_header(std::size_t n) {
    if (n < 16) {
      byte(static_cast<std::uint8_t>(0x80 | n));
    } else if (n < 65536) {
      byte(0xde), be(n, 2);
    } else {
      byte(0xdf), be(n, 4);
    }
  }
  void array_header(std::size_t n) {
    if (n < 16) {
      byte(static_cast<std::uint8_t>(0x90 | n));
    } else if (n < 65536) {
      byte(0xdc), be(n, 2);
    } else {
      byte(0xdd), be(n, 4);
    }
  }
  // Nesting depth is the caller's: maps built in code nest as deep as the
  // code that built them.
  void meta(const MetaValue& m) {
    // Indexed by the position of the active alternative, so the order must follow that of the
    // variant in MetaValue, and agree with VARIANTS on the decoding side.
    static const char* const names[] = {"F64", "I64", "U32", "Bool", "Str", "List", "Map"};
    // Each value is wrapped in a map of one entry whose key names its type. The number 5 held as
    // I64 becomes 0x81, then "I64" as a string, then 0x05; without the name it could not be told
    // from a U32.
    map_header(1);
    key(names[m.value.index()]);
    std::visit(
        [this](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, double>) {
            f64(v);
          } else if constexpr (std::is_same_v<V, std::int64_t>) {
            sint(v);
          } else if constexpr (std::is_same_v<V, std::uint32_t>) {
            uint(v);
          } else if constexpr (std::is_same_v<V, bool>) {
            byte(v ? 0xc3 : 0xc2);
          } else if constexpr (std::is_same_v<V, std::string>) {
            str(v);
          } else if constexpr (std::is_same_v<V, std::vector<MetaValue>>) {
            array_header(v.size());
            // Each item carries its own type wrapper, so a list may mix types. An item sits two
            // nesting levels below the value that holds the list: one for the array, one for the
            // item's own map.
            for (const auto& e : v) meta(e);
          } else {
            meta_map(v);
          }
        },
        m.value);
  }
  void meta_map(const MetaMap& m) {
    map_header(m.size());
    for (const auto& [k, v] : m) {
      str(k);
      meta(v);
    }
  }
  void tool(const ToolSnapshot& t) {
    map_header(7);
    key("pos_x"), f64(t.pos_x);
    key("pos_y"), f64(t.pos_y);
    key("pos_z"), f64(t.pos_z);
    key("heading"), f64(t.heading);
    key("prev_x"), f64(t.prev_x);
    key("prev_y"), f64(t.prev_y);
    key("prev_z"), f64(t.prev_z);
  }
  void progress(const ProgressSnapshot& p) {
    map_header(3);
    key("step_idx"), uint(p.step_idx);
    key("ops_len"), uint(p.ops_len);
    key("status"), uint(p.status);
  }
};

}  // namespace

void encode(const SpanRecord& r, std::vector<std::uint8_t>& out) {
  Enc e{out};
  // The count must agree with the pairs written below; a mismatch would make a reader take the
  // following bytes as part of this map, or leave pairs unread.
  e.map_header(r.attrs ? 6 : 5);
  e.key("kind"), e.uint(r.kind);
  e.key("id"), e.uint(r.id);
  e.key("parent"), e.uint(r.parent);
  e.key("source"), e.str(r.source);
  e.key("label"), e.str(r.label);
  if (r.attrs) e.key("attrs"), e.meta_map(*r.attrs);
}

void encode(const TraceEvent& ev, std::vector<std::uint8_t>& out) {
  Enc e{out};
  // Each has_value() adds 0 or 1: an event with only tool and meta set announces 4 + 1 + 1 = 6
  // entries. A new optional field needs a term here as well as its own line below.
  e.map_header(4 + ev.move_kind.has_value() + ev.tool.has_value() + ev.progress.has_value() + ev.meta.has_value());
  e.key("kind"), e.uint(ev.kind);
  e.key("seq"), e.uint(ev.seq);
  e.key("span"), e.uint(ev.span);
  e.key("source"), e.str(ev.source);
  // An unset optional is left out altogether rather than written as nil; decode_event accepts
  // either form.
  if (ev.move_kind) e.key("move_kind"), e.uint(*ev.move_kind);
  if (ev.tool) e.key("tool"), e.tool(*ev.tool);
  if (ev.progress) e.key("progress"), e.progress(*ev.progress);
  if (ev.meta) e.key("meta"), e.meta_map(*ev.meta);
}

// ---------------------------------------------------------------- decoding

namespace {

// UInt and Int are told apart by the sign of the value, not by the marker: a signed marker holding
// a non-negative number yields UInt.
enum class T { Nil, Bool, UInt, Int, Float, Str, Bin, Array, Map, Ext };

// One decoded marker with its scalar payload; arrays and maps carry only
// their element count, strings and bins point into the body.
struct Tok {
  T t = T::Nil;
  bool b = false;
  std::uint64_t u = 0;  // UInt
  std::int64_t i = 0;   // Int (negative values only)
  double f = 0;
  // Borrowed from the input body, so it is valid only while that buffer lives; used for Str, Bin
  // and Ext.
  const std::uint8_t* p = nullptr;
  std::uint64_t n = 0;
};

[[noreturn]] void fail(const std::string& msg) { throw DecodeError(msg); }

std::string quoted(const std::uint8_t* p, std::uint64_t n) {
  std::string s = "\"";
  for (std::uint64_t k = 0; k < n; ++k) {
    char c = static_cast<char>(p[k]);
    if (c == '"' || c == '\\') {
      s += '\\', s += c;
    } else if (c == '\n') {
      s += "\\n";
    } else if (c == '\t') {
      s += "\\t";
    } else if (c == '\r') {
      s += "\\r";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      s += buf;
    } else {
      s += c;
    }
  }
  return s + "\"";
}

std::string float_text(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  char buf[64];
  // Finds the fewest digits that parse back to the same double: 0.25 fails at one digit ("0.2")
  // and stops at two. Seventeen digits are enough for any finite double.
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, f);
    if (std::strtod(buf, nullptr) == f) break;
  }
  std::string s = buf;
  // Keeps a whole number recognisable as a float in the message: 2 is shown as "2.0".
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// How a value found in the wrong place is named in error texts.
std::string unexpected(const Tok& t) {
  switch (t.t) {
    case T::Nil: return "unit value";
    case T::Bool: return t.b ? "boolean `true`" : "boolean `false`";
    case T::UInt: return "integer `" + std::to_string(t.u) + "`";
    case T::Int: return "integer `" + std::to_string(t.i) + "`";
    case T::Float: return "floating point `" + float_text(t.f) + "`";
    case T::Str: return "string " + quoted(t.p, t.n);
    case T::Bin: return "byte array";
    case T::Array: return "sequence";
    case T::Map: return "map";
    case T::Ext: return "newtype struct";
  }
  return "value";
}

[[noreturn]] void invalid_type(const Tok& t, const char* expected) {
  fail("invalid type: " + unexpected(t) + ", expected " + expected);
}

// Index of the first invalid byte and the length of the bad sequence (0 when
// the text ends inside a sequence); npos when valid.
std::optional<std::string> utf8_error(const std::uint8_t* p, std::uint64_t n) {
  // The result is the error text itself, or nullopt when the bytes are well-formed UTF-8.
  std::uint64_t i = 0;
  while (i < n) {
    std::uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len = 0;
    // Range allowed for the second byte. Four lead bytes narrow it: 0xe0 and 0xf0 to refuse
    // overlong forms, 0xed to refuse surrogates, 0xf4 to stay within U+10FFFF.
    std::uint32_t lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
      len = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    } else {
      return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
    }
    for (int k = 1; k < len; ++k) {
      if (i + k >= n) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      std::uint8_t d = p[i + k];
      std::uint32_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xbf;
      // k is the number of bytes that were still acceptable: for 0xe2 0x82 0x41 the third byte
      // fails, which reports a sequence of 2 bytes.
      if (d < l || d > h) return "invalid utf-8 sequence of " + std::to_string(k) + " bytes from index " + std::to_string(i);
    }
    i += len;
  }
  return std::nullopt;
}

// A forward-only cursor over a body it does not own. Each read checks the bytes left before it
// moves, so p never passes end.
struct Dec {
  const std::uint8_t* p;
  const std::uint8_t* end;

  // Reads n bytes as a big-endian number, n being at most 8; the inverse of Enc::be.
  std::uint64_t data(int n) {
    if (end - p < n) fail("IO error while reading data: failed to fill whole buffer");
    std::uint64_t v = 0;
    for (int k = 0; k < n; ++k) v = (v << 8) | *p++;
    return v;
  }
  const std::uint8_t* bytes(std::uint64_t n) {
    // Compares lengths instead of forming p + n, which for a huge n taken from the input would
    // point outside the buffer.
    if (static_cast<std::uint64_t>(end - p) < n) fail("IO error while reading data: failed to fill whole buffer");
    const std::uint8_t* q = p;
    p += n;
    return q;
  }

  // Reads one marker with its scalar, string or binary payload. After an array or map the cursor
  // stands on its first item.
  Tok next() {
    if (p == end) fail("IO error while reading marker: failed to fill whole buffer");
    std::uint8_t m = *p++;
    Tok t;
    if (m < 0x80) {
      t.t = T::UInt, t.u = m;
    } else if (m < 0x90) {
      t.t = T::Map, t.n = m & 0x0f;
    } else if (m < 0xa0) {
      t.t = T::Array, t.n = m & 0x0f;
    } else if (m < 0xc0) {
      t.t = T::Str, t.n = m & 0x1f, t.p = bytes(t.n);
    } else if (m >= 0xe0) {
      // The cast to a signed byte restores the sign: 0xfb reads as -5.
      t.t = T::Int, t.i = static_cast<std::int8_t>(m);
    } else {
      switch (m) {
        case 0xc0: t.t = T::Nil; break;
        case 0xc1: fail("wrong msgpack marker Reserved");
        case 0xc2: t.t = T::Bool, t.b = false; break;
        case 0xc3: t.t = T::Bool, t.b = true; break;
        case 0xc4: case 0xc5: case 0xc6:
          // Consecutive markers double the width of the length field: 0xc4, 0xc5 and 0xc6 give 1,
          // 2 and 4 bytes. The other shifts in this switch work the same way.
          t.t = T::Bin, t.n = data(1 << (m - 0xc4)), t.p = bytes(t.n);
          break;
        case 0xc7: case 0xc8: case 0xc9:
          // The type byte lies between length and payload; it is read to move past it and its
          // value is dropped.
          t.t = T::Ext, t.n = data(1 << (m - 0xc7)), data(1), t.p = bytes(t.n);
          break;
        case 0xca: {
          auto bits = static_cast<std::uint32_t>(data(4));
          float f;
          std::memcpy(&f, &bits, 4);
          t.t = T::Float, t.f = f;
          break;
        }
        case 0xcb: {
          std::uint64_t bits = data(8);
          std::memcpy(&t.f, &bits, 8);
          t.t = T::Float;
          break;
        }
        case 0xcc: case 0xcd: case 0xce: case 0xcf:
          t.t = T::UInt, t.u = data(1 << (m - 0xcc));
          break;
        case 0xd0: case 0xd1: case 0xd2: case 0xd3: {
          int n = 1 << (m - 0xd0);
          std::uint64_t raw = data(n);
          // Moves the sign bit to the top and shifts back arithmetically: for one byte 0x9c, up
          // and down by 56 bits gives -100.
          std::int64_t v = n == 8 ? static_cast<std::int64_t>(raw)
                                  : static_cast<std::int64_t>(raw << (64 - 8 * n)) >> (64 - 8 * n);
          // Folding non-negative values into UInt spares the readers a second case: 0xd0 0x05 and
          // plain 0x05 give the same token.
          if (v >= 0) {
            t.t = T::UInt, t.u = static_cast<std::uint64_t>(v);
          } else {
            t.t = T::Int, t.i = v;
          }
          break;
        }
        case 0xd4: case 0xd5: case 0xd6: case 0xd7: case 0xd8:
          data(1);
          // Here the marker itself fixes the payload size, 1, 2, 4, 8 or 16 bytes, so only the
          // type byte precedes it.
          t.t = T::Ext, t.n = 1u << (m - 0xd4), t.p = bytes(t.n);
          break;
        case 0xd9: case 0xda: case 0xdb:
          t.t = T::Str, t.n = data(1 << (m - 0xd9)), t.p = bytes(t.n);
          break;
        case 0xdc: case 0xdd: t.t = T::Array, t.n = data(m == 0xdc ? 2 : 4); break;
        case 0xde: case 0xdf: t.t = T::Map, t.n = data(m == 0xde ? 2 : 4); break;
        default: break;
      }
    }
    return t;
  }

  std::uint64_t remaining() const { return static_cast<std::uint64_t>(end - p); }

  // Skips the contents of `t` (already read) found at nesting level `level`
  // (the level `t` itself opens when it is a container). Iterative: nesting
  // is bounded by the level check, not by the native stack.
  void skip(const Tok& t, int level) {
    std::vector<std::uint64_t> open;  // items left in each open container
    auto enter = [&](const Tok& c) {
      if (c.t != T::Array && c.t != T::Map) return;
      // Nothing is open when `t` itself is entered, so it is checked at `level`; a container
      // directly inside it is checked at level + 1.
      if (level + static_cast<int>(open.size()) > MAX_DEPTH) fail("depth limit exceeded");
      // A map entry is two items, a key and a value: a map of 3 entries leaves 6 to read.
      open.push_back(c.t == T::Map ? 2 * c.n : c.n);
    };
    enter(t);
    while (!open.empty()) {
      if (open.back() == 0) {
        open.pop_back();
        continue;
      }
      // Counted before entering, because enter may push a new container and back() would then be
      // that one.
      --open.back();
      enter(next());
    }
  }
};

// Levels start at 1 for the outermost record, and level MAX_DEPTH itself is still accepted.
void check_level(int level) {
  if (level > MAX_DEPTH) fail("depth limit exceeded");
}

// `max` is inclusive. A number outside the range is an error and is never wrapped: 300 for a u8
// fails instead of becoming 44. `expected` only serves the message.
std::uint64_t read_uint(const Tok& t, std::uint64_t max, const char* expected) {
  if (t.t == T::UInt) {
    if (t.u > max) fail("invalid value: integer `" + std::to_string(t.u) + "`, expected " + expected);
    return t.u;
  }
  if (t.t == T::Int) fail("invalid value: integer `" + std::to_string(t.i) + "`, expected " + expected);
  invalid_type(t, expected);
}
std::uint8_t read_u8(const Tok& t) { return static_cast<std::uint8_t>(read_uint(t, 0xff, "u8")); }
std::uint32_t read_u32(const Tok& t) { return static_cast<std::uint32_t>(read_uint(t, 0xffffffffu, "u32")); }

double read_f64(const Tok& t) {
  switch (t.t) {
    case T::Float: return t.f;
    // Integers are accepted where a float is wanted; beyond 2^53 the conversion may round.
    case T::UInt: return static_cast<double>(t.u);
    case T::Int: return static_cast<double>(t.i);
    default: invalid_type(t, "f64");
  }
}

std::string read_string(const Tok& t) {
  if (t.t == T::Str) {
    if (auto err = utf8_error(t.p, t.n)) fail("string found to be invalid utf8: " + *err);
    return std::string(reinterpret_cast<const char*>(t.p), t.n);
  }
  // Binary data is accepted as a string as long as it is valid UTF-8, though its error text is
  // less detailed.
  if (t.t == T::Bin) {
    if (utf8_error(t.p, t.n)) fail("invalid value: byte array, expected a string");
    return std::string(reinterpret_cast<const char*>(t.p), t.n);
  }
  invalid_type(t, "a string");
}

// A field key: its index among `names`, or -1 for a key that names no field.
int field_index(const Tok& k, const char* const* names, int count) {
  if (k.t == T::Str || k.t == T::Bin) {
    for (int f = 0; f < count; ++f)
      if (std::strlen(names[f]) == k.n && std::memcmp(names[f], k.p, k.n) == 0) return f;
    return -1;
  }
  // Compared at full width before narrowing, so that a large key cannot wrap round to a valid
  // index.
  if (k.t == T::UInt) return k.u < static_cast<std::uint64_t>(count) ? static_cast<int>(k.u) : -1;
  invalid_type(k, "field identifier");
}

[[noreturn]] void missing(const char* name) { fail(std::string("missing field `") + name + "`"); }

// Reads a struct given as a map (keys by name, bin or index) or, when
// `array_ok`, as an array of exactly its fields. `field(i, tok)` reads the
// value of field i.
template <class Field>
void read_struct(Dec& d, const Tok& t, int level, const char* name, const char* const* names, int count, bool array_ok,
                 std::uint32_t& seen, Field&& field) {
  // Bit f of `seen` stands for field f, which limits a struct to 32 fields. It must be 0 on entry,
  // and the caller checks it afterwards for missing fields, since only the caller knows which are
  // optional.
  if (t.t == T::Map) {
    check_level(level);
    for (std::uint64_t k = 0; k < t.n; ++k) {
      Tok key = d.next();
      int f = field_index(key, names, count);
      Tok v = d.next();
      if (f < 0) {
        // The contents of an unknown container must be passed over, or its first item would be
        // taken for the next key. It is a child of this map, hence level + 1.
        d.skip(v, level + 1);
        continue;
      }
      if (seen & (1u << f)) fail(std::string("duplicate field `") + names[f] + "`");
      seen |= 1u << f;
      // The callback must consume the whole value, including the items of a container, before the
      // loop reads the next key.
      field(f, v);
    }
    return;
  }
  if (t.t == T::Array && array_ok) {
    check_level(level);
    std::string shape = std::string(name) + " with " + std::to_string(count) + " elements";
    if (t.n < static_cast<std::uint64_t>(count))
      fail("invalid length " + std::to_string(t.n) + ", expected " + shape);
    if (t.n > static_cast<std::uint64_t>(count))
      fail("array had incorrect length, expected " + std::to_string(count));
    // Position stands for the name here. The bits are set all the same, so the caller's check for
    // missing fields works for both forms.
    for (int f = 0; f < count; ++f) {
      seen |= 1u << f;
      field(f, d.next());
    }
    return;
  }
  if (t.t == T::Array) {
    if (t.n < static_cast<std::uint64_t>(count))
      fail("invalid length " + std::to_string(t.n) + ", expected " + name + " with " + std::to_string(count) +
           " elements");
    fail("array had incorrect length, expected " + std::to_string(count));
  }
  invalid_type(t, name);
}

// The order gives each field its number, on which the slots, callbacks and switches below rely, as
// do integer keys. In SPAN_FIELDS and EVENT_FIELDS the required fields come first.
const char* const TOOL_FIELDS[] = {"pos_x", "pos_y", "pos_z", "heading", "prev_x", "prev_y", "prev_z"};
const char* const PROGRESS_FIELDS[] = {"step_idx", "ops_len", "status"};
const char* const SPAN_FIELDS[] = {"kind", "id", "parent", "source", "label", "attrs"};
const char* const EVENT_FIELDS[] = {"kind", "seq", "span", "source", "move_kind", "tool", "progress", "meta"};
const char* const VARIANTS[] = {"F64", "I64", "U32", "Bool", "Str", "List", "Map"};

ToolSnapshot read_tool(Dec& d, const Tok& t, int level) {
  ToolSnapshot s;
  // Parallel to TOOL_FIELDS: slot f receives the field of that number, so both must change
  // together.
  double* slots[] = {&s.pos_x, &s.pos_y, &s.pos_z, &s.heading, &s.prev_x, &s.prev_y, &s.prev_z};
  std::uint32_t seen = 0;
  read_struct(d, t, level, "struct ToolSnapshot", TOOL_FIELDS, 7, true, seen,
              [&](int f, const Tok& v) { *slots[f] = read_f64(v); });
  // All seven are required; the first missing one, in table order, is named in the error.
  for (int f = 0; f < 7; ++f)
    if (!(seen & (1u << f))) missing(TOOL_FIELDS[f]);
  return s;
}

ProgressSnapshot read_progress(Dec& d, const Tok& t, int level) {
  ProgressSnapshot s;
  std::uint32_t seen = 0;
  read_struct(d, t, level, "struct ProgressSnapshot", PROGRESS_FIELDS, 3, true, seen, [&](int f, const Tok& v) {
    if (f == 0) s.step_idx = read_u32(v);
    if (f == 1) s.ops_len = read_u32(v);
    if (f == 2) s.status = read_u8(v);
  });
  for (int f = 0; f < 3; ++f)
    if (!(seen & (1u << f))) missing(PROGRESS_FIELDS[f]);
  return s;
}

MetaMap read_meta_map(Dec& d, const Tok& t, int level);

// Unlike field_index, an unknown name is an error: without the variant there is no telling how to
// read the value.
int variant_index(const Tok& k) {
  if (k.t == T::Str || k.t == T::Bin) {
    for (int f = 0; f < 7; ++f)
      if (std::strlen(VARIANTS[f]) == k.n && std::memcmp(VARIANTS[f], k.p, k.n) == 0) return f;
    fail("unknown variant `" + std::string(reinterpret_cast<const char*>(k.p), k.n) +
         "`, expected one of `F64`, `I64`, `U32`, `Bool`, `Str`, `List`, `Map`");
  }
  if (k.t == T::UInt) {
    if (k.u >= 7) fail("invalid value: integer `" + std::to_string(k.u) + "`, expected variant index 0 <= i < 7");
    return static_cast<int>(k.u);
  }
  invalid_type(k, "variant identifier");
}

// `t` is the MetaValue's own map, at nesting level `level`. Recursion here is
// bounded by the level check (MAX_DEPTH frames at most).
MetaValue read_meta(Dec& d, const Tok& t, int level) {
  if (t.t == T::Str || t.t == T::Bin) {
    // Called only for its check: an unknown name is reported as such, while a known one falls
    // through to the error for a variant without a value.
    variant_index(t);
    fail("invalid type: unit variant, expected newtype variant");
  }
  if (t.t != T::Map) invalid_type(t, "enum MetaValue");
  check_level(level);
  if (t.n != 1) fail("invalid length " + std::to_string(t.n) + ", expected map with a single key");
  // Key and value are taken in separate statements because the cursor has to pass them in this
  // order.
  int var = variant_index(d.next());
  Tok v = d.next();
  MetaValue out;
  switch (var) {
    case 0: out.value = read_f64(v); break;
    case 1:
      if (v.t == T::Int) {
        out.value = v.i;
      } else {
        // A UInt token may exceed the signed range, so it is bounded by the int64 maximum first.
        // The cast then gives the assignment the exact type of the I64 alternative.
        out.value = static_cast<std::int64_t>(
            read_uint(v, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), "i64"));
      }
      break;
    case 2: out.value = read_u32(v); break;
    case 3:
      if (v.t != T::Bool) invalid_type(v, "a boolean");
      out.value = v.b;
      break;
    case 4: out.value = read_string(v); break;
    case 5: {
      if (v.t != T::Array) invalid_type(v, "a sequence");
      check_level(level + 1);
      std::vector<MetaValue> items;
      // The count comes from the input: a five-byte header can claim 4294967295 items. Each item
      // takes at least one byte, so the bytes left bound the reservation.
      items.reserve(std::min<std::uint64_t>(v.n, d.remaining()));
      // The list's array is at level + 1 and each item opens its own map at level + 2.
      for (std::uint64_t k = 0; k < v.n; ++k) items.push_back(read_meta(d, d.next(), level + 2));
      out.value = std::move(items);
      break;
    }
    default: out.value = read_meta_map(d, v, level + 1); break;
  }
  return out;
}

MetaMap read_meta_map(Dec& d, const Tok& t, int level) {
  if (t.t != T::Map) invalid_type(t, "a map");
  check_level(level);
  MetaMap m;
  for (std::uint64_t k = 0; k < t.n; ++k) {
    std::string key = read_string(d.next());
    // A repeated key is not an error here, unlike a repeated struct field: the last value wins.
    m.insert_or_assign(std::move(key), read_meta(d, d.next(), level + 1));
  }
  return m;
}

// An explicit nil gives the same result as an absent key.
std::optional<MetaMap> read_opt_meta(Dec& d, const Tok& t, int level) {
  if (t.t == T::Nil) return std::nullopt;
  return read_meta_map(d, t, level);
}

}  // namespace

// Finds the record kind without building the record. The types of the other fields are not
// checked, but their bytes are still walked, so truncated data or a second "kind" later in the map
// is an error.
std::uint8_t decode_kind(const std::uint8_t* data, std::size_t size) {
  Dec d{data, data + size};
  Tok t = d.next();
  if (t.t == T::Map) {
    std::optional<std::uint8_t> kind;
    static const char* const names[] = {"kind"};
    for (std::uint64_t k = 0; k < t.n; ++k) {
      int f = field_index(d.next(), names, 1);
      Tok v = d.next();
      if (f < 0) {
        // The record's own map is level 1, so a container among its values opens level 2.
        d.skip(v, 2);
        continue;
      }
      if (kind) fail("duplicate field `kind`");
      kind = read_u8(v);
    }
    if (!kind) missing("kind");
    return *kind;
  }
  if (t.t == T::Array) {
    if (t.n == 0) fail("invalid length 0, expected struct KindPeek with 1 element");
    if (t.n > 1) fail("array had incorrect length, expected 1");
    return read_u8(d.next());
  }
  invalid_type(t, "struct KindPeek");
}

SpanRecord decode_span(const std::uint8_t* data, std::size_t size) {
  Dec d{data, data + size};
  SpanRecord r;
  std::uint32_t seen = 0;
  // Passing false refuses the array form, which the nested tool and progress structs do accept.
  read_struct(d, d.next(), 1, "struct SpanRecord", SPAN_FIELDS, 6, false, seen, [&](int f, const Tok& v) {
    switch (f) {
      case 0: r.kind = read_u8(v); break;
      case 1: r.id = read_u32(v); break;
      case 2: r.parent = read_u32(v); break;
      case 3: r.source = read_string(v); break;
      case 4: r.label = read_string(v); break;
      default: r.attrs = read_opt_meta(d, v, 2); break;
    }
  });
  // Stops before field 5, attrs, the only optional one.
  for (int f = 0; f < 5; ++f)
    if (!(seen & (1u << f))) missing(SPAN_FIELDS[f]);
  return r;
}

TraceEvent decode_event(const std::uint8_t* data, std::size_t size) {
  Dec d{data, data + size};
  TraceEvent e;
  std::uint32_t seen = 0;
  read_struct(d, d.next(), 1, "struct TraceEvent", EVENT_FIELDS, 8, false, seen, [&](int f, const Tok& v) {
    switch (f) {
      case 0: e.kind = read_u8(v); break;
      case 1: e.seq = read_u32(v); break;
      case 2: e.span = read_u32(v); break;
      case 3: e.source = read_string(v); break;
      case 4:
        // Nil leaves the optional unset, exactly as if the key were absent; the field still counts
        // as seen, so a second occurrence is a duplicate.
        if (v.t != T::Nil) e.move_kind = read_u8(v);
        break;
      case 5:
        if (v.t != T::Nil) e.tool = read_tool(d, v, 2);
        break;
      case 6:
        if (v.t != T::Nil) e.progress = read_progress(d, v, 2);
        break;
      default: e.meta = read_opt_meta(d, v, 2); break;
    }
  });
  // Only kind, seq, span and source are required; the four fields after them are optional.
  for (int f = 0; f < 4; ++f)
    if (!(seen & (1u << f))) missing(EVENT_FIELDS[f]);
  return e;
}

}  // namespace tolvik::trace
