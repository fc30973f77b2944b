/*
 * Renders a command list as text by appending to a single string: a header with the count, then
 * one line per command. The end point is printed for commands that have one, followed by the
 * control points of a cubic or the centre offset and direction of an arc; a quadratic shows its
 * end alone.
 */
#include "ops/convert/dump.hpp"

#include <charconv>
#include <cmath>
#include <variant>

namespace tolvik::ops::convert {

namespace {

// Fixed point with three decimals from the exact stored value; a negative
// value rounding to zero keeps its sign.
void num(std::string& out, double v) {
  // Handled apart from to_chars so that a NaN reads the same whatever its sign or payload.
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[400];  // the largest double has 309 integer digits
  // to_chars ignores the locale, so the decimal point is always '.'.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  out.append(buf, r.ptr);
}

void pt(std::string& out, double x, double y) {
  num(out, x);
  out += ',';
  num(out, y);
}

}  // namespace

std::string format_dump(const container::Ops& ops) {
  std::string out;
  out.reserve(32 + ops.size() * 48);
  out += "Ops { len: ";
  out += std::to_string(ops.size());
  out += " }\n";
  std::size_t i = 0;
  char idx[24];
  for (const OpNode& n : ops.cmds()) {
    out += "  [";
    // The buffer holds any 64-bit index, which has at most 20 digits.
    out.append(idx, std::to_chars(idx, idx + sizeof idx, i++).ptr);
    out += "] ";
    out += display_name(n.command_type());
    if (const geo::Point3* e = n.end()) {
      out += " end=(";
      pt(out, e->x, e->y);
      out += ',';
      num(out, e->z);
      out += ')';
      if (const auto* b = std::get_if<cmd::BezierTo>(&n.category)) {
        out += " bezier=(control1=(";
        pt(out, b->controls->control1.x, b->controls->control1.y);
        out += "),control2=(";
        pt(out, b->controls->control2.x, b->controls->control2.y);
        out += "))";
      } else if (const auto* a = std::get_if<cmd::ArcTo>(&n.category)) {
        out += " arc=(i=";
        num(out, a->arc->i);
        out += ",j=";
        num(out, a->arc->j);
        out += a->arc->clockwise ? ",cw=true)" : ",cw=false)";
      }
    }
    out += '\n';
  }
  return out;
}

}  // namespace tolvik::ops::convert
