#pragma once
// The R-tree of the code base (Boost.Geometry's, bulk-loaded) over the boxes of
// a fixed list of items. Boost.Geometry is heavy: include this only from the
// .cpp files that query by box or point.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>

#include "geo/types.hpp"

namespace tolvik::geo::algo {

class BoxRTree {
 public:
  explicit BoxRTree(const std::vector<Rect>& boxes) {
    std::vector<Value> values;
    values.reserve(boxes.size());
    for (std::size_t k = 0; k < boxes.size(); ++k) {
      const Rect& r = boxes[k];
      if (well_formed(r))
        values.push_back({Box({r.x_min, r.y_min}, {r.x_max, r.y_max}), k});
      else
        loose_.push_back({r, k});
    }
    tree_ = Tree(values.begin(), values.end());
  }

  // The items whose closed box meets `box` (touching counts, NaN meets
  // nothing), in increasing order of index.
  void query(const Rect& box, std::vector<std::size_t>& out) const {
    out.clear();
    if (std::isnan(box.x_min) || std::isnan(box.y_min) || std::isnan(box.x_max) || std::isnan(box.y_max)) return;
    if (box.x_min <= box.x_max && box.y_min <= box.y_max) {
      const Box q({box.x_min, box.y_min}, {box.x_max, box.y_max});
      for (auto it = tree_.qbegin(boost::geometry::index::intersects(q)); it != tree_.qend(); ++it)
        out.push_back(it->second);
    } else {
      // An inverted query box can still meet boxes by the closed-interval test.
      for (const Value& v : tree_)
        if (meets(rect_of(v.first), box)) out.push_back(v.second);
    }
    for (const auto& [r, k] : loose_)
      if (meets(r, box)) out.push_back(k);
    std::sort(out.begin(), out.end());
  }

  void query(Point p, std::vector<std::size_t>& out) const { query(Rect{p.x, p.y, p.x, p.y}, out); }

 private:
  using BPoint = boost::geometry::model::point<double, 2, boost::geometry::cs::cartesian>;
  using Box = boost::geometry::model::box<BPoint>;
  using Value = std::pair<Box, std::size_t>;
  using Tree = boost::geometry::index::rtree<Value, boost::geometry::index::rstar<16>>;

  // Finite and not inverted: what the tree's packing handles; other boxes are
  // tested one by one with the same closed-interval rule.
  static bool well_formed(const Rect& r) {
    return std::isfinite(r.x_min) && std::isfinite(r.y_min) && std::isfinite(r.x_max) && std::isfinite(r.y_max) &&
           r.x_min <= r.x_max && r.y_min <= r.y_max;
  }
  static bool meets(const Rect& a, const Rect& b) {
    return a.x_min <= b.x_max && b.x_min <= a.x_max && a.y_min <= b.y_max && b.y_min <= a.y_max;
  }
  static Rect rect_of(const Box& b) {
    return {b.min_corner().get<0>(), b.min_corner().get<1>(), b.max_corner().get<0>(), b.max_corner().get<1>()};
  }

  Tree tree_;
  std::vector<std::pair<Rect, std::size_t>> loose_;
};

}  // namespace tolvik::geo::algo
