/*
 * Finds where a scalar function crosses zero, by bisection, by the secant method, by interpolation
 * inside a bracket, or from one pass over seven fixed samples. The public solvers forward to
 * shared implementations, whose tracked flag also records the successive estimates in the result's
 * history. Numerical trouble is reported through the status, not thrown, so callers must read it
 * before using the root.
 */
#include "geo/algo/rootfind.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "lib/error.hpp"

namespace tolvik::geo::algo::rootfind {

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kEpsilon = 2.220446049250313e-16;

// Comparing sign bits avoids a product that could underflow to zero. A zero has a sign bit as
// well, so the bracketing solvers test their end values for zero first.
bool differ_in_sign(double a, double b) { return std::signbit(a) != std::signbit(b); }

RootResult make(double root, RootStatus status, std::uint64_t count) { return RootResult{root, status, count, {}}; }

// Called before f is evaluated at all, so an excessive limit is turned down at no cost.
void check_max_iter(std::uint64_t max_iter) {
  lib::require_count_at_most(static_cast<double>(max_iter), static_cast<double>(kMaxIterLimit), "max_iter");
}

// Keeps the root between lo and hi by holding f(lo) and f(hi) at opposite signs; after the start
// only flo is needed to decide which half to keep. Expects lo <= hi, since a negative width would
// pass the tolerance test at once.
RootResult bisect_impl(const Function& f, double lo, double hi, double tol, std::uint64_t max_iter,
                       bool tracked) {
  check_max_iter(max_iter);
  double flo = f(lo);
  const double fhi = f(hi);
  if (!std::isfinite(flo) || !std::isfinite(fhi)) return make(kNan, RootStatus::Diverged, 0);
  if (flo == 0.0) return make(lo, RootStatus::Converged, 0);
  if (fhi == 0.0) return make(hi, RootStatus::Converged, 0);
  if (!differ_in_sign(flo, fhi)) return make(kNan, RootStatus::NoBracket, 0);
  RootResult r;
  for (std::uint64_t i = 1; i <= max_iter; ++i) {
    const double mid = (lo + hi) * 0.5;
    if (tracked) r.history.push_back(mid);
    const double fm = f(mid);
    if (!std::isfinite(fm)) {
      r.root = mid, r.status = RootStatus::Diverged, r.count = i;
      return r;
    }
    // Half the width bounds the error of mid. From 0 to 1 with tol 0.1 the half widths are 0.5,
    // 0.25, 0.125 and 0.0625, so the fourth midpoint is accepted unless f hits zero earlier.
    if (fm == 0.0 || (hi - lo) * 0.5 <= tol) {
      r.root = mid, r.status = RootStatus::Converged, r.count = i;
      return r;
    }
    if (!differ_in_sign(fm, flo)) {
      lo = mid;
      flo = fm;
    } else {
      hi = mid;
    }
  }
  // Out of iterations, a tracked run reports the lower end of the remaining bracket and an
  // untracked one its midpoint, where f has not been evaluated.
  r.root = tracked ? lo : (lo + hi) * 0.5;
  r.status = RootStatus::MaxIter;
  r.count = max_iter;
  return r;
}

// Draws a line through the last two points and moves to where it crosses zero. Nothing brackets
// the root, so the estimates may leave the range between x0 and x1. Each pass costs one call of f,
// as the previous value is carried over.
RootResult secant_impl(const Function& f, double x0, double x1, double tol, std::uint64_t max_iter,
                       bool tracked) {
  check_max_iter(max_iter);
  RootResult r;
  if (tracked) r.history = {x0, x1};
  auto done = [&r](double root, RootStatus status, std::uint64_t count) {
    r.root = root, r.status = status, r.count = count;
    return r;
  };
  const double f0 = f(x0);
  if (!std::isfinite(f0)) return done(x0, RootStatus::Diverged, 0);
  // The count differs by mode here: a root at x0 is reported as 1 when tracked and 0 otherwise.
  if (f0 == 0.0) return done(x0, RootStatus::Converged, tracked ? 1 : 0);
  double xp = x0, fp = f0, xk = x1;
  for (std::uint64_t i = 1;; ++i) {
    // Tested before f is called, so max_iter 0 returns x1 unevaluated.
    if (i > max_iter) return done(xk, RootStatus::MaxIter, max_iter);
    const double fk = f(xk);
    if (!std::isfinite(fk)) return done(xk, RootStatus::Diverged, i);
    if (fk == 0.0) return done(xk, RootStatus::Converged, i);
    // A nearly flat line would divide by almost zero and throw the next estimate far away.
    if (std::fabs(fk - fp) < kEpsilon) return done(xk, RootStatus::Diverged, i);
    // For x * x - 2 with points 1 and 2 the values are -1 and 2, so xn = 2 - 1 * 2 / 3 = 1.333.
    const double xn = xk - (xk - xp) * fk / (fk - fp);
    if (!std::isfinite(xn)) return done(xk, RootStatus::Diverged, i);
    if (tracked) r.history.push_back(xn);
    // Convergence is judged by the step alone; f is not evaluated at the returned xn.
    if (std::fabs(xn - xk) <= tol) return done(xn, RootStatus::Converged, i);
    xp = xk;
    fp = fk;
    xk = xn;
  }
}

RootResult illinois_impl(const Function& f, double a, double b, double tol, std::uint64_t max_iter,
                         bool tracked) {
  check_max_iter(max_iter);
  double fa = f(a);
  double fb = f(b);
  if (!std::isfinite(fa) || !std::isfinite(fb)) return make(kNan, RootStatus::Diverged, 0);
  if (fa == 0.0) return make(a, RootStatus::Converged, 0);
  if (fb == 0.0) return make(b, RootStatus::Converged, 0);
  if (!differ_in_sign(fa, fb)) return make(kNan, RootStatus::NoBracket, 0);
  enum class Side { None, A, B } last = Side::None;
  RootResult r;
  auto done = [&r](double root, RootStatus status, std::uint64_t count) {
    r.root = root, r.status = status, r.count = count;
    return r;
  };
  for (std::uint64_t i = 1; i <= max_iter; ++i) {
    // The end values have opposite signs, so fb - fa does not cancel and x falls between a and b.
    const double x = b - (b - a) * fb / (fb - fa);
    if (!std::isfinite(x)) return done(x, RootStatus::Diverged, i);
    if (tracked) r.history.push_back(x);
    const double fx = f(x);
    if (!std::isfinite(fx)) return done(x, RootStatus::Diverged, i);
    // One tolerance serves both the bracket width and the size of f, so a shallow function can be
    // accepted while x is still some way from the root.
    if (fx == 0.0 || std::fabs(b - a) <= tol || std::fabs(fx) <= tol) return done(x, RootStatus::Converged, i);
    if (differ_in_sign(fx, fa)) {
      // Two replacements of b in a row: halve the retained end value so a moves too.
      if (last == Side::B) fa *= 0.5;
      b = x;
      fb = fx;
      last = Side::B;
    } else {
      a = x;
      fa = fx;
      last = Side::A;
    }
  }
  return done((a + b) * 0.5, RootStatus::MaxIter, max_iter);
}

}  // namespace

