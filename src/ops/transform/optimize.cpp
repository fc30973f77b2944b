#include "ops/transform/optimize.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include "ops/transform/flip.hpp"
#include "ops/transform/nesting.hpp"
#include "ops/transform/rebuild.hpp"

namespace tolvik::ops::transform {

using container::Ops;

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

constexpr std::size_t kJobBudget = 10000;
constexpr std::size_t kMaxRefineUnits = 1000;
constexpr int kMaxPasses = 10;

using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
// Item index times two, plus one for the end point.
using Entry = std::pair<BPoint, std::uint64_t>;

struct XY {
  double x = 0.0, y = 0.0;
};

double dist(XY a, XY b) { return std::hypot(a.x - b.x, a.y - b.y); }

XY xy_of(const OpNode& n) {
  const geo::Point3* p = n.end();
  return p ? XY{p->x, p->y} : XY{};
}

// What the orderings need of an item: its two ends and whether it may run
// backwards.
struct Ends {
  XY start, end;
  bool can_flip = true;
};

struct Placed {
  std::size_t item;
  bool reversed;
};

XY placed_start(const std::vector<Ends>& items, const Placed& p) {
  return p.reversed ? items[p.item].end : items[p.item].start;
}
XY placed_end(const std::vector<Ends>& items, const Placed& p) {
  return p.reversed ? items[p.item].start : items[p.item].end;
}

// Cancellation is asked this often (items placed, or pairs weighed) so that
// it lands promptly in an ordering of many thousands of items.
constexpr std::size_t kPollItems = 1024;
constexpr std::size_t kPollPairs = std::size_t{1} << 18;

// Whether a 2-opt pass is cancelled, asked once every kPollPairs pairs;
// `weighed` counts the pairs of the row about to be weighed.
bool cancelled_after(std::size_t& work, std::size_t weighed, Callbacks& callbacks) {
  if (work >= kPollPairs) {
    work = 0;
    if (callbacks.is_cancelled()) return true;
  }
  work += weighed;
  return false;
}

// Greedy nearest neighbour from the first item; an item reached through its
// end is reversed when flipping is allowed and it may run backwards. With a
// precedence, only items whose predecessors are all placed are candidates,
// and the first candidate in input order starts; should the constraints
// form a cycle, the first unplaced item is released. Cancelled, the items not
// yet placed follow in their own order.
std::vector<Placed> nearest_order(const std::vector<Ends>& items, bool allow_flip, Callbacks& callbacks,
                                  const nesting::Precedence* prec = nullptr) {
  const std::size_t n = items.size();
  std::vector<Placed> out;
  if (n == 0) return out;
  out.reserve(n);
  std::vector<std::size_t> waiting(n, 0);
  std::vector<std::vector<std::uint32_t>> after;
  if (prec) {
    after.assign(n, {});
    for (std::size_t i = 0; i < n; ++i) {
      waiting[i] = prec->before[i].size();
      for (std::uint32_t b : prec->before[i]) after[b].push_back(static_cast<std::uint32_t>(i));
    }
  }
  std::vector<bool> placed(n, false), queued(n, false);
  bgi::rtree<Entry, bgi::rstar<16>> tree;
  auto enqueue = [&](std::size_t i) {
    queued[i] = true;
    tree.insert(Entry(BPoint(items[i].start.x, items[i].start.y), 2 * i));
    tree.insert(Entry(BPoint(items[i].end.x, items[i].end.y), 2 * i + 1));
  };
  auto release = [&](std::size_t g) {
    if (!prec) return;
    for (std::uint32_t s : after[g])
      if (--waiting[s] == 0 && !placed[s] && !queued[s]) enqueue(s);
  };
  std::size_t first = 0;
  while (first < n && waiting[first] > 0) ++first;
  if (first == n) first = 0;
  out.push_back({first, false});
  placed[first] = true;
  {
    std::vector<Entry> entries;
    entries.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
      if (i == first || waiting[i] > 0) continue;
      queued[i] = true;
      entries.emplace_back(BPoint(items[i].start.x, items[i].start.y), 2 * i);
      entries.emplace_back(BPoint(items[i].end.x, items[i].end.y), 2 * i + 1);
    }
    tree = bgi::rtree<Entry, bgi::rstar<16>>(entries.begin(), entries.end());
  }
  release(first);
  XY cur = items[first].end;
  std::vector<Entry> hit;
  std::size_t scan = 0;  // the lowest index that may still be unplaced
  while (out.size() < n) {
    if (out.size() % kPollItems == 0 && callbacks.is_cancelled()) {
      for (std::size_t i = 0; i < n; ++i)
        if (!placed[i]) out.push_back({i, false});
      return out;
    }
    if (tree.empty()) {  // a cycle of constraints: release the first waiting item
      while (scan < n && placed[scan]) ++scan;
      if (scan == n) break;
      enqueue(scan);
    }
    hit.clear();
    tree.query(bgi::nearest(BPoint(cur.x, cur.y), 1), std::back_inserter(hit));
    if (hit.empty()) break;
    const std::size_t g = static_cast<std::size_t>(hit[0].second / 2);
    const bool via_end = (hit[0].second & 1) != 0;
    const bool rev = allow_flip && via_end && items[g].can_flip;
    out.push_back({g, rev});
    placed[g] = true;
    cur = rev ? items[g].start : items[g].end;
    tree.remove(Entry(BPoint(items[g].start.x, items[g].start.y), 2 * g));
    tree.remove(Entry(BPoint(items[g].end.x, items[g].end.y), 2 * g + 1));
    release(g);
  }
  return out;
}

// Travel from item i through the block i+1..j reversed (members flipped
// where they may, `flipping` of them) to item j+1: the prefix sums give it
// when all or none of the members flip, a walk over the block otherwise.
double reversed_cost(const std::vector<Placed>& order, const std::vector<Ends>& items, bool allow_flip,
                     const std::vector<double>& fwd, const std::vector<double>& bwd, std::size_t flipping,
                     std::size_t i, std::size_t j) {
  const std::size_t n = order.size();
  const XY ei = placed_end(items, order[i]);
  double new_cost;
  if (flipping == j - i) {  // every member reversed: inner travel unchanged
    new_cost = dist(ei, placed_end(items, order[j])) + (fwd[j] - fwd[i + 1]);
    if (j + 1 < n) new_cost += dist(placed_start(items, order[i + 1]), placed_start(items, order[j + 1]));
  } else if (flipping == 0) {  // order reversed, directions kept
    new_cost = dist(ei, placed_start(items, order[j])) + (bwd[j] - bwd[i + 1]);
    if (j + 1 < n) new_cost += dist(placed_end(items, order[i + 1]), placed_start(items, order[j + 1]));
  } else {
    new_cost = 0.0;
    XY cur = ei;
    for (std::size_t k = j + 1; k-- > i + 1;) {
      Placed p = order[k];
      if (allow_flip && items[p.item].can_flip) p.reversed = !p.reversed;
      new_cost += dist(cur, placed_start(items, p));
      cur = placed_end(items, p);
    }
    if (j + 1 < n) new_cost += dist(cur, placed_start(items, order[j + 1]));
  }
  return new_cost;
}

