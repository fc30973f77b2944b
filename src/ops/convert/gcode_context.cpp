// The JSON document of the encode context. Records may be objects (keys in
// any order, unknown keys ignored, a key at most once) or arrays of their
// values in field order; maps take repeated keys, the last one winning.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "lib/json_reader.hpp"
#include "ops/convert/gcode_types.hpp"

namespace tolvik::ops::convert {

namespace {

using lib::JsonNumber;
using lib::JsonReader;
using Tok = JsonReader::Tok;

// Never returns: both exits are reader failures that throw. The kind of the next value is taken
// before describe_next runs, and it picks the call that reports the message: fail_next for an
// object or array, fail for a scalar.
[[noreturn]] void invalid_type(JsonReader& r, const std::string& expected) {
  bool container = r.peek_value() == Tok::Object || r.peek_value() == Tok::Array;
  std::string found = r.describe_next();
  std::string msg = "invalid type: " + found + ", expected " + expected;
  if (container) r.fail_next(msg);
  r.fail(msg);
}

double read_f64(JsonReader& r) {
  // Tests the kind before reading, so that a string or null here is reported as "expected f64".
  // Integers pass too, since as_double converts every kind of number.
  if (r.peek_value() != Tok::Number) invalid_type(r, "f64");
  return r.read_number().as_double();
}

// Reads an integer in 0..max. `max` must fit U, or the final cast would cut off high bits. With U
// = uint8_t and max = 255, 256 fails as "invalid value: integer `256`, expected u8" instead of
// wrapping to 0.
template <class U>
U read_unsigned(JsonReader& r, const char* type_name, std::uint64_t max) {
  if (r.peek_value() != Tok::Number) invalid_type(r, type_name);
  JsonNumber n = r.read_number();
  // The first two cases have no break because fail throws. If it could return, a float or negative
  // number would fall through to the unsigned path.
  switch (n.kind) {
    case JsonNumber::Kind::Float:
      r.fail("invalid type: floating point `" + lib::json_float_text(n.f) + "`, expected " + type_name);
    case JsonNumber::Kind::Negative:
      r.fail("invalid value: integer `" + std::to_string(n.i) + "`, expected " + type_name);
    case JsonNumber::Kind::Unsigned:
      break;
  }
  if (n.u > max) r.fail("invalid value: integer `" + std::to_string(n.u) + "`, expected " + type_name);
  return static_cast<U>(n.u);
}

std::string read_text(JsonReader& r) {
  if (r.peek_value() != Tok::String) invalid_type(r, "a string");
  return r.read_string();
}

bool read_flag(JsonReader& r) {
  Tok t = r.peek_value();
  if (t != Tok::True && t != Tok::False) invalid_type(r, "a boolean");
  return r.read_bool();
}

// `item` must consume exactly one element per call, because next_element expects to stand right
// after the previous value.
template <class Item>
void read_seq(JsonReader& r, Item&& item) {
  if (r.peek_value() != Tok::Array) invalid_type(r, "a sequence");
  r.begin_array();
  bool first = true;
  while (r.next_element(first)) item();
}

// The colon is already consumed when `value` runs, so the callback has to read the value and
// nothing else. It may take the key by move, since next_key fills the string again for the next
// entry.
template <class Value>
void read_map(JsonReader& r, Value&& value) {
  if (r.peek_value() != Tok::Object) invalid_type(r, "a map");
  r.begin_object();
  bool first = true;
  std::string key;
  while (r.next_key(first, key)) {
    r.colon();
    value(std::move(key));
  }
}

TextMap read_text_map(JsonReader& r) {
  TextMap m;
  // std::move is only a cast here: the key is taken inside insert_or_assign, after read_text has
  // finished. Assigning instead of inserting is what makes the last of repeated keys win.
  read_map(r, [&](std::string key) { m.insert_or_assign(std::move(key), read_text(r)); });
  return m;
}

// A record as an object or as an array of its values. `field(i)` reads the
// value of field i. Returns the bit set of the fields read; at return the
// last consumed character is the record's closing bracket.
template <class Field>
std::uint32_t read_record(JsonReader& r, const char* name, std::initializer_list<const char*> keys,
                          std::size_t min_len, Field&& field) {
  std::string expected = std::string("struct ") + name;
  Tok t = r.peek_value();
  // A field's position in `keys` is also its bit number, so a record can have at most 32 keys. The
  // largest here, EncodeContext, has 12.
  std::uint32_t seen = 0;
  if (t == Tok::Object) {
    r.begin_object();
    bool first = true;
    std::string key;
    while (r.next_key(first, key)) {
      std::size_t idx = 0;
      for (const char* k : keys) {
        if (key == k) break;
        ++idx;
      }
      // An unknown key's value must still be skipped, or the next call to next_key would start in
      // the middle of it.
      if (idx == keys.size()) {
        r.colon();
        r.skip_value();
        continue;
      }
      // Tested before the value is read, so a repeated field fails without overwriting what the
      // first one stored.
      if (seen & (1u << idx)) r.fail("duplicate field `" + key + "`");
      r.colon();
      field(idx);
      seen |= 1u << idx;
    }
    return seen;
  }
  if (t != Tok::Array) invalid_type(r, expected);
  r.begin_array();
  bool first = true;
  std::size_t count = 0;
  for (;;) {
    if (count == keys.size()) {
      // Surplus values: only the closing bracket may follow.
      bool more = r.next_element(first);
      if (more) r.fail_next("trailing characters");
      break;
    }
    if (!r.next_element(first)) break;
    field(count);
    seen |= 1u << count;
    ++count;
  }
  // Applies to the array form only. For Macro, with min_len 2, ["a", ["M8"]] passes and leaves
  // `enabled` at its default, while ["a"] fails with "invalid length 1, expected struct Macro with
  // 3 elements".
  if (count < min_len)
    r.fail("invalid length " + std::to_string(count) + ", expected " + expected + " with " +
           std::to_string(keys.size()) + " elements");
  return seen;
}

// Checks the first `count` keys and reports the earliest one missing. It matters for objects: an
// array that is too short has already failed on min_len in read_record.
void require(JsonReader& r, std::uint32_t seen, std::initializer_list<const char*> keys, std::size_t count) {
  std::size_t idx = 0;
  for (const char* k : keys) {
    if (idx == count) break;
    if (!(seen & (1u << idx))) r.fail(std::string("missing field `") + k + "`");
    ++idx;
  }
}

LaserHeadSpec read_head(JsonReader& r) {
  // The same list goes to read_record and require, so a bit in `seen` and the name in a "missing
  // field" message refer to the same field.
  static const std::initializer_list<const char*> keys = {"uid", "tool_number", "max_power"};
  LaserHeadSpec h;
  std::uint32_t seen = read_record(r, "LaserHeadSpec", keys, 3, [&](std::size_t i) {
    if (i == 0) h.uid = read_text(r);
    if (i == 1) h.tool_number = read_unsigned<std::uint32_t>(r, "u32", 0xFFFFFFFFull);
    if (i == 2) h.max_power = read_f64(r);
  });
  require(r, seen, keys, 3);
  return h;
}

Macro read_macro(JsonReader& r) {
  static const std::initializer_list<const char*> keys = {"name", "code", "enabled"};
  Macro m;
  std::uint32_t seen = read_record(r, "Macro", keys, 2, [&](std::size_t i) {
    if (i == 0) m.name = read_text(r);
    if (i == 1) {
      m.code.clear();
      read_seq(r, [&] { m.code.push_back(read_text(r)); });
    }
    if (i == 2) m.enabled = read_flag(r);
  });
  require(r, seen, keys, 2);
  return m;
}

// An explicit null leaves the slot empty, just as an absent key does. The array form needs this to
// reach a later slot: [null, null, {...}] sets only workpiece_start.
std::optional<Macro> read_macro_slot(JsonReader& r) {
  if (r.peek_value() == Tok::Null) {
    r.read_null();
    return std::nullopt;
  }
  return read_macro(r);
}

MacroTable read_macro_table(JsonReader& r) {
  MacroTable t;
  // With min_len 0 and no call to require, {} and [] are both valid and give an empty table.
  read_record(r, "MacroTable", {"layer_start", "layer_end", "workpiece_start", "workpiece_end", "all_macros"}, 0,
              [&](std::size_t i) {
                switch (i) {
                  case 0:
                    t.layer_start = read_macro_slot(r);
                    break;
                  case 1:
                    t.layer_end = read_macro_slot(r);
                    break;
                  case 2:
                    t.workpiece_start = read_macro_slot(r);
                    break;
                  case 3:
                    t.workpiece_end = read_macro_slot(r);
                    break;
                  // Only index 4, all_macros, gets here, because unknown keys are skipped before
                  // the callback runs.
                  default:
                    t.all_macros.clear();
                    read_map(r, [&](std::string key) { t.all_macros.insert_or_assign(std::move(key), read_macro(r)); });
                }
              });
  return t;
}

// A repeated outer key replaces the whole inner map; the two are not merged.
std::unordered_map<std::string, TextMap> read_nested_map(JsonReader& r) {
  std::unordered_map<std::string, TextMap> m;
  read_map(r, [&](std::string key) { m.insert_or_assign(std::move(key), read_text_map(r)); });
  return m;
}

// Every field is optional, and one that is absent keeps the initialiser from EncodeContext. The
// case numbers follow the order of the key list, which is also the order of the array form, so a
// key added in the middle shifts both.
void read_context(JsonReader& r, EncodeContext& c) {
  read_record(r, "EncodeContext",
              {"gcode_precision", "max_travel_speed", "unit_scale", "default_head_uid", "heads", "active_wcs",
               "layer_wcs", "macros", "path_vars", "layer_path_vars", "workpiece_path_vars", "has_z_axis"},
              0, [&](std::size_t i) {
                switch (i) {
                  case 0:
                    c.gcode_precision = read_unsigned<std::uint8_t>(r, "u8", 255);
                    break;
                  case 1:
                    c.max_travel_speed = read_f64(r);
                    break;
                  case 2:
                    c.unit_scale = read_f64(r);
                    break;
                  case 3:
                    c.default_head_uid = read_text(r);
                    break;
                  case 4:
                    c.heads.clear();
                    read_seq(r, [&] { c.heads.push_back(read_head(r)); });
                    break;
                  case 5:
                    c.active_wcs = read_text(r);
                    break;
                  case 6:
                    c.layer_wcs = read_text_map(r);
                    break;
                  case 7:
                    c.macros = read_macro_table(r);
                    break;
                  case 8:
                    c.path_vars = read_text_map(r);
                    break;
                  case 9:
                    c.layer_path_vars = read_nested_map(r);
                    break;
                  case 10:
                    c.workpiece_path_vars = read_nested_map(r);
                    break;
                  default:
                    c.has_z_axis = read_flag(r);
                }
              });
}

}  // namespace

// Parses into a local context and moves it to `out` only after finish has accepted the end of the
// text, so `out` is untouched on failure. Only JsonError becomes a false return; other exceptions
// pass through.
bool read_encode_context(std::string_view json, EncodeContext& out, std::string& error) {
  try {
    JsonReader r(json);
    EncodeContext c;
    read_context(r, c);
    r.finish();
    out = std::move(c);
    return true;
  } catch (const lib::JsonError& e) {
    error = e.what();
    return false;
  }
}

}  // namespace tolvik::ops::convert
