/*
 * Builds the library's error values and their texts, and holds the argument checks that throw
 * ValueError. An error carries a kind plus either a text or a number; the constructors store these
 * and then call the formatter, so the message is complete as soon as the object exists. The debug
 * form is built on demand from the same fields, with the kind's name in front. The argument checks
 * are separate from the kinds and put the offending value or the limit into their message.
 */
#include "lib/error.hpp"

#include "lib/quoted.hpp"

#include <cmath>
#include <cstdio>

namespace tolvik::lib {

namespace {

// Indexed by the numeric value of ErrorKind, so the order here must follow the enumerators. A new
// kind needs its name at the matching position and a higher bound in the lookup below.
const char* const kNames[] = {
    "SvgParseError",      "SvgInvalidPath", "SvgEmptyPath",        "EmptyGeometry",
    "DegenerateGeometry", "InvalidPolygon", "ContourError",        "UnknownCommandType",
    "InvalidCommand",     "SerializationError", "MultiAxis",       "NotSingleAxis",
    "NestingError",       "ImageError",     "ClippingError",       "FittingError",
    "ResumePointNotFound", "Cancelled",     "RoutingError",        "InternalError",
};

std::string axis_repr(std::int64_t bits) { return "AxisRepr(" + std::to_string(bits) + ")"; }

}  // namespace

const char* error_kind_name(ErrorKind kind) noexcept {
  // A negative value turns into a large unsigned one, so a single comparison covers both ends of
  // the table.
  auto i = static_cast<unsigned>(kind);
  return i < 20 ? kNames[i] : "InternalError";
}

TolvikError::TolvikError(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {
  format();
}

TolvikError::TolvikError(ErrorKind kind, std::string text, std::int64_t number)
    : kind_(kind), text_(std::move(text)), number_(number) {
  format();
}

// The count is kept in the signed number field; the formatter casts it back to unsigned, which
// restores the full range in the message.
TolvikError TolvikError::invalid_polygon(std::uint64_t count) {
  return TolvikError(ErrorKind::InvalidPolygon, {}, static_cast<std::int64_t>(count));
}
TolvikError TolvikError::unknown_command_type(std::int32_t code) {
  return TolvikError(ErrorKind::UnknownCommandType, {}, code);
}
TolvikError TolvikError::multi_axis(std::uint8_t axes) {
  return TolvikError(ErrorKind::MultiAxis, {}, axes);
}
TolvikError TolvikError::not_single_axis(std::uint8_t axes) {
  return TolvikError(ErrorKind::NotSingleAxis, {}, axes);
}

// Kinds with a fixed sentence ignore the stored text, and the numeric kinds read the number
// instead. The switch has no default, so a kind without a case would leave the message as it was.
void TolvikError::format() {
  const std::string& t = text_;
  switch (kind_) {
    case ErrorKind::SvgParseError: message_ = "failed to parse SVG: " + t; break;
    case ErrorKind::SvgInvalidPath: message_ = "invalid SVG path data: " + t; break;
    case ErrorKind::SvgEmptyPath: message_ = "SVG path data is empty"; break;
    case ErrorKind::EmptyGeometry: message_ = "geometry is empty"; break;
    case ErrorKind::DegenerateGeometry: message_ = "degenerate geometry: " + t; break;
    case ErrorKind::InvalidPolygon:
      message_ = "polygon must have at least 3 vertices, got " +
                 std::to_string(static_cast<std::uint64_t>(number_));
      break;
    case ErrorKind::ContourError: message_ = "contour error: " + t; break;
    case ErrorKind::UnknownCommandType:
      message_ = "unknown command type: " + std::to_string(number_);
      break;
    case ErrorKind::InvalidCommand: message_ = "invalid command: " + t; break;
    case ErrorKind::SerializationError: message_ = "serialization error: " + t; break;
    case ErrorKind::MultiAxis:
      message_ = axis_repr(number_) + " combines multiple axes, expected a single axis";
      break;
    case ErrorKind::NotSingleAxis: message_ = axis_repr(number_) + " is not a single axis"; break;
    case ErrorKind::NestingError: message_ = "nesting error: " + t; break;
    case ErrorKind::ImageError: message_ = "image error: " + t; break;
    case ErrorKind::ClippingError: message_ = "clipping error: " + t; break;
    case ErrorKind::FittingError: message_ = "fitting error: " + t; break;
    case ErrorKind::ResumePointNotFound: message_ = "resume point not found: " + t; break;
    case ErrorKind::Cancelled: message_ = "cancelled"; break;
    case ErrorKind::RoutingError: message_ = "routing error: " + t; break;
    case ErrorKind::InternalError: message_ = "internal error: " + t; break;
  }
}

// The payload shown follows the kind: none, the number, the axis form or the quoted text. A
// polygon error for 2 vertices gives "InvalidPolygon(2)", and a multi-axis error for 3 gives
// "MultiAxis(AxisRepr(3))". A new kind that carries a number needs a case here, or the default
// prints its text.
std::string TolvikError::debug() const {
  std::string name = error_kind_name(kind_);
  switch (kind_) {
    case ErrorKind::SvgEmptyPath:
    case ErrorKind::EmptyGeometry:
    case ErrorKind::Cancelled:
      return name;
    case ErrorKind::InvalidPolygon:
    case ErrorKind::UnknownCommandType:
      return name + "(" + std::to_string(number_) + ")";
    case ErrorKind::MultiAxis:
    case ErrorKind::NotSingleAxis:
      return name + "(" + axis_repr(number_) + ")";
    default:
      return name + "(" + quoted(text_) + ")";
  }
}

// Zero, negatives, infinities and NaN are all refused. The value comes back unchanged, so the
// check can sit inside an expression or initialiser.
double require_positive(double value, const char* name) {
  if (!(std::isfinite(value) && value > 0.0)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    throw ValueError(std::string(name) + " must be positive and finite, got " + buf);
  }
  return value;
}

double require_finite(double value, const char* name) {
  if (!std::isfinite(value)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    throw ValueError(std::string(name) + " must be finite, got " + buf);
  }
  return value;
}

// The count is a double, so a caller can pass a product too large for an integer type. A count
// equal to the cap passes; the negated comparison also refuses NaN, which a plain "greater than"
// test would let through.
void require_count_at_most(double count, double cap, const char* what) {
  if (!(count <= cap)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", cap);
    throw ValueError(std::string(what) + " exceeds the limit of " + buf);
  }
}

}  // namespace tolvik::lib