const char* root_status_name(RootStatus status) noexcept {
  switch (status) {
    case RootStatus::Converged:
      return "Converged";
    case RootStatus::NoBracket:
      return "NoBracket";
    case RootStatus::MaxIter:
      return "MaxIter";
    case RootStatus::Diverged:
      return "Diverged";
  }
  // A value that matches no case, such as one made by a cast, gets the same name as Diverged.
  return "Diverged";
}

// Untracked variants leave the history empty, so their memory does not grow with the iterations.
RootResult bisect(const Function& f, double lo, double hi, double tol, std::uint64_t max_iter) {
  return bisect_impl(f, lo, hi, tol, max_iter, false);
}
RootResult bisect_tracked(const Function& f, double lo, double hi, double tol, std::uint64_t max_iter) {
  return bisect_impl(f, lo, hi, tol, max_iter, true);
}
RootResult solve_secant(const Function& f, double x0, double x1, double tol, std::uint64_t max_iter) {
  return secant_impl(f, x0, x1, tol, max_iter, false);
}
RootResult solve_secant_tracked(const Function& f, double x0, double x1, double tol, std::uint64_t max_iter) {
  return secant_impl(f, x0, x1, tol, max_iter, true);
}
RootResult solve_illinois(const Function& f, double lo, double hi, double tol, std::uint64_t max_iter) {
  return illinois_impl(f, lo, hi, tol, max_iter, false);
}
RootResult solve_illinois_tracked(const Function& f, double lo, double hi, double tol, std::uint64_t max_iter) {
  return illinois_impl(f, lo, hi, tol, max_iter, true);
}

// Converged here means that a sign change was found and interpolated once, not that a tolerance
// was met. The count is the seven calls of f.
RootResult bracket_grid(const Function& f, double heading, double max_deflection) {
  // In ascending order, because neighbours are paired below; heading 10 with deflection 5 samples
  // 5, 7, 9, 10, 11, 13 and 15.
  static constexpr std::array<double, 7> kRatios = {-1.0, -0.6, -0.2, 0.0, 0.2, 0.6, 1.0};
  std::array<double, 7> x{};
  std::array<double, 7> y{};
  for (std::size_t k = 0; k < kRatios.size(); ++k) x[k] = heading + max_deflection * kRatios[k];
  // The centre sample is taken first, at the heading itself.
  y[3] = f(heading);
  for (std::size_t k : {0, 1, 2, 4, 5, 6}) y[k] = f(x[k]);
  for (std::size_t k = 0; k + 1 < kRatios.size(); ++k) {
    const double ya = y[k], yb = y[k + 1];
    if (std::isfinite(ya) && std::isfinite(yb) && differ_in_sign(ya, yb)) {
      const double xa = x[k], xb = x[k + 1];
      // Values 3 at x = 9 and -1 at x = 10 give 9 - 1 * (3 / -4) = 9.75. The first pair with a
      // sign change wins.
      return make(xa - (xb - xa) * (ya / (yb - ya)), RootStatus::Converged, 7);
    }
  }
  // NaN samples never win; when every sample is NaN the first one is returned.
  std::size_t best = 0;
  double best_abs = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < kRatios.size(); ++k) {
    if (std::fabs(y[k]) < best_abs) {
      best_abs = std::fabs(y[k]);
      best = k;
    }
  }
  // Even without a bracket the caller gets a usable position, the sample where f came closest to
  // zero.
  return make(x[best], RootStatus::NoBracket, 7);
}

}  // namespace tolvik::geo::algo::rootfind
