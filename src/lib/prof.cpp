/*
 * Collects timings per label on each thread and formats them as a table. prof_start notes a start
 * time and prof_end moves the elapsed time into the label's total and call count. A depth counter
 * shared by all labels of the thread marks the outermost scope, whose span is added to the wall
 * time, so idle time between outermost scopes is left out. A summary reads this data and clears
 * nothing, so later reports include earlier work.
 */
#include "lib/prof.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tolvik::lib {

namespace {

using Clock = std::chrono::steady_clock;

// Durations as whole seconds plus nanoseconds, so a sum can be checked for
// overflow of the 64-bit seconds.
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;

  static Duration from(Clock::duration d) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    if (ns < 0) ns = 0;
    return {static_cast<std::uint64_t>(ns / 1000000000), static_cast<std::uint32_t>(ns % 1000000000)};
  }
  // Both nanos are below one second, so their sum fits 32 bits and carries at most once: 1.7 s +
  // 0.6 s gives 1300000000 ns, stored as 2 s and 300000000 ns. Nothing is stored if the seconds
  // wrap.
  void add(Duration o) {
    std::uint64_t s = secs + o.secs;
    std::uint32_t n = nanos + o.nanos;
    if (n >= 1000000000u) {
      n -= 1000000000u;
      ++s;
    }
    if (s < secs) throw std::overflow_error("overflow when adding durations");
    secs = s;
    nanos = n;
  }
  double seconds() const { return static_cast<double>(secs) + nanos / 1e9; }
};

struct ProfileData {
  Duration wall_total;
  std::optional<Clock::time_point> wall_start;
  std::unordered_map<std::string, Clock::time_point> open_starts;
  std::unordered_map<std::string, Duration> totals;
  std::unordered_map<std::string, std::uint64_t> counts;
  std::uint32_t depth = 0;
  // Insertion order of totals: equal totals are printed in first-seen order.
  std::vector<std::string> order;
};

// One instance per thread, so no locking is needed, and work timed on another thread does not show
// in this one's report.
ProfileData& prof() {
  thread_local ProfileData data;
  return data;
}

void appendf(std::string& out, const char* fmt, auto... args) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, fmt, args...);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buf) {
    out.append(buf, static_cast<size_t>(n));
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt, args...);
    out.append(big.data(), static_cast<size_t>(n));
  }
}

}  // namespace

void prof_start(std::string_view label) {
  ProfileData& p = prof();
  if (p.depth == 0) p.wall_start = Clock::now();
  ++p.depth;
  std::string key(label);
  // Opening a label that is still open replaces its start. With nested scopes of one label the
  // inner one is timed, and the outer end finds no start and only lowers the depth.
  p.open_starts[std::move(key)] = Clock::now();
}

void prof_end(std::string_view label) {
  ProfileData& p = prof();
  // The clock is read before the map work, which keeps that work out of the label's time.
  auto now = Clock::now();
  auto it = p.open_starts.find(std::string(label));
  if (it != p.open_starts.end()) {
    Duration d = Duration::from(now - it->second);
    auto [tot, inserted] = p.totals.try_emplace(it->first);
    if (inserted) p.order.push_back(it->first);
    tot->second.add(d);
    ++p.counts[it->first];
    p.open_starts.erase(it);
  }
  std::uint32_t before = p.depth;
  if (p.depth > 0) --p.depth;
  if (before <= 1 && p.wall_start) {
    p.wall_total.add(Duration::from(now - *p.wall_start));
    p.wall_start.reset();
  }
}

std::string prof_summary() {
  const ProfileData& p = prof();
  std::vector<std::pair<const std::string*, Duration>> rows;
  rows.reserve(p.order.size());
  // Rows point into p.order, which must not change while they are in use.
  for (const auto& label : p.order) rows.emplace_back(&label, p.totals.at(label));
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.second.seconds() > b.second.seconds();
  });
  Duration wall = p.wall_total;
  // An outermost scope still running counts up to now.
  if (p.depth > 0 && p.wall_start) wall.add(Duration::from(Clock::now() - *p.wall_start));
  double wall_s = wall.seconds();
  double wall_ms = wall_s * 1000.0;

  std::string out = "\n=== PROFILING SUMMARY ===\n";
  for (const auto& [label, total] : rows) {
    std::string_view name = *label;
    if (name.size() >= 8 && name.substr(0, 8) == "tolvik::") name.remove_prefix(8);
    double secs = total.seconds();
    double ms = secs * 1000.0;
    // Nested scopes each count their full span, so shares can add up to more than 100%.
    double share = wall_ms > 0.0 ? secs * 100.0 / wall_s : 0.0;
    auto c = p.counts.find(*label);
    std::uint64_t calls = c == p.counts.end() ? 0 : c->second;
    // prof_end counts a label in the same call that adds it to order, so calls is at least 1 in
    // the division.
    appendf(out, "%60.*s: %8.1fms (%5.1f%%) %6llu calls, avg %.3fms\n", static_cast<int>(name.size()),
            name.data(), ms, share, static_cast<unsigned long long>(calls), ms / static_cast<double>(calls));
  }
  appendf(out, "%60s: %8.1fms\n", "WALL", wall_ms);
  out += "===========================\n\n";
  return out;
}

void prof_report() {
  std::string s = prof_summary();
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

}  // namespace tolvik::lib
