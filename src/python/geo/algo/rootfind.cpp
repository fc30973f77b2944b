// tolvik.geo.algo.rootfind: 1D root finders over Python callables.
#include <nanobind/nanobind.h>
#include <nanobind/stl/vector.h>

#include <cstdint>
#include <limits>

#include "geo/algo/rootfind.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

namespace rf = geo::algo::rootfind;

// Calls f with one float; a result that is not convertible to float counts as
// NaN, while an exception raised by the call itself propagates.
rf::Function wrap(const nb::object& f) {
  // The closure keeps a reference to f and not a copy, so it must not outlive the caller's object.
  // The bindings below meet this by passing it straight into a solver that finishes within the
  // same expression.
  return [&f](double x) -> double {
    // If the callable raises, nanobind throws here and the exception unwinds through the solver,
    // so no partial result is returned.
    nb::object result = f(x);
    const double v = PyFloat_AsDouble(result.ptr());
    // PyFloat_AsDouble returns -1.0 on failure, but -1.0 is also a valid function value, so the
    // error flag decides. An int result such as 3 becomes 3.0, while None or a string becomes NaN.
    if (v == -1.0 && PyErr_Occurred()) {
      // The pending error must be cleared before returning normally, or Python would later see a
      // result with an exception still set.
      PyErr_Clear();
      return std::numeric_limits<double>::quiet_NaN();
    }
    return v;
  };
}

// Packs a result as (root, status, count). The status leaves as its name, so Python callers
// compare strings and need no enum class.
nb::tuple plain(const rf::RootResult& r) {
  return nb::make_tuple(r.root, rf::root_status_name(r.status), r.count);
}

// Same first three items as plain, with the history appended as a fourth, so callers of the two
// kinds unpack different lengths.
nb::tuple tracked(const rf::RootResult& r) {
  return nb::make_tuple(r.root, rf::root_status_name(r.status), r.count, r.history);
}


}  // namespace