// 2-opt over the placed order; item 0 never moves. Cancellation is asked
// before each pass and every kPollPairs pairs within it, and keeps the order
// reached. A reversed block whose members
// cannot all run backwards changes its inner travel too, so the gain is
// measured on the block as it would really be placed.
void two_opt(std::vector<Placed>& order, const std::vector<Ends>& items, bool allow_flip, Callbacks& callbacks,
             const nesting::Precedence* prec = nullptr) {
  const std::size_t n = order.size();
  if (n < 3) return;
  // A block may be reversed only when none of its members must precede
  // another member: latest[k] is the latest position of a predecessor of the
  // item at k, and a block [a, b] is free when every latest inside it is
  // before a.
  constexpr std::ptrdiff_t kNone = -1;
  std::vector<std::ptrdiff_t> latest(n, kNone), pos;
  auto rebuild_latest = [&] {
    if (!prec) return;
    pos.assign(items.size(), 0);
    for (std::size_t k = 0; k < n; ++k) pos[order[k].item] = static_cast<std::ptrdiff_t>(k);
    for (std::size_t k = 0; k < n; ++k) {
      latest[k] = kNone;
      for (std::uint32_t b : prec->before[order[k].item]) latest[k] = std::max(latest[k], pos[b]);
    }
  };
  rebuild_latest();
  auto flips = [&](const Placed& p) { return allow_flip && items[p.item].can_flip; };
  // Prefix sums along the order: forward travel, travel with both ends of each
  // hop swapped (a block reversed in place), and the count of flipping items.
  std::vector<double> fwd(n, 0.0), bwd(n, 0.0);
  std::vector<std::size_t> nflip(n + 1, 0);
  auto rebuild = [&] {
    for (std::size_t k = 0; k + 1 < n; ++k) {
      fwd[k + 1] = fwd[k] + dist(placed_end(items, order[k]), placed_start(items, order[k + 1]));
      bwd[k + 1] = bwd[k] + dist(placed_end(items, order[k + 1]), placed_start(items, order[k]));
    }
    for (std::size_t k = 0; k < n; ++k) nflip[k + 1] = nflip[k] + (flips(order[k]) ? 1 : 0);
  };
  rebuild();
  std::size_t work = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (callbacks.is_cancelled()) return;
    bool improved = false;
    for (std::size_t i = 0; i + 2 < n; ++i) {
      if (cancelled_after(work, n - i, callbacks)) return;
      std::ptrdiff_t block_latest = latest[i + 1];
      for (std::size_t j = i + 2; j < n; ++j) {
        block_latest = std::max(block_latest, latest[j]);
        if (block_latest > static_cast<std::ptrdiff_t>(i)) break;
        const std::size_t flipping = nflip[j + 1] - nflip[i + 1];
        double old_cost = fwd[j] - fwd[i];
        if (j + 1 < n) old_cost += fwd[j + 1] - fwd[j];
        if (flipping != 0 && flipping != j - i) work += j - i;  // this measure walks the block
        const double new_cost = reversed_cost(order, items, allow_flip, fwd, bwd, flipping, i, j);
        if (new_cost < old_cost - 1e-12) {
          std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i + 1),
                       order.begin() + static_cast<std::ptrdiff_t>(j + 1));
          for (std::size_t k = i + 1; k <= j; ++k)
            if (flips(order[k])) order[k].reversed = !order[k].reversed;
          rebuild();
          rebuild_latest();
          block_latest = latest[i + 1];
          for (std::size_t k = i + 2; k <= j; ++k) block_latest = std::max(block_latest, latest[k]);
          work += n;
          improved = true;
        }
      }
    }
    if (!improved) return;
  }
}

// Beyond this many items the 2-opt weighs only blocks of at most
// kRefineWindow items: full passes over tens of thousands of workpieces take
// minutes, while the swaps near each item keep most of the gain.
constexpr std::size_t kMaxExactRefine = 2000;
constexpr std::size_t kRefineWindow = 64;

// Where each item of an order stands and, under a precedence, the latest
// position of its predecessors, kept up to date as blocks are reversed.
struct OrderTrack {
  static constexpr std::ptrdiff_t kNone = -1;
  const nesting::Precedence* prec;
  std::vector<std::ptrdiff_t> latest, pos;
  std::vector<std::vector<std::uint32_t>> after;

  OrderTrack(const std::vector<Placed>& order, std::size_t items, const nesting::Precedence* p)
      : prec(p), latest(order.size(), kNone), pos(items, 0) {
    for (std::size_t k = 0; k < order.size(); ++k) pos[order[k].item] = static_cast<std::ptrdiff_t>(k);
    if (!prec) return;
    after.assign(items, {});
    for (std::size_t i = 0; i < items; ++i)
      for (std::uint32_t b : prec->before[i]) after[b].push_back(static_cast<std::uint32_t>(i));
    for (std::size_t k = 0; k < order.size(); ++k) latest[k] = latest_at(order, k);
  }
  std::ptrdiff_t latest_at(const std::vector<Placed>& order, std::size_t k) const {
    std::ptrdiff_t l = kNone;
    for (std::uint32_t b : prec->before[order[k].item]) l = std::max(l, pos[b]);
    return l;
  }
  std::ptrdiff_t block_latest(std::size_t a, std::size_t b) const {
    std::ptrdiff_t l = kNone;
    for (std::size_t k = a; k <= b; ++k) l = std::max(l, latest[k]);
    return l;
  }
  // The block [a, b] has just been reversed in the order.
  void reversed(const std::vector<Placed>& order, std::size_t a, std::size_t b) {
    for (std::size_t k = a; k <= b; ++k) pos[order[k].item] = static_cast<std::ptrdiff_t>(k);
    if (!prec) return;
    for (std::size_t k = a; k <= b; ++k) {
      latest[k] = latest_at(order, k);
      for (std::uint32_t s : after[order[k].item]) {
        const std::size_t at = static_cast<std::size_t>(pos[s]);
        latest[at] = latest_at(order, at);
      }
    }
  }
};

