/*
 * Pins down the exact text of the library's errors, the state of its allocator and the report of
 * its profiler. The error and allocator tests call the library directly, while the profiler tests
 * work on a thread of their own. There labels are opened and closed, the summary is taken on that
 * same thread as a string, and the string is searched after the join. Sleeps give the timed scopes
 * known minimum lengths, so the tests compare order, counts and shares instead of exact times.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/alloc.hpp"
#include "lib/error.hpp"
#include "lib/prof.hpp"

using tolvik::lib::ErrorKind;
using tolvik::lib::TolvikError;

TEST(TolvikError, Messages) {
  EXPECT_EQ(TolvikError::invalid_polygon(2).message(), "polygon must have at least 3 vertices, got 2");
  EXPECT_EQ(TolvikError::unknown_command_type(-1).message(), "unknown command type: -1");
  EXPECT_EQ(TolvikError(ErrorKind::Cancelled).message(), "cancelled");
  EXPECT_EQ(TolvikError(ErrorKind::EmptyGeometry).message(), "geometry is empty");
  EXPECT_EQ(TolvikError(ErrorKind::SvgEmptyPath).message(), "SVG path data is empty");
  EXPECT_EQ(TolvikError::multi_axis(5).message(), "AxisRepr(5) combines multiple axes, expected a single axis");
  EXPECT_EQ(TolvikError::not_single_axis(3).message(), "AxisRepr(3) is not a single axis");
  EXPECT_EQ(TolvikError(ErrorKind::RoutingError, "no path").message(), "routing error: no path");
  EXPECT_EQ(TolvikError(ErrorKind::ResumePointNotFound, "x").message(), "resume point not found: x");
  EXPECT_EQ(TolvikError(ErrorKind::SvgParseError, "bad").message(), "failed to parse SVG: bad");
  EXPECT_EQ(TolvikError(ErrorKind::InternalError, "boom").message(), "internal error: boom");
}

TEST(TolvikError, DebugForm) {
  EXPECT_EQ(TolvikError(ErrorKind::SvgEmptyPath).debug(), "SvgEmptyPath");
  EXPECT_EQ(TolvikError::invalid_polygon(2).debug(), "InvalidPolygon(2)");
  // The payload a"b is printed in quotes with its own quote escaped, so the debug text reads
  // ContourError("a\"b").
  EXPECT_EQ(TolvikError(ErrorKind::ContourError, "a\"b").debug(), "ContourError(\"a\\\"b\")");
  EXPECT_EQ(TolvikError::multi_axis(3).debug(), "MultiAxis(AxisRepr(3))");
}

TEST(Allocator, ConfiguredOnFirstAllocation) {
#ifdef TOLVIK_SANITIZE
  // GTEST_SKIP returns from the test, so the checks below do not run in a sanitizer build.
  GTEST_SKIP() << "a sanitizer build keeps the runtime's operator new";
#endif
  // The allocation has to come before the two queries, because the configuration is expected to
  // exist once a first request has been served.
  auto* v = new std::vector<int>(100);
  delete v;
  EXPECT_TRUE(tolvik::lib::allocator_configured());
  EXPECT_EQ(tolvik::lib::allocator_purge_delay(), 0);
}

TEST(Allocator, AlignedAndZeroed) {
  void* p = tolvik::lib::alloc_zeroed(256, 64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(static_cast<unsigned char*>(p)[i], 0);
  // The block may move when it grows from 256 to 4096 bytes, so p is overwritten and the alignment
  // is passed and checked again. The old pointer must not be used or freed after this.
  p = tolvik::lib::realloc(p, 4096, 64);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
  tolvik::lib::free(p);
}

namespace {

// Runs `body` on a fresh thread so it sees an empty profile, and returns its summary.
template <class F>
std::string on_fresh_thread(F body) {
  std::string out;
  // The summary is taken inside the thread because the profile belongs to the thread that recorded
  // it. Capturing by reference is sound since join() below ends the thread before out is read or
  // leaves scope.
  std::thread t([&] {
    body();
    out = tolvik::lib::prof_summary();
  });
  t.join();
  return out;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Cuts out the whole report line holding the first "name: ", or returns an empty string if there
// is none. With no newline before the match, rfind gives npos and adding 1 wraps to 0, the start
// of the text. The match is a plain substring, so a name that ends another label finds that label
// too.
std::string line_of(const std::string& summary, const std::string& name) {
  auto pos = summary.find(name + ": ");
  if (pos == std::string::npos) return {};
  auto start = summary.rfind('\n', pos) + 1;
  return summary.substr(start, summary.find('\n', pos) - start);
}

}  // namespace

TEST(Profiler, EmptyReport) {
  std::string s = on_fresh_thread([] {});
  // 56 spaces and the four letters of WALL make 60 characters, the same column in which the labels
  // end.
  std::string wall = std::string(56, ' ') + "WALL:      0.0ms\n";
  EXPECT_EQ(s, "\n=== PROFILING SUMMARY ===\n" + wall + "===========================\n\n");
}

TEST(Profiler, NestedLabelsAndShares) {
  std::string s = on_fresh_thread([] {
    const tolvik::lib::ProfOn timing;
    // An explicit start and end pair also records without a ProfOn, as the open-scope test below
    // shows; the TOLVIK_PROF scopes are what need it.
    tolvik::lib::prof_start("outer");
    for (int i = 0; i < 2; ++i) {
      TOLVIK_PROF("tolvik::geo::inner");
      // Two rounds of 20 ms give the inner label at least 40 ms, and the extra 10 ms below belong
      // to the outer one alone. That gap fixes the order of the two lines.
      sleep_ms(20);
    }
    sleep_ms(10);
    tolvik::lib::prof_end("outer");
  });
  std::string inner = line_of(s, "geo::inner");
  ASSERT_FALSE(inner.empty()) << s;
  // Right-aligned in 60 characters, with the "tolvik::" prefix removed.
  EXPECT_EQ(inner.find("geo::inner"), 60u - 10u);
  EXPECT_NE(inner.find("      2 calls, avg "), std::string::npos) << inner;
  std::string outer = line_of(s, "outer");
  // The outer label spans all the timed work on this thread, so its share of the wall time is the
  // full 100%.
  EXPECT_NE(outer.find("(100.0%)"), std::string::npos) << outer;
  // Largest total first.
  EXPECT_LT(s.find("outer: "), s.find("geo::inner: "));
}

TEST(Profiler, ScopesAreTimedOnlyWhileWanted) {
  std::string s = on_fresh_thread([] {
    { TOLVIK_PROF("tolvik::off"); }
    {
      const tolvik::lib::ProfOn timing;
      TOLVIK_PROF("tolvik::on");
    }
    // A scope opened while wanted is closed even when no longer wanted.
    std::optional<tolvik::lib::ProfOn> timing(std::in_place);
    {
      TOLVIK_PROF("tolvik::straddles");
      // Timing is switched off while the scope is still open; the scope itself ends at the next
      // brace and must still be counted once.
      timing.reset();
    }
    const tolvik::lib::ProfOn not_wanted(false);
    { TOLVIK_PROF("tolvik::off_again"); }
  });
  // Searching for "off: " does not match "off_again: ", so each label needs its own check.
  EXPECT_EQ(s.find("off: "), std::string::npos) << s;
  EXPECT_EQ(s.find("off_again: "), std::string::npos) << s;
  EXPECT_NE(line_of(s, "on").find("1 calls"), std::string::npos) << s;
  EXPECT_NE(line_of(s, "straddles").find("1 calls"), std::string::npos) << s;
}

TEST(Profiler, UnmatchedEndChangesNothingAndReportsRepeat) {
  std::string a, b;
  std::thread t([&] {
    tolvik::lib::prof_end("never-opened");
    tolvik::lib::prof_start("x");
    tolvik::lib::prof_end("x");
    a = tolvik::lib::prof_summary();
    // Taken right after the first with nothing recorded between, so equal texts show that a report
    // does not clear or alter the profile.
    b = tolvik::lib::prof_summary();
  });
  t.join();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.find("never-opened"), std::string::npos);
}

TEST(Profiler, ReportInsideOpenScopeCountsRunningWall) {
  std::string s = on_fresh_thread([] {
    tolvik::lib::prof_start("open");
    sleep_ms(15);
    std::string inside = tolvik::lib::prof_summary();
    // A label that is still open has no line yet, but its 15 ms already count in the wall time.
    // The line appears once prof_end has run.
    EXPECT_EQ(inside.find("open: "), std::string::npos);
    EXPECT_EQ(inside.find("WALL:      0.0ms"), std::string::npos);
    tolvik::lib::prof_end("open");
  });
  EXPECT_NE(s.find("open: "), std::string::npos);
}

TEST(Profiler, LongLabelIsNotCut) {
  // 27 characters plus 50 make 77, more than the 60 of the label column. The label must then start
  // right after the newline, with no padding and nothing cut off.
  std::string label = "adaptive_clearing: assemble" + std::string(50, 'x');
  std::string s = on_fresh_thread([&] {
    const tolvik::lib::ProfOn timing;
    TOLVIK_PROF(label);
  });
  EXPECT_NE(s.find("\n" + label + ": "), std::string::npos);
}
