#pragma once
// One-dimensional root finders. Numerical trouble is reported by status,
// never thrown; an exception thrown by f itself passes through unchanged.
#include <cstdint>
#include <functional>
#include <vector>

namespace tolvik::geo::algo::rootfind {

enum class RootStatus : std::uint8_t { Converged = 0, NoBracket = 1, MaxIter = 2, Diverged = 3 };

const char* root_status_name(RootStatus status) noexcept;

struct RootResult {
  double root = 0.0;
  RootStatus status = RootStatus::Converged;
  std::uint64_t count = 0;
  // Every new estimate, in order; filled by the tracked solvers only.
  std::vector<double> history;
};

using Function = std::function<double(double)>;

// Largest accepted max_iter: each step calls back into f, so the count sizes the work.
inline constexpr std::uint64_t kMaxIterLimit = 1000000;

RootResult bisect(const Function& f, double lo, double hi, double tol, std::uint64_t max_iter);
RootResult bisect_tracked(const Function& f, double lo, double hi, double tol, std::uint64_t max_iter);
RootResult solve_secant(const Function& f, double x0, double x1, double tol, std::uint64_t max_iter);
RootResult solve_secant_tracked(const Function& f, double x0, double x1, double tol, std::uint64_t max_iter);
RootResult solve_illinois(const Function& f, double lo, double hi, double tol, std::uint64_t max_iter);
RootResult solve_illinois_tracked(const Function& f, double lo, double hi, double tol, std::uint64_t max_iter);
// Seven samples at heading + max_deflection * r, r in {-1, -0.6, -0.2, 0, 0.2, 0.6, 1};
// the first sign change is interpolated linearly. count is always 7.
RootResult bracket_grid(const Function& f, double heading, double max_deflection);

}  // namespace tolvik::geo::algo::rootfind