// An item as it runs when its block is reversed.
Placed turned(const std::vector<Ends>& items, bool allow_flip, Placed p) {
  if (allow_flip && items[p.item].can_flip) p.reversed = !p.reversed;
  return p;
}
// Reverses the block [a, b] of the order, each member that may run
// backwards turned round.
void reverse_block(std::vector<Placed>& order, const std::vector<Ends>& items, bool allow_flip, std::size_t a,
                   std::size_t b) {
  std::reverse(order.begin() + static_cast<std::ptrdiff_t>(a), order.begin() + static_cast<std::ptrdiff_t>(b + 1));
  for (std::size_t k = a; k <= b; ++k) order[k] = turned(items, allow_flip, order[k]);
}

// 2-opt over blocks of at most kRefineWindow items, each pair weighed in
// constant time from running sums of the block's travel as it stands and
// reversed. Precedence, flipping and cancellation as in two_opt.
void two_opt_local(std::vector<Placed>& order, const std::vector<Ends>& items, bool allow_flip,
                   Callbacks& callbacks, const nesting::Precedence* prec = nullptr) {
  const std::size_t n = order.size();
  if (n < 3) return;
  OrderTrack track(order, items.size(), prec);
  auto turn = [&](const Placed& p) { return turned(items, allow_flip, p); };
  auto hop = [&](const Placed& a, const Placed& b) { return dist(placed_end(items, a), placed_start(items, b)); };
  std::size_t work = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (callbacks.is_cancelled()) return;
    bool improved = false;
    for (std::size_t i = 0; i + 2 < n; ++i) {
      const std::size_t last = std::min(n - 1, i + kRefineWindow);
      if (cancelled_after(work, last - i, callbacks)) return;
      const XY ei = placed_end(items, order[i]);
      double inner = 0.0, inner_reversed = 0.0;  // travel inside the block i+1..j
      std::ptrdiff_t block_latest = track.latest[i + 1];
      for (std::size_t j = i + 2; j <= last; ++j) {
        block_latest = std::max(block_latest, track.latest[j]);
        if (block_latest > static_cast<std::ptrdiff_t>(i)) break;
        inner += hop(order[j - 1], order[j]);
        inner_reversed += hop(turn(order[j]), turn(order[j - 1]));
        double old_cost = dist(ei, placed_start(items, order[i + 1])) + inner;
        double new_cost = dist(ei, placed_start(items, turn(order[j]))) + inner_reversed;
        if (j + 1 < n) {
          old_cost += hop(order[j], order[j + 1]);
          new_cost += hop(turn(order[i + 1]), order[j + 1]);
        }
        if (!(new_cost < old_cost - 1e-12)) continue;
        reverse_block(order, items, allow_flip, i + 1, j);
        std::swap(inner, inner_reversed);
        track.reversed(order, i + 1, j);
        block_latest = track.block_latest(i + 1, j);
        work += j - i;
        improved = true;
      }
    }
    if (!improved) return;
  }
}

// Positions j that may pair with i in a move joining end(i) to end(j) or
// start(i+1) to start(j+1): the items nearest to either point.
void neighbour_candidates(const bgi::rtree<Entry, bgi::rstar<16>>& tree, const OrderTrack& track, XY ei, XY si1,
                          std::vector<Entry>& hit, std::vector<std::size_t>& cand) {
  constexpr unsigned kNeighbours = 8;
  cand.clear();
  hit.clear();
  tree.query(bgi::nearest(BPoint(ei.x, ei.y), kNeighbours), std::back_inserter(hit));
  for (const Entry& e : hit) cand.push_back(static_cast<std::size_t>(track.pos[e.second / 2]));
  hit.clear();
  tree.query(bgi::nearest(BPoint(si1.x, si1.y), kNeighbours), std::back_inserter(hit));
  for (const Entry& e : hit)
    if (track.pos[e.second / 2] > 0) cand.push_back(static_cast<std::size_t>(track.pos[e.second / 2] - 1));
  std::sort(cand.begin(), cand.end());
}

// 2-opt moves that join each item to one of its nearest neighbours, however
// far apart they stand in the order: the long jumps a bounded block cannot
// mend. Only blocks whose members all run backwards are reversed, so a move
// is weighed by its two changed hops alone.
void two_opt_neighbours(std::vector<Placed>& order, const std::vector<Ends>& items, bool allow_flip,
                        Callbacks& callbacks, const nesting::Precedence* prec = nullptr) {
  const std::size_t n = order.size();
  if (n < 3 || !allow_flip) return;
  OrderTrack track(order, items.size(), prec);
  std::vector<std::size_t> nflip(n + 1, 0);  // reversing only all-flipping blocks keeps these
  std::vector<Entry> entries;
  entries.reserve(2 * n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t g = order[k].item;
    nflip[k + 1] = nflip[k] + (items[g].can_flip ? 1 : 0);
    entries.emplace_back(BPoint(items[g].start.x, items[g].start.y), 2 * g);
    entries.emplace_back(BPoint(items[g].end.x, items[g].end.y), 2 * g + 1);
  }
  const bgi::rtree<Entry, bgi::rstar<16>> tree(entries.begin(), entries.end());
  std::vector<Entry> hit;
  std::vector<std::size_t> cand;
  std::size_t work = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (callbacks.is_cancelled()) return;
    bool improved = false;
    for (std::size_t i = 0; i + 2 < n; ++i) {
      if (cancelled_after(work, 64, callbacks)) return;
      const XY ei = placed_end(items, order[i]), si1 = placed_start(items, order[i + 1]);
      neighbour_candidates(tree, track, ei, si1, hit, cand);
      for (std::size_t j : cand) {
        if (j < i + 2 || nflip[j + 1] - nflip[i + 1] != j - i) continue;
        const XY ej = placed_end(items, order[j]);
        double old_cost = dist(ei, si1), new_cost = dist(ei, ej);
        if (j + 1 < n) {
          old_cost += dist(ej, placed_start(items, order[j + 1]));
          new_cost += dist(si1, placed_start(items, order[j + 1]));
        }
        if (!(new_cost < old_cost - 1e-12)) continue;
        work += j - i;
        if (track.block_latest(i + 1, j) > static_cast<std::ptrdiff_t>(i)) continue;
        reverse_block(order, items, allow_flip, i + 1, j);
        track.reversed(order, i + 1, j);
        improved = true;
        break;  // the candidates stood for the order before the move
      }
    }
    if (!improved) return;
  }
}