// The bindings share one pattern: wrap the Python callable, run the core solver, then pack the
// result with plain or tracked. Bounds, tolerances and limits are passed on unchanged, so checks
// on their values belong to the core.
void register_geo_algo_rootfind(Module& algo) {
  Module m = new_module("rootfind", "1D root-finding methods: bisection, secant, Illinois.");

  // The nb::object parameter owns a reference to the callable for the whole call, which keeps the
  // reference held by wrap valid. A negative max_iter does not fit std::uint64_t, so nanobind
  // refuses it with a TypeError before the solver starts.
  def(
      m, "bisect",
      [](nb::object f, double lo, double hi, double tol, std::uint64_t max_iter) {
        return plain(rf::bisect(wrap(f), lo, hi, tol, max_iter));
      },
      nb::arg("f"), nb::arg("lo"), nb::arg("hi"), nb::arg("tol"), nb::arg("max_iter"),
      nb::sig("def bisect(f, lo, hi, tol, max_iter)"),
      "Bisection root-finding.\n\n"
      ":param f: Function of one float.\n"
      ":param lo: Lower end of the bracket.\n"
      ":param hi: Upper end of the bracket.\n"
      ":param tol: Convergence tolerance.\n"
      ":param max_iter: Maximum iterations.\n"
      ":returns: ``(root, status_string, iteration_count)``.\n"
      ":raises ValueError: When max_iter exceeds its limit.");

  // Has neither a tolerance nor an iteration limit; the third item returned is the core's count,
  // as with the other solvers.
  def(
      m, "bracket_grid",
      [](nb::object f, double heading, double max_deflection) {
        return plain(rf::bracket_grid(wrap(f), heading, max_deflection));
      },
      nb::arg("f"), nb::arg("heading"), nb::arg("max_deflection"),
      nb::sig("def bracket_grid(f, heading, max_deflection)"),
      "7-sample angular grid search with linear interpolation.\n\n"
      ":param f: Function of one float.\n"
      ":param heading: Centre of the search.\n"
      ":param max_deflection: Largest offset from the heading that is sampled.\n"
      ":returns: ``(root, status_string, sample_count)``.");

  // Takes two estimates in place of a bracket, but the argument types match those of bisect, so
  // mixing up the two solvers still compiles.
  def(
      m, "solve_secant",
      [](nb::object f, double x0, double x1, double tol, std::uint64_t max_iter) {
        return plain(rf::solve_secant(wrap(f), x0, x1, tol, max_iter));
      },
      nb::arg("f"), nb::arg("x0"), nb::arg("x1"), nb::arg("tol"), nb::arg("max_iter"),
      nb::sig("def solve_secant(f, x0, x1, tol, max_iter)"),
      "Secant root-finding.\n\n"
      ":param f: Function of one float.\n"
      ":param x0: First estimate.\n"
      ":param x1: Second estimate.\n"
      ":param tol: Convergence tolerance.\n"
      ":param max_iter: Maximum iterations.\n"
      ":returns: ``(root, status_string, iteration_count)``.\n"
      ":raises ValueError: When max_iter exceeds its limit.");

  // Takes the same arguments in the same order as bisect, so a caller can switch between them
  // without other changes.
  def(
      m, "solve_illinois",
      [](nb::object f, double lo, double hi, double tol, std::uint64_t max_iter) {
        return plain(rf::solve_illinois(wrap(f), lo, hi, tol, max_iter));
      },
      nb::arg("f"), nb::arg("lo"), nb::arg("hi"), nb::arg("tol"), nb::arg("max_iter"),
      nb::sig("def solve_illinois(f, lo, hi, tol, max_iter)"),
      "Illinois (safeguarded false-position) root-finding.\n\n"
      ":param f: Function of one float.\n"
      ":param lo: Lower end of the bracket.\n"
      ":param hi: Upper end of the bracket.\n"
      ":param tol: Convergence tolerance.\n"
      ":param max_iter: Maximum iterations.\n"
      ":returns: ``(root, status_string, iteration_count)``.\n"
      ":raises ValueError: When max_iter exceeds its limit.");

  // Calls a separate core function and not bisect with a flag, so a change to one core solver does
  // not by itself reach the other.
  def(
      m, "bisect_tracked",
      [](nb::object f, double lo, double hi, double tol, std::uint64_t max_iter) {
        return tracked(rf::bisect_tracked(wrap(f), lo, hi, tol, max_iter));
      },
      nb::arg("f"), nb::arg("lo"), nb::arg("hi"), nb::arg("tol"), nb::arg("max_iter"),
      nb::sig("def bisect_tracked(f, lo, hi, tol, max_iter)"),
      "Tracked bisection root-finding.\n\n"
      ":param f: Function of one float.\n"
      ":param lo: Lower end of the bracket.\n"
      ":param hi: Upper end of the bracket.\n"
      ":param tol: Convergence tolerance.\n"
      ":param max_iter: Maximum number of iterations.\n"
      ":returns: ``(root, status_string, iteration_count, history)``.\n"
      ":raises ValueError: When max_iter exceeds its limit.");

  // Must be packed with tracked; plain would also compile but would drop the history.
  def(
      m, "solve_secant_tracked",
      [](nb::object f, double x0, double x1, double tol, std::uint64_t max_iter) {
        return tracked(rf::solve_secant_tracked(wrap(f), x0, x1, tol, max_iter));
      },
      nb::arg("f"), nb::arg("x0"), nb::arg("x1"), nb::arg("tol"), nb::arg("max_iter"),
      nb::sig("def solve_secant_tracked(f, x0, x1, tol, max_iter)"),
      "Tracked secant method root-finding.\n\n"
      ":param f: Function of one float.\n"
      ":param x0: First estimate.\n"
      ":param x1: Second estimate.\n"
      ":param tol: Convergence tolerance.\n"
      ":param max_iter: Maximum number of iterations.\n"
      ":returns: ``(root, status_string, iteration_count, history)``.\n"
      ":raises ValueError: When max_iter exceeds its limit.");

  // The history is converted inside make_tuple, which needs the stl/vector.h casters if it is a
  // vector.
  def(
      m, "solve_illinois_tracked",
      [](nb::object f, double lo, double hi, double tol, std::uint64_t max_iter) {
        return tracked(rf::solve_illinois_tracked(wrap(f), lo, hi, tol, max_iter));
      },
      nb::arg("f"), nb::arg("lo"), nb::arg("hi"), nb::arg("tol"), nb::arg("max_iter"),
      nb::sig("def solve_illinois_tracked(f, lo, hi, tol, max_iter)"),
      "Tracked Illinois method root-finding.\n\n"
      ":param f: Function of one float.\n"
      ":param lo: Lower end of the bracket.\n"
      ":param hi: Upper end of the bracket.\n"
      ":param tol: Convergence tolerance.\n"
      ":param max_iter: Maximum number of iterations.\n"
      ":returns: ``(root, status_string, iteration_count, history)``.\n"
      ":raises ValueError: When max_iter exceeds its limit.");

  // Attached once the solvers are defined, then entered under the dotted name that an import
  // statement looks for.
  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.rootfind", m);
}

}  // namespace tolvik::py
