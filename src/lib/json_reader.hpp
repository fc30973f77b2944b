#pragma once
// A small streaming JSON reader for documents whose record layout the caller
// walks itself, so that type, missing-field and syntax errors come out with
// one wording and the line and column where they stand.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace tolvik::lib {

// "{} at line {} column {}"; thrown by the reader and by its callers' checks.
class JsonError : public std::exception {
 public:
  explicit JsonError(std::string msg) : msg_(std::move(msg)) {}
  const char* what() const noexcept override { return msg_.c_str(); }

 private:
  std::string msg_;
};

struct JsonNumber {
  enum class Kind { Unsigned, Negative, Float } kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
  double as_double() const;
};

class JsonReader {
 public:
  enum class Tok { Object, Array, String, Number, True, False, Null };
  static constexpr int kMaxDepth = 128;

  explicit JsonReader(std::string_view text) : t_(text) {}

  // The kind of the next value (white space skipped), nothing consumed.
  Tok peek_value();
  // Objects: begin_object consumes the brace; next_key gives each key in
  // turn (false once the closing brace is consumed); colon comes before the
  // key's value.
  void begin_object();
  bool next_key(bool& first, std::string& key);
  void colon();
  // Arrays: next_element is true while an element follows.
  void begin_array();
  bool next_element(bool& first);

  std::string read_string();
  JsonNumber read_number();
  bool read_bool();
  void read_null();
  void skip_value();
  // Only white space may follow the document.
  void finish();

  // What the next value is, for an "invalid type" message: scalars are
  // consumed ("string \"a\"", "integer `5`", "floating point `3.5`",
  // "boolean `true`", "null"), containers are not ("sequence", "map").
  std::string describe_next();

  // Fails at the last consumed character, or at the next one.
  [[noreturn]] void fail(const std::string& msg) const { fail_at(msg, pos_); }
  [[noreturn]] void fail_next(const std::string& msg) const { fail_at(msg, pos_ + 1); }
  [[noreturn]] void fail_at(const std::string& msg, std::size_t consumed) const;
  std::size_t consumed() const { return pos_; }

 private:
  void skip_ws();
  bool at_end() const { return pos_ >= t_.size(); }
  void enter();
  void expect_ident(std::string_view rest);
  unsigned read_hex4();

  std::string_view t_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// serde-style text of a float in messages: shortest form, ".0" when integral.
std::string json_float_text(double v);

}  // namespace tolvik::lib