// The dwell that stands in front of each moving command (summed when several
// do), so a pierce delay travels with the move it precedes. Dwells after the
// last move come back in `trailing`.
std::vector<std::optional<double>> positional_dwells(const std::vector<OpNode>& c, double& trailing) {
  std::vector<std::optional<double>> out(c.size());
  std::optional<double> pending;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (const auto* d = std::get_if<cmd::Dwell>(&c[i].category)) {
      pending = pending.value_or(0.0) + d->ms;
    } else if (c[i].is_moving()) {
      out[i] = pending;
      pending.reset();
    }
  }
  trailing = pending.value_or(0.0);
  return out;
}

// Emits one moving command: its state first, then its dwell, then the move.
void emit_with_state(Ops& out, OpNode&& node, State& tracked) {
  if (node.state) {
    tracked = sync_state_commands(out, *node.state, std::move(tracked));
    if (node.state->dwell_ms) out.dwell(*node.state->dwell_ms);
  }
  out.push(std::move(node));
}
void emit_with_state(Ops& out, const OpNode& node, State& tracked) { emit_with_state(out, node.clone(), tracked); }

// Cancellation is asked this often (commands copied or units measured) in
// the passes around the ordering, so that Ctrl-C lands promptly in a
// sequence of hundreds of thousands of subpaths.
constexpr std::size_t kPollCommands = 4096;

// Moves every dwell of a reversed path onto its first cut, the new pierce.
void regather_dwell(std::vector<OpNode>& c) {
  double total = 0.0;
  bool any = false;
  for (OpNode& n : c)
    if (n.state && n.state->dwell_ms) {
      total += *n.state->dwell_ms;
      n.state->dwell_ms.reset();
      any = true;
    }
  if (!any || c.empty()) return;
  OpNode& target = c.size() > 1 ? c[1] : c[0];
  if (target.state) target.state->dwell_ms = total;
  else {
    State s;
    s.dwell_ms = total;
    target.set_state(s);
  }
}

Ops flip_path(const Ops& unit) {
  Ops f = flip_ops(unit);
  regather_dwell(f.cmds_mut());
  return f;
}

// ---- segment level --------------------------------------------------------

struct ScanRun {
  std::size_t move, scan;
  bool flipped = false;
};

struct Unitised {
  std::vector<Ops> units;
  std::size_t commands = 0;
};

bool is_move(const OpNode& n) { return std::holds_alternative<cmd::MoveTo>(n.category); }
bool is_scan(const OpNode& n) { return std::holds_alternative<cmd::ScanLine>(n.category); }

bool any_power(const OpNode& n) {
  const auto& b = *std::get<cmd::ScanLine>(n.category).power_values;
  return std::any_of(b.begin(), b.end(), [](std::uint8_t v) { return v != 0; });
}

// MoveTo+ScanLine pairs from the start, optionally one trailing MoveTo.
bool is_pure_raster(const std::vector<OpNode>& c) {
  if (c.size() < 2) return false;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const bool want_move = i % 2 == 0;
    if (want_move ? !is_move(c[i]) : !is_scan(c[i])) return false;
  }
  return true;
}

// A unit that comes back to where it starts (a closed ring, or one run on
// past its start as an overcut) keeps its direction: reversed it would save
// no travel worth having, only turn the cut round, which undoes the side a
// contour gave it (an inside cut's leads read it) or a mill's climb.
Ends ends_of(const Ops& u) {
  const auto& c = u.cmds();
  const XY a = xy_of(c.front()), b = xy_of(c.back());
  bool returns = false;
  for (std::size_t i = 1; i < c.size() && !returns; ++i) {
    const geo::Point3* p = c[i].end();
    returns = p && p->x == a.x && p->y == a.y;
  }
  return {a, b, !returns};
}

// A workpiece run backwards: its subpaths in reverse order, each open one
// reversed and each that comes back to its start kept in its direction, so
// that the side a contour gave its rings (and the leads read) stays.
Ops reverse_workpiece(std::vector<OpNode> moves) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < moves.size(); ++i)
    if (i == 0 || is_move(moves[i])) starts.push_back(i);
  std::vector<OpNode> out;
  out.reserve(moves.size());
  for (std::size_t s = starts.size(); s-- > 0;) {
    const std::size_t lo = starts[s], hi = s + 1 < starts.size() ? starts[s + 1] : moves.size();
    std::vector<OpNode> part(std::make_move_iterator(moves.begin() + static_cast<std::ptrdiff_t>(lo)),
                             std::make_move_iterator(moves.begin() + static_cast<std::ptrdiff_t>(hi)));
    Ops unit = Ops::from_commands(std::move(part));
    if (is_move(unit.cmds().front()) && !ends_of(unit).can_flip) {
      for (OpNode& n : unit.cmds_mut()) out.push_back(std::move(n));
      continue;
    }
    Ops flipped = flip_path(unit);
    for (OpNode& n : flipped.cmds_mut()) out.push_back(std::move(n));
  }
  return Ops::from_commands(std::move(out));
}

// Units of a non-raster group; commands no unit takes go in front of the
// first. Cancelled, it stops early and says so.
Unitised split_units(Ops& group, Callbacks& cb, bool& cancelled) {
  auto& c = group.cmds_mut();
  Unitised r;
  std::vector<OpNode> loose;
  std::vector<std::vector<OpNode>> units;
  const bool has_scan = std::any_of(c.begin(), c.end(), is_scan);
  std::size_t i = 0, next_poll = kPollCommands;
  while (i < c.size()) {
    if (i >= next_poll) {
      next_poll = i + kPollCommands;
      if (cb.is_cancelled()) {
        cancelled = true;
        return r;
      }
    }
    if (!is_move(c[i])) {
      loose.push_back(std::move(c[i]));
      ++i;
      continue;
    }
    if (has_scan && i + 1 < c.size() && is_scan(c[i + 1])) {
      if (any_power(c[i + 1])) units.push_back({std::move(c[i]), std::move(c[i + 1])});
      i += 2;
      continue;
    }
    std::vector<OpNode> u;
    u.push_back(std::move(c[i]));
    ++i;
    while (i < c.size() && !is_move(c[i]) && !(has_scan && is_scan(c[i]))) u.push_back(std::move(c[i++]));
    units.push_back(std::move(u));
  }
  if (units.empty() && !loose.empty()) units.push_back(std::move(loose));
  else if (!loose.empty())
    units.front().insert(units.front().begin(), std::make_move_iterator(loose.begin()),
                         std::make_move_iterator(loose.end()));
  r.units.reserve(units.size());
  for (auto& u : units) {
    r.commands += u.size();
    r.units.push_back(Ops::from_commands(std::move(u)));
  }
  return r;
}

enum class JobKind { PassThrough, Order, Refine };
struct Job {
  JobKind kind;
  std::size_t group;
  std::vector<Ops> units;
  std::size_t size() const { return kind == JobKind::PassThrough ? 1 : units.size(); }
};

