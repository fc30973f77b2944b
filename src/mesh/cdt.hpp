#pragma once
// A constrained Delaunay triangulation behind a small interface, so the CDT
// headers stay in one file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::mesh {

class Triangulation {
 public:
  using Handle = std::uint32_t;
  // `cancelled` is polled while points and constraints go in; when it answers
  // true the call under way throws lib::TolvikError of kind Cancelled.
  explicit Triangulation(std::function<bool()> cancelled = {});
  ~Triangulation();
  Triangulation(const Triangulation&) = delete;
  Triangulation& operator=(const Triangulation&) = delete;

  // The vertex handle of p; a point equal to an earlier one gets its handle.
  // Refused (nullopt): a coordinate outside the range the exact predicates take.
  std::optional<Handle> insert(geo::Point p);
  // A constraint edge; one that crosses another throws std::runtime_error
  // from triangulate(). A constraint through a point is split there.
  void add_constraint(Handle a, Handle b);
  // The bounded faces, each counter-clockwise; call once.
  std::vector<std::array<Handle, 3>> triangulate();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The mesh vertex of each triangulation handle (handles count up from 0).
class HandleIndex {
 public:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  void reserve(std::size_t n) { index_.reserve(n); }
  void set(Triangulation::Handle h, std::uint64_t vertex) { slot(h) = vertex; }
  // False, leaving the first, when the handle has a vertex already.
  bool set_first(Triangulation::Handle h, std::uint64_t vertex) {
    std::uint64_t& s = slot(h);
    if (s != kNone) return false;
    s = vertex;
    return true;
  }
  std::uint64_t get(Triangulation::Handle h) const { return h < index_.size() ? index_[h] : kNone; }

 private:
  std::uint64_t& slot(Triangulation::Handle h) {
    if (h >= index_.size()) index_.resize(std::size_t{h} + 1, kNone);
    return index_[h];
  }
  std::vector<std::uint64_t> index_;
};

}  // namespace tolvik::mesh
