#pragma once
#include <cstdint>
#include <exception>
#include <string>

namespace tolvik::lib {

// The one core error: a kind and its payload. Thrown as a C++ exception; the
// binding layer turns each kind into its Python exception in one place.
enum class ErrorKind : std::uint8_t {
  SvgParseError = 0,
  SvgInvalidPath = 1,
  SvgEmptyPath = 2,
  EmptyGeometry = 3,
  DegenerateGeometry = 4,
  InvalidPolygon = 5,
  ContourError = 6,
  UnknownCommandType = 7,
  InvalidCommand = 8,
  SerializationError = 9,
  MultiAxis = 10,
  NotSingleAxis = 11,
  NestingError = 12,
  ImageError = 13,
  ClippingError = 14,
  FittingError = 15,
  ResumePointNotFound = 16,
  Cancelled = 17,
  RoutingError = 18,
  InternalError = 19,
};

class TolvikError : public std::exception {
 public:
  // Kinds with a text payload (or none).
  TolvikError(ErrorKind kind, std::string text = {});
  static TolvikError invalid_polygon(std::uint64_t count);
  static TolvikError unknown_command_type(std::int32_t code);
  static TolvikError multi_axis(std::uint8_t axes);
  static TolvikError not_single_axis(std::uint8_t axes);

  ErrorKind kind() const noexcept { return kind_; }
  const std::string& text() const noexcept { return text_; }
  std::int64_t number() const noexcept { return number_; }
  // The Display form.
  const std::string& message() const noexcept { return message_; }
  // Kind name with the payload in parentheses, for internal-failure texts.
  std::string debug() const;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  TolvikError(ErrorKind kind, std::string text, std::int64_t number);
  void format();
  ErrorKind kind_;
  std::string text_;
  std::int64_t number_ = 0;
  std::string message_;
};

const char* error_kind_name(ErrorKind kind) noexcept;

// Caller-sized work (counts, resolutions, tolerances) is checked before it runs.
// Raised as ValueError by the binding layer.
class ValueError : public std::exception {
 public:
  explicit ValueError(std::string msg) : msg_(std::move(msg)) {}
  const char* what() const noexcept override { return msg_.c_str(); }

 private:
  std::string msg_;
};

// Raised as TypeError by the binding layer.
class TypeError : public std::exception {
 public:
  explicit TypeError(std::string msg) : msg_(std::move(msg)) {}
  const char* what() const noexcept override { return msg_.c_str(); }

 private:
  std::string msg_;
};

// `name` must be positive and finite; returns it.
double require_positive(double value, const char* name);
// `name` must be finite; returns it.
double require_finite(double value, const char* name);
// `count` must not exceed `cap`; the message names the limit.
void require_count_at_most(double count, double cap, const char* what);

}  // namespace tolvik::lib