// Cancelled midway, the units are left as they came and `cancelled` is set.
std::vector<Ops> apply_order(std::vector<Ops>& units, const std::vector<Placed>& order, Callbacks& cb,
                             bool& cancelled) {
  std::vector<Ops> out;
  out.reserve(order.size());
  for (const Placed& p : order) {
    if (out.size() % kPollCommands == kPollCommands - 1 && cb.is_cancelled()) {
      for (std::size_t k = 0; k < out.size(); ++k)
        if (!order[k].reversed) units[order[k].item] = std::move(out[k]);
      cancelled = true;
      return {};
    }
    out.push_back(p.reversed ? flip_path(units[p.item]) : std::move(units[p.item]));
  }
  return out;
}

// The runs group_by_auxiliary_state makes, moved out of a sequence of one's
// own instead of copied, asking for cancellation as it goes.
std::vector<Ops> take_groups(Ops&& ops, Callbacks& cb, bool& cancelled) {
  auto& c = ops.cmds_mut();
  std::vector<Ops> out;
  auto take = [&](std::size_t a, std::size_t b) {
    out.push_back(Ops::from_commands(std::vector<OpNode>(std::make_move_iterator(c.begin() + static_cast<std::ptrdiff_t>(a)),
                                                         std::make_move_iterator(c.begin() + static_cast<std::ptrdiff_t>(b)))));
  };
  std::size_t s = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (i % kPollCommands == kPollCommands - 1 && cb.is_cancelled()) {
      cancelled = true;
      return {};
    }
    if (c[i].is_marker()) {
      if (s < i) take(s, i);
      take(i, i + 1);
      s = i + 1;
    } else if (i > s) {
      const bool same = c[i - 1].state && c[i].state && c[i - 1].state->allow_rapid_change(*c[i].state);
      if (!same) {
        take(s, i);
        s = i;
      }
    }
  }
  if (s < c.size()) take(s, c.size());
  return out;
}

// A contour cut on past its start (an overcut) retraces its own beginning:
// its ring is the stretch up to where it first comes back, so that what it
// encloses is told as for a closed contour.
void trim_overcuts(std::vector<nesting::CutPath>& paths) {
  constexpr double kBackAtStartMm = 1e-6;
  for (nesting::CutPath& p : paths) {
    if (p.size() < 4) continue;
    const geo::Point s = p.front();
    if (std::hypot(p.back().x - s.x, p.back().y - s.y) <= kBackAtStartMm) continue;
    for (std::size_t k = 3; k + 1 < p.size(); ++k)
      if (std::hypot(p[k].x - s.x, p[k].y - s.y) <= kBackAtStartMm) {
        p.resize(k + 1);
        break;
      }
  }
}

// Cancelled before the order is complete, the units come back in their own
// order and `cancelled` is set.
std::vector<Ops> order_units(std::vector<Ops> units, bool allow_flip, bool refine, Callbacks& cb, bool& cancelled) {
  if (units.size() < 2) return units;
  std::vector<Ends> ends;
  ends.reserve(units.size());
  for (const Ops& u : units) ends.push_back(ends_of(u));
  std::vector<std::vector<nesting::CutPath>> paths(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (i % kPollCommands == kPollCommands - 1 && cb.is_cancelled()) {
      cancelled = true;
      return units;
    }
    nesting::append_cut_paths(units[i].cmds(), 0, units[i].size() - 1, paths[i]);
    trim_overcuts(paths[i]);
  }
  const nesting::Precedence prec = nesting::enclosure_precedence(paths, true, cb);
  if (cb.is_cancelled()) {
    cancelled = true;
    return units;
  }
  const nesting::Precedence* p = prec.any() ? &prec : nullptr;
  std::vector<Placed> order = nearest_order(ends, allow_flip, cb, p);
  if (cb.is_cancelled()) {
    cancelled = true;
    return units;
  }
  if (refine) two_opt(order, ends, allow_flip, cb, p);
  std::vector<Ops> out = apply_order(units, order, cb, cancelled);
  return cancelled ? std::move(units) : std::move(out);
}

std::vector<ScanRun> order_runs(const std::vector<OpNode>& c, std::vector<ScanRun> runs, bool allow_flip,
                                Callbacks& cb) {
  std::vector<Ends> ends;
  ends.reserve(runs.size());
  for (const ScanRun& r : runs) ends.push_back({xy_of(c[r.move]), xy_of(c[r.scan]), true});
  std::vector<Placed> order = nearest_order(ends, allow_flip, cb);
  if (order.size() >= 3 && order.size() <= kMaxRefineUnits) two_opt(order, ends, allow_flip, cb);
  std::vector<ScanRun> out;
  out.reserve(order.size());
  for (const Placed& p : order) out.push_back({runs[p.item].move, runs[p.item].scan, p.reversed});
  return out;
}

// A state-free copy whose moving commands carry, in their snapshot's dwell
// field, the dwell that stood in front of them.
Ops strip_state(const Ops& ops, double& trailing_dwell, Callbacks& cb, bool& cancelled) {
  const auto& c = ops.cmds();
  std::vector<std::optional<double>> dwells = positional_dwells(c, trailing_dwell);
  std::vector<OpNode> out;
  out.reserve(c.size());
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (i % kPollCommands == kPollCommands - 1 && cb.is_cancelled()) {
      cancelled = true;
      return Ops{};
    }
    if (c[i].is_state()) continue;
    OpNode n = c[i].clone();
    if (n.is_moving()) {
      if (n.state) n.state->dwell_ms = dwells[i];
      else if (dwells[i]) {
        State s;
        s.dwell_ms = dwells[i];
        n.set_state(s);
      }
    }
    out.push_back(std::move(n));
  }
  return Ops::from_commands(std::move(out));
}

}  // namespace

