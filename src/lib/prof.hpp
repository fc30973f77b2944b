#pragma once
#include <atomic>
#include <string>
#include <string_view>

namespace tolvik::lib {

// Per-thread timing. Labels are "tolvik::<module path>::<function>".
// Scopes are timed only while some caller wants a report (a ProfOn is alive):
// otherwise a scope costs one relaxed load, where two clock reads, a string
// key and a map update would be a tenth of a long clearing.
void prof_start(std::string_view label);
void prof_end(std::string_view label);
// Prints the calling thread's whole history to the C stdout stream.
void prof_report();
// The text prof_report prints.
std::string prof_summary();

namespace prof_detail {
inline std::atomic<int> wanted{0};
}

inline bool prof_enabled() { return prof_detail::wanted.load(std::memory_order_relaxed) > 0; }

// Times scopes, on every thread, for as long as it lives: held by an operation
// that prints a report after its work.
class ProfOn {
 public:
  explicit ProfOn(bool on = true) : on_(on) {
    if (on_) prof_detail::wanted.fetch_add(1, std::memory_order_relaxed);
  }
  ~ProfOn() {
    if (on_) prof_detail::wanted.fetch_sub(1, std::memory_order_relaxed);
  }
  ProfOn(const ProfOn&) = delete;
  ProfOn& operator=(const ProfOn&) = delete;

 private:
  bool on_;
};

// Brackets a scope: prof_start on entry, prof_end on every way out, when
// timing was on at the entry.
class ProfScope {
 public:
  explicit ProfScope(std::string_view label) : label_(label), on_(prof_enabled()) {
    if (on_) prof_start(label_);
  }
  ~ProfScope() {
    if (on_) prof_end(label_);
  }
  ProfScope(const ProfScope&) = delete;
  ProfScope& operator=(const ProfScope&) = delete;

 private:
  std::string_view label_;
  bool on_;
};

}  // namespace tolvik::lib

#define TOLVIK_PROF_CAT2(a, b) a##b
#define TOLVIK_PROF_CAT(a, b) TOLVIK_PROF_CAT2(a, b)
// TOLVIK_PROF("tolvik::geo::shape::polygon::get_polygon_area");
#define TOLVIK_PROF(label) ::tolvik::lib::ProfScope TOLVIK_PROF_CAT(prof_scope_, __LINE__)(label)
