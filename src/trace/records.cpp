/*
 * Maps the one-byte codes of trace records to names through fixed tables. The returned pointers
 * refer to string literals, so they stay valid for the whole run and callers must not free them.
 */
#include "trace/records.hpp"

namespace tolvik::trace {

const char* event_kind_name(std::uint8_t kind) noexcept {
  switch (kind) {
    case KIND_INIT: return "init";
    case KIND_MOVE: return "move";
    case KIND_RESUME: return "resume";
    case KIND_EXIT: return "exit";
    // Span kinds 10 and 11 land here too, so test for null before building a string.
    default: return nullptr;
  }
}

const char* move_kind_name(std::uint8_t code) noexcept {
  static const char* const names[] = {"cut", "travel", "plunge", "lead_in", "lead_out", "link", "resume", "route"};
  return code < 8 ? names[code] : "unknown";
}

const char* move_kind_member(std::uint8_t code) noexcept {
  static const char* const names[] = {"CUT", "TRAVEL", "PLUNGE", "LEAD_IN", "LEAD_OUT", "LINK", "RESUME", "ROUTE"};
  return code < 8 ? names[code] : "UNKNOWN";
}

const char* route_detail_name(std::uint8_t detail) noexcept {
  // Labels of codes 1..17; 0 wraps to 255 and falls outside.
  static const char* const labels[17] = {
      "sweep_collide", "no_obstacles", "no_frontier", "offset_empty", "diff_polygons", "too_few_verts",
      "same_vertex",   "sweep_collide", "no_axis",    "no_cleared",   "no_path",       "sweep_collide",
      "unknown",       "unknown",      "unknown",     "unknown",      "zhop_ok"};
  // Code 17 becomes index 16, "zhop_ok"; code 18 becomes 17 and is "unknown".
  std::uint8_t i = static_cast<std::uint8_t>(detail - 1);
  return i > 16 ? "unknown" : labels[i];
}

}  // namespace tolvik::trace