State sync_state_commands(Ops& ops, const State& target, State tracked) {
  if (std::abs(target.power - tracked.power) > std::numeric_limits<double>::epsilon()) {
    ops.push(OpNode::of(cmd::SetPower{target.power}));
    tracked.power = target.power;
  }
  // Sticky settings: a set target is sent when it differs; an unset one
  // leaves the tracked value alone.
  auto sticky = [&](const auto& want, auto& have, auto emit) {
    if (want && have != want) emit(*want);
    if (want) have = want;
  };
  sticky(target.feed_rate, tracked.feed_rate, [&](std::int32_t v) { ops.set_feed_rate(v); });
  sticky(target.rapid_rate, tracked.rapid_rate, [&](std::int32_t v) { ops.set_rapid_rate(v); });
  // Modal switches: an unset target forgets the tracked mode, so the next
  // set value is sent again.
  auto modal = [&](const auto& want, auto& have, auto emit) {
    if (want && have != want) emit(*want);
    have = want;
  };
  modal(target.coolant, tracked.coolant, [&](CoolantMode m) { ops.set_coolant(m); });
  modal(target.air_assist, tracked.air_assist, [&](AirAssistMode m) { ops.set_air_assist(m); });
  modal(target.head_coolant, tracked.head_coolant, [&](HeadCoolantMode m) { ops.set_head_coolant(m); });
  modal(target.power_mode, tracked.power_mode, [&](PowerMode m) { ops.set_power_mode(m); });
  sticky(target.active_head_uid, tracked.active_head_uid, [&](const std::string& h) { ops.set_head(h); });
  // The laser and spindle settings the rebuild would otherwise drop.
  sticky(target.frequency, tracked.frequency, [&](std::int32_t v) { ops.set_frequency(v); });
  sticky(target.pulse_width, tracked.pulse_width, [&](double v) { ops.set_pulse_width(v); });
  sticky(target.spindle_rpm, tracked.spindle_rpm, [&](std::uint32_t v) { ops.set_spindle_rpm(v); });
  return tracked;
}

namespace {

// What the groups come to before the rebuild: pure rasters as ordered runs,
// every other group as units (in order once its job has run), and the jobs.
struct SegmentPlan {
  std::unordered_map<std::size_t, std::vector<ScanRun>> run_map;
  std::unordered_map<std::size_t, std::vector<Ops>> unit_map;
  std::vector<Job> jobs;
};

struct Candidate {
  std::size_t group, commands;
  std::vector<Ops> units;
};

// A pure raster is ordered at once by its runs; with fewer than two it is
// emitted whole.
void plan_raster(SegmentPlan& plan, const std::vector<Ops>& groups, std::size_t g, bool allow_flip,
                 Callbacks& callbacks) {
  const auto& c = groups[g].cmds();
  std::vector<ScanRun> runs;
  for (std::size_t i = 0; i + 1 < c.size(); i += 2)
    if (any_power(c[i + 1])) runs.push_back({i, i + 1, false});
  if (runs.size() < 2) plan.unit_map[g] = {groups[g]};
  else plan.run_map[g] = order_runs(c, std::move(runs), allow_flip, callbacks);
}

// Every group becomes a raster order, a job or a candidate for refinement.
// Cancelled while splitting, it stops and says so.
std::vector<Candidate> plan_groups(SegmentPlan& plan, std::vector<Ops>& groups, bool allow_flip, Callbacks& callbacks,
                                   bool& cancelled) {
  std::vector<Candidate> candidates;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const auto& c = groups[g].cmds();
    if (is_pure_raster(c)) {
      plan_raster(plan, groups, g, allow_flip, callbacks);
      continue;
    }
    if (c.empty() || c.front().is_marker()) {
      plan.jobs.push_back({JobKind::PassThrough, g, {}});
      continue;
    }
    Unitised u = split_units(groups[g], callbacks, cancelled);
    if (cancelled) return candidates;
    if (u.units.size() < 2) {
      // Split or not, a group of one unit passes through whole.
      Ops whole;
      for (Ops& unit : u.units) whole.extend(unit);
      groups[g] = std::move(whole);
      plan.jobs.push_back({JobKind::PassThrough, g, {}});
    }
    else if (u.units.size() > kMaxRefineUnits) plan.jobs.push_back({JobKind::Order, g, std::move(u.units)});
    else candidates.push_back({g, u.commands, std::move(u.units)});
  }
  return candidates;
}

// The smallest candidates are refined while the job budget lasts; the rest
// are only ordered.
void assign_candidates(SegmentPlan& plan, std::vector<Candidate> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.commands < b.commands; });
  std::size_t budget = 0;
  for (Candidate& c : candidates) {
    if (budget + c.commands <= kJobBudget) {
      budget += c.commands;
      plan.jobs.push_back({JobKind::Refine, c.group, std::move(c.units)});
    } else {
      plan.jobs.push_back({JobKind::Order, c.group, std::move(c.units)});
    }
  }
}

// Runs the jobs in turn; whether anything was reordered comes back.
// Cancelled, the jobs not run keep their input order.
bool run_jobs(SegmentPlan& plan, std::vector<Ops>& groups, bool allow_flip, Callbacks& callbacks, bool& cancelled) {
  std::vector<Job>& jobs = plan.jobs;
  std::size_t total = 0;
  for (const Job& j : jobs) total += j.size();
  total = std::max<std::size_t>(total, 1);
  std::size_t done = 0;
  bool changed = !plan.run_map.empty();
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    Job& job = jobs[k];
    if (callbacks.is_cancelled()) {
      cancelled = true;
      for (std::size_t r = k; r < jobs.size(); ++r)
        if (jobs[r].kind != JobKind::PassThrough) plan.unit_map[jobs[r].group] = std::move(jobs[r].units);
      break;
    }
    const std::size_t size = job.size();
    if (job.kind == JobKind::PassThrough) {
      plan.unit_map[job.group] = {std::move(groups[job.group])};
      done += size;
      continue;
    }
    callbacks.report_progress(0.05 + 0.85 * static_cast<double>(done) / static_cast<double>(total),
                              "Optimizing segment " + std::to_string(k + 1) + "/" + std::to_string(jobs.size()) +
                                  "...");
    plan.unit_map[job.group] =
        order_units(std::move(job.units), allow_flip, job.kind == JobKind::Refine, callbacks, cancelled);
    if (cancelled) break;
    changed = true;
    done += size;
  }
  return changed;
}

// The runs of a pure raster in their order; a flipped run starts at its old
// scan end and scans back with its bytes reversed.
void emit_runs(Ops& out, const std::vector<OpNode>& c, const std::vector<ScanRun>& runs, State& tracked) {
  for (const ScanRun& run : runs) {
    const OpNode& mv = c[run.move];
    const OpNode& sc = c[run.scan];
    if (!run.flipped) {
      emit_with_state(out, mv, tracked);
      emit_with_state(out, sc, tracked);
      continue;
    }
    const geo::Point3 a = *mv.end(), b = *sc.end();
    OpNode nm = OpNode::move_to(b.x, b.y, b.z);
    if (mv.state) nm.set_state(*mv.state);
    emit_with_state(out, nm, tracked);
    std::vector<std::uint8_t> bytes(*std::get<cmd::ScanLine>(sc.category).power_values);
    std::reverse(bytes.begin(), bytes.end());
    OpNode ns = OpNode::scan_to(a.x, a.y, a.z, std::move(bytes));
    ns.extra_axes = sc.extra_axes;
    if (sc.state) ns.set_state(*sc.state);
    emit_with_state(out, ns, tracked);
  }
  // A trailing MoveTo belongs to no run; keep it at the group's end.
  if (c.size() % 2 == 1) emit_with_state(out, c.back(), tracked);
}

