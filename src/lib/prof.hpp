#pragma once
#include <string>
#include <string_view>

namespace tolvik::lib {

// Always-on per-thread timing. Labels are "tolvik::<module path>::<function>".
void prof_start(std::string_view label);
void prof_end(std::string_view label);
// Prints the calling thread's whole history to the C stdout stream.
void prof_report();
// The text prof_report prints.
std::string prof_summary();

// Brackets a scope: prof_start on entry, prof_end on every way out.
class ProfScope {
 public:
  explicit ProfScope(std::string_view label) : label_(label) { prof_start(label_); }
  ~ProfScope() { prof_end(label_); }
  ProfScope(const ProfScope&) = delete;
  ProfScope& operator=(const ProfScope&) = delete;

 private:
  std::string_view label_;
};

}  // namespace tolvik::lib

#define TOLVIK_PROF_CAT2(a, b) a##b
#define TOLVIK_PROF_CAT(a, b) TOLVIK_PROF_CAT2(a, b)
// TOLVIK_PROF("tolvik::geo::shape::polygon::get_polygon_area");
#define TOLVIK_PROF(label) ::tolvik::lib::ProfScope TOLVIK_PROF_CAT(prof_scope_, __LINE__)(label)
