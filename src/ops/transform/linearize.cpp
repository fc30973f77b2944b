/*
 * Curves become straight moves in one walk over the commands that carries the current point along,
 * since a curve starts where the previous move ended. The in-place functions differ only in the
 * predicate and start point they give rewrite; the single-command forms leave their input alone
 * and take the start from the caller.
 */
#include "ops/transform/linearize.hpp"

#include <string>
#include <variant>

#include "lib/error.hpp"
#include "ops/transform/rebuild.hpp"

namespace tolvik::ops::transform {

Ops linearize_node(const OpNode& command, Point3 current) {
  std::vector<OpNode> out;
  append_linearized(command, current, out);
  return Ops::from_commands(std::move(out));
}

namespace {

template <class Replaced>
void rewrite(Ops& ops, Point3 current, Replaced replaced) {
  std::vector<OpNode> out;
  out.reserve(ops.size());
  for (const OpNode& n : ops.cmds()) {
    const Point3* end = n.end();
    if (!end) {
      out.push_back(n);
    } else if (replaced(n)) {
      const std::size_t from = out.size();
      append_linearized(n, current, out);
      carry_state(out, from, n);
      // Follows the ends actually appended; if nothing was appended, the current point stays put.
      for (std::size_t k = from; k < out.size(); ++k)
        if (const Point3* e = out[k].end()) current = *e;
    } else {
      out.push_back(n);
      current = *end;
    }
  }
  // Swapped in only now, because the loop still reads ops through references.
  swap_in(ops, std::move(out));
}

}  // namespace

void linearize_all(Ops& ops) {
  // Stays at the origin when there is no MoveTo.
  Point3 start;
  for (const OpNode& n : ops.cmds())
    if (const auto* m = std::get_if<cmd::MoveTo>(&n.category)) {
      start = m->end;
      break;
    }
  rewrite(ops, start, [](const OpNode&) { return true; });
}

void linearize_arcs(Ops& ops) {
  // The origin matters only for an arc before any moving command; copied moves update the point
  // too.
  rewrite(ops, {}, [](const OpNode& n) { return std::holds_alternative<cmd::ArcTo>(n.category); });
}

void linearize_curves(Ops& ops) {
  rewrite(ops, {}, [](const OpNode& n) {
    return std::holds_alternative<cmd::BezierTo>(n.category) ||
           std::holds_alternative<cmd::QuadraticBezierTo>(n.category);
  });
}

Ops linearize(const Ops& ops, std::size_t index, Point3 start) {
  if (index >= ops.size())
    throw lib::TolvikError(lib::ErrorKind::InternalError, "linearize: index " + std::to_string(index) +
                                                              " out of range for " + std::to_string(ops.size()) +
                                                              " commands");
  return linearize_node(ops[index], start);
}

}  // namespace tolvik::ops::transform