// The ordered units of a group; a unit that is a marker stays one.
// Cancelled, it gives false.
bool emit_units(Ops& out, std::vector<Ops>& units, State& tracked, std::size_t& next_poll, Callbacks& callbacks) {
  for (Ops& unit : units) {
    if (out.size() >= next_poll) {
      next_poll = out.size() + kPollCommands;
      if (callbacks.is_cancelled()) return false;
    }
    if (!unit.empty() && unit.cmds().front().is_marker()) {
      out.push(std::move(unit.cmds_mut().front()));
      continue;
    }
    for (OpNode& n : unit.cmds_mut()) emit_with_state(out, std::move(n), tracked);
  }
  return true;
}

// The groups in their order, each as planned, with state commands made from
// the snapshots. Cancelled while rebuilding, it gives nothing.
std::optional<Ops> reassemble_groups(std::vector<Ops>& groups, SegmentPlan& plan, Callbacks& callbacks) {
  Ops out;
  State tracked;
  std::size_t next_poll = kPollCommands;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (auto r = plan.run_map.find(g); r != plan.run_map.end()) {
      emit_runs(out, groups[g].cmds(), r->second, tracked);
      continue;
    }
    if (out.size() >= next_poll) {
      next_poll = out.size() + kPollCommands;
      if (callbacks.is_cancelled()) return std::nullopt;
    }
    auto u = plan.unit_map.find(g);
    if (u == plan.unit_map.end()) {
      for (OpNode& n : groups[g].cmds_mut()) emit_with_state(out, std::move(n), tracked);
      continue;
    }
    if (!emit_units(out, u->second, tracked, next_poll, callbacks)) return std::nullopt;
  }
  return out;
}

}  // namespace

void optimize_segments(Ops& ops, bool allow_flip, Callbacks& callbacks) {
  callbacks.report_progress(0.0, "Preprocessing for optimization...");
  double trailing_dwell = 0.0;
  // Cancelled before any group is worked on, the sequence stays as it was:
  // its order is the input order all the same.
  bool cancelled = false;
  std::vector<Ops> groups;
  {
    Ops stripped = strip_state(ops, trailing_dwell, callbacks, cancelled);
    if (cancelled || callbacks.is_cancelled()) return;
    groups = take_groups(std::move(stripped), callbacks, cancelled);
    if (cancelled) return;
  }
  callbacks.report_progress(0.05, "Analyzing and bucketing path segments...");
  SegmentPlan plan;
  std::vector<Candidate> candidates = plan_groups(plan, groups, allow_flip, callbacks, cancelled);
  if (cancelled) return;
  assign_candidates(plan, std::move(candidates));
  const bool changed = run_jobs(plan, groups, allow_flip, callbacks, cancelled);
  // Nothing reordered: the sequence stays as it was, without a rebuild.
  if (cancelled && !changed) return;

  callbacks.report_progress(0.9, "Reassembling optimized paths...");
  std::optional<Ops> out = reassemble_groups(groups, plan, callbacks);
  if (!out) return;
  if (trailing_dwell > 0.0) out->dwell(trailing_dwell);
  swap_in(ops, std::move(out->cmds_mut()));
  callbacks.report_progress(1.0, "Optimization complete");
}

// ---- workpiece level ------------------------------------------------------

namespace {

// One WorkpieceStart .. WorkpieceEnd block of the input, markers included.
struct Block {
  std::size_t first, last;  // inclusive command range
  std::string uid;
  bool has_moves = false;
  Ends ends;
};

bool flippable_block(const std::vector<OpNode>& c, const Block& b) {
  // Reversing rebuilds the moves from their snapshots; a marker among them
  // would have no place in the reversed path, so such a block keeps its way.
  std::size_t lo = b.last + 1, hi = b.first;
  bool cuts = false;
  for (std::size_t i = b.first; i <= b.last; ++i)
    if (c[i].is_moving()) {
      lo = std::min(lo, i);
      hi = std::max(hi, i);
      cuts = cuts || c[i].is_cutting();
    }
  if (!cuts) return false;
  for (std::size_t i = lo; i <= hi; ++i)
    if (c[i].is_marker()) return false;
  return true;
}

void apply_all(State& s, const Ops& ops, std::size_t from) {
  for (std::size_t i = from; i < ops.size(); ++i) Ops::apply_state_at(s, ops.cmds()[i]);
}

}  // namespace

namespace {

// The WorkpieceStart .. WorkpieceEnd blocks in command order. A start inside
// an open block closes that block first; an open block at the end counts
// when it holds moves.
std::vector<Block> collect_blocks(const std::vector<OpNode>& c) {
  std::vector<Block> blocks;
  std::optional<Block> open;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (const auto* ws = std::get_if<cmd::WorkpieceStart>(&c[i].category)) {
      if (open && i > open->first) {
        open->last = i - 1;
        blocks.push_back(*open);
      }
      open = Block{i, i, *ws->uid, false, {}};
    } else if (std::holds_alternative<cmd::WorkpieceEnd>(c[i].category)) {
      if (open) {
        open->last = i;
        blocks.push_back(*open);
        open.reset();
      }
    } else if (open && c[i].is_moving()) {
      open->has_moves = true;
    }
  }
  if (open && open->has_moves) {
    open->last = c.size() - 1;
    blocks.push_back(*open);
  }
  return blocks;
}

// A block's ends: its first MoveTo (else its first move) and its last move.
Ends block_ends(const std::vector<OpNode>& c, const Block& b, bool allow_flip) {
  std::size_t first_move = b.last + 1, last_move = b.first;
  for (std::size_t i = b.first; i <= b.last; ++i)
    if (c[i].is_moving()) {
      if (first_move > b.last && is_move(c[i])) first_move = i;
      last_move = i;
    }
  if (first_move > b.last)
    for (std::size_t i = b.first; i <= b.last; ++i)
      if (c[i].is_moving()) {
        first_move = i;
        break;
      }
  return {xy_of(c[first_move]), xy_of(c[last_move]), allow_flip && flippable_block(c, b)};
}

// The blocks that hold moves, with their ends.
std::vector<Block> workpiece_metas(const std::vector<OpNode>& c, std::vector<Block>& blocks, bool allow_flip) {
  std::vector<Block> metas;
  for (Block& b : blocks) {
    if (!b.has_moves) continue;
    b.ends = block_ends(c, b, allow_flip);
    metas.push_back(b);
  }
  return metas;
}

// Nearest first, then refined, over the movable workpieces. A workpiece whose
// contours enclose another's goes after it; one that encloses its own
// contours keeps its direction, which cuts them first. Pinned workpieces
// keep their places whatever they enclose. Cancelled while the paths are
// gathered, it gives nothing and the sequence stays as it was.
std::optional<std::vector<Placed>> order_workpieces(const std::vector<OpNode>& c, const std::vector<Block>& metas,
                                                    const std::vector<std::size_t>& movable, Callbacks& callbacks) {
  std::vector<std::vector<nesting::CutPath>> paths(movable.size());
  for (std::size_t k = 0; k < movable.size(); ++k) {
    if (k % kPollItems == kPollItems - 1 && callbacks.is_cancelled()) return std::nullopt;
    nesting::append_cut_paths(c, metas[movable[k]].first, metas[movable[k]].last, paths[k]);
    trim_overcuts(paths[k]);
  }
  const nesting::Precedence prec = nesting::enclosure_precedence(paths, false, callbacks);
  std::vector<Ends> ends;
  for (std::size_t k = 0; k < movable.size(); ++k) {
    ends.push_back(metas[movable[k]].ends);
    if (prec.self_nested[k]) ends.back().can_flip = false;
  }
  const nesting::Precedence* pp = prec.any() ? &prec : nullptr;
  std::vector<Placed> order = nearest_order(ends, true, callbacks, pp);
  if (order.size() <= kMaxExactRefine) {
    two_opt(order, ends, true, callbacks, pp);
  } else {
    two_opt_local(order, ends, true, callbacks, pp);
    two_opt_neighbours(order, ends, true, callbacks, pp);
  }
  // Back to positions in the list of all workpieces.
  for (Placed& p : order) p.item = movable[p.item];
  return order;
}

// A workpiece run backwards in place: the commands before its first move,
// its moves reversed with their dwells and state, the commands after its last.
void emit_reversed_block(Ops& out, const std::vector<OpNode>& c, const Block& b,
                         const std::vector<std::optional<double>>& dwells, State& running) {
  std::size_t lo = b.last + 1, hi = b.first;
  for (std::size_t i = b.first; i <= b.last; ++i)
    if (c[i].is_moving()) {
      lo = std::min(lo, i);
      hi = std::max(hi, i);
    }
  for (std::size_t i = b.first; i < lo; ++i)
    if (!c[i].is_state()) out.push(c[i].clone());
  std::vector<OpNode> moves;
  for (std::size_t i = lo; i <= hi; ++i)
    if (c[i].is_moving()) {
      OpNode n = c[i].clone();
      if (n.state) n.state->dwell_ms = dwells[i];
      moves.push_back(std::move(n));
    }
  const Ops flipped = reverse_workpiece(std::move(moves));
  for (const OpNode& n : flipped.cmds()) emit_with_state(out, n, running);
  for (std::size_t i = hi + 1; i <= b.last; ++i) {
    out.push(c[i].clone());
    Ops::apply_state_at(running, c[i]);
  }
}

// The sequence with its workpiece blocks in the final order. Every command
// outside the reordered blocks stays where it stood; each block slot is
// entered and left in the machine state the original had there. Cancelled,
// it gives nothing.
std::optional<Ops> reassemble_blocks(const std::vector<OpNode>& c, const std::vector<Block>& metas,
                                     const std::vector<Placed>& final_list, Callbacks& callbacks) {
  double unused = 0.0;
  const std::vector<std::optional<double>> dwells = positional_dwells(c, unused);
  Ops out;
  State running;
  std::size_t cursor = 0;
  State original;  // machine state of the input at the cursor
  for (std::size_t slot = 0; slot < metas.size(); ++slot) {
    if (slot % kPollItems == kPollItems - 1 && callbacks.is_cancelled()) return std::nullopt;
    for (; cursor < metas[slot].first; ++cursor) {
      out.push(c[cursor].clone());
      Ops::apply_state_at(running, c[cursor]);
      Ops::apply_state_at(original, c[cursor]);
    }
    running = sync_state_commands(out, original, running);
    const Block& b = metas[final_list[slot].item];
    if (final_list[slot].reversed) {
      emit_reversed_block(out, c, b, dwells, running);
    } else {
      const std::size_t before = out.size();
      for (std::size_t i = b.first; i <= b.last; ++i) out.push(c[i].clone());
      apply_all(running, out, before);
    }
    for (; cursor <= metas[slot].last; ++cursor) Ops::apply_state_at(original, c[cursor]);
    running = sync_state_commands(out, original, running);
  }
  for (; cursor < c.size(); ++cursor) out.push(c[cursor].clone());
  return out;
}

}  // namespace

void optimize_travel(Ops& ops, bool allow_flip, bool preserve_first, const std::vector<std::string>& preserve_order,
                     Callbacks& callbacks) {
  ops.preload_state();
  const auto& c = ops.cmds();
  std::vector<Block> blocks = collect_blocks(c);
  if (blocks.size() < 2) {
    optimize_segments(ops, allow_flip, callbacks);
    return;
  }
  callbacks.report_progress(0.0, "Analyzing workpieces...");
  const std::vector<Block> metas = workpiece_metas(c, blocks, allow_flip);
  const std::size_t m = metas.size();
  if (m < 2) return;
  const std::unordered_set<std::string> pinned(preserve_order.begin(), preserve_order.end());
  std::vector<bool> fixed(m, false);
  std::vector<std::size_t> movable;
  for (std::size_t p = 0; p < m; ++p) {
    fixed[p] = pinned.count(metas[p].uid) > 0 || (p == 0 && preserve_first);
    if (!fixed[p]) movable.push_back(p);
  }
  if (movable.empty()) return;

  callbacks.report_progress(0.1, "Optimizing workpiece order...");
  const std::optional<std::vector<Placed>> order = order_workpieces(c, metas, movable, callbacks);
  if (!order) return;

  callbacks.report_progress(0.9, "Reassembling optimized workpieces...");
  std::vector<Placed> final_list;  // item = meta position
  std::size_t next = 0;
  for (std::size_t p = 0; p < m; ++p) final_list.push_back(fixed[p] ? Placed{p, false} : (*order)[next++]);
  std::optional<Ops> out = reassemble_blocks(c, metas, final_list, callbacks);
  if (!out) return;
  swap_in(ops, std::move(out->cmds_mut()));
  callbacks.report_progress(1.0, "Workpiece optimization complete");
}

}  // namespace tolvik::ops::transform
