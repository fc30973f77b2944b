/*
 * Turns a plan into pipeline nodes, checks it against the part, and works out which cached results
 * a change reaches. create_intent chains the step nodes through state_source_keys and hashes the
 * aggregate's token from theirs; prefix_keys can then rename nodes and sources together. For the
 * cache, extract_tokens yields the tokens to compare, build_dependents inverts the source lists,
 * propagate walks them from a set of seeds, and evict_keys drops a set of keys such as that walk
 * returns. The functions share no state beyond their arguments.
 */
#include "cnc/execution/intent.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <charconv>
#include <cstring>
#include <deque>
#include <type_traits>
#include <variant>

#include "cnc/execution/aggregate.hpp"
#include "cnc/execution/compute.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/quoted.hpp"
#include "lib/siphash.hpp"
#include "ops/assembly/adaptive/adaptive_clearing.hpp"

namespace tolvik::cnc::execution::intent {

namespace {

namespace pipeline = tolvik::pipeline;
using plan::Point;
using plan::Point3;

// Feeds values into one running SipHash, so the order of the calls is part of the result. Strings
// and lists write their length first: without it "ab" then "c" would hash like "a" then "bc".
struct Hasher {
  lib::SipHash13 h;
  void u64(std::uint64_t v) { h.write_u64(v); }
  // Hashes the bit pattern, without rounding: the smallest change of a parameter gives other
  // input, and so do 0.0 and -0.0 although they compare equal.
  void f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
  }
  void str(const std::string& s) {
    u64(s.size());
    h.write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }
  void point(Point p) {
    f64(p.x);
    f64(p.y);
  }
  void ring(const geo::Polygon& r) {
    u64(r.size());
    for (const Point& p : r) point(p);
  }
  void rings(const geo::Polygons& rs) {
    u64(rs.size());
    for (const auto& r : rs) ring(r);
  }
  void value(const plan::SpecValue& v) {
    // The index of the alternative goes first, so that a bool true and a number 1, which both end
    // in u64(1), stay apart.
    u64(v.index());
    std::visit(
        [this](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, double>) f64(x);
          else if constexpr (std::is_same_v<T, Point>) point(x);
          else if constexpr (std::is_same_v<T, Point3>) {
            f64(x.x);
            f64(x.y);
            f64(x.z);
          } else if constexpr (std::is_same_v<T, std::vector<Point>>) ring(x);
          else if constexpr (std::is_same_v<T, std::string>) str(x);
          else if constexpr (std::is_same_v<T, bool>) u64(x ? 1 : 0);
          else u64(x);
        },
        v);
  }
};

}  // namespace

// Optional parts are preceded by a 1 or a 0, so that an absent region cannot read like the data
// that follows it. A face the part lacks adds nothing after its id; that is no error here.
std::uint64_t step_token(const plan::PlanStep& step, const ops::part::part::Part& part) {
  Hasher h;
  h.str(step.spec->name());
  for (const plan::SpecField& f : plan::spec_fields(*step.spec)) {
    h.str(f.name);
    h.value(f.value);
  }
  h.u64(step.region ? 1 : 0);
  if (step.region) {
    h.ring(step.region->first);
    h.rings(step.region->second);
  }
  h.str(step.face_id);
  const auto face = part.faces.find(step.face_id);
  if (face != part.faces.end()) {
    if (face->second.geometry) {
      auto [outer, inner] = ops::part::part::FaceState::boundary_and_islands(*face->second.geometry);
      h.u64(outer ? 1 : 0);
      if (outer) h.ring(*outer);
      h.rings(inner);
    }
    // What was cleared before the plan (a seed, an earlier operation) shapes every toolpath.
    h.rings(face->second.cleared.fragments);
  }
  return h.h.finish();
}

namespace {

// to_chars writes the shortest text that reads back as the same double, whatever the locale. That
// takes at most 24 characters, so the buffer suffices and the error code needs no check.
std::string number(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

// Must see the key as create_intent made it: once prefix_keys has put a prefix before "step:", the
// test on the start of the key fails and the text falls back to the bare node key.
std::string describe_node(const pipeline::NodeRequest& node) {
  // Keys of create_intent: "step:{index}:{kind}".
  const std::size_t a = node.key.find(':'), b = node.key.find(':', a == std::string::npos ? a : a + 1);
  const auto* stage = std::get_if<std::unique_ptr<pipeline::Compute>>(&node.stage.stage);
  const auto* compute = stage ? dynamic_cast<const AssemblerCompute*>(stage->get()) : nullptr;
  if (node.key.rfind("step:", 0) != 0 || b == std::string::npos || !compute) return "node " + lib::quoted(node.key);
  // For "step:3:pocket" a is 4 and b is 6, so the index is the one character from 5 and the kind
  // starts at 7: "step 3 (pocket, ".
  std::string out = "step " + node.key.substr(a + 1, b - a - 1) + " (" + node.key.substr(b + 1) + ", ";
  // The bounds start from the first point, so an empty outer ring has to take the face branch.
  if (compute->region && !compute->region->first.empty()) {
    const geo::Polygon& ring = compute->region->first;
    double x0 = ring[0].x, x1 = x0, y0 = ring[0].y, y1 = y0;
    for (const Point& p : ring) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    out += "region x " + number(x0) + " to " + number(x1) + ", y " + number(y0) + " to " + number(y1);
  } else {
    out += "face " + lib::quoted(compute->face_id);
  }
  return out + ")";
}

namespace {

// Below this (mm2) a region's part outside its face is rounding of the offsets that made it.
constexpr double kOutsideArea = 0.01;
constexpr const char* kOtherPart = ": was the plan made for another part? The step would cut into the material";

// Takes the ring by value, so the caller's keeps its direction. A negative signed area means
// clockwise; a ring of zero area is left as it is.
geo::Polygon counter_clockwise(geo::Polygon ring) {
  if (geo::shape::polygon::get_polygon_signed_area(ring) < 0.0) std::reverse(ring.begin(), ring.end());
  return ring;
}

// The area of a shell without its holes.
geo::Polygons solid(const geo::Polygon& shell, const geo::Polygons& holes) {
  // Holes of fewer than three points enclose nothing and are dropped. When none remain, the shell
  // is returned without a boolean operation.
  geo::Polygons clip;
  for (const geo::Polygon& h : holes)
    if (h.size() >= 3) clip.push_back(counter_clockwise(h));
  geo::Polygons subject{counter_clockwise(shell)};
  return clip.empty() ? subject : geo::shape::polygon::get_polygons_group_difference(subject, clip);
}

// The absolute value is taken of the sum, not of the single rings: a shell of 100 with a hole of
// -4 gives 96, where single absolute values would give 104.
double area_of(const geo::Polygons& rings) {
  double a = 0.0;  // shells count positive, holes negative
  for (const geo::Polygon& r : rings) a += geo::shape::polygon::get_polygon_signed_area(r);
  return std::fabs(a);
}

// Where the step's tool first goes down: a helix's or spiral's centre, a
// ramp's or torus's start, a clearing's start position, a slot's first point.
std::optional<Point> entry_point(const ops::assembly::Assembler& spec) {
  const std::vector<plan::SpecField> fields = plan::spec_fields(spec);
  // The first field that has one of these names and holds a point wins; one of the same name with
  // another type is passed over.
  for (const plan::SpecField& f : fields) {
    const std::string_view n = f.name;
    if (n != "center" && n != "start" && n != "start_pos") continue;
    if (const auto* p = std::get_if<Point>(&f.value)) return *p;
    if (const auto* p = std::get_if<Point3>(&f.value)) return Point{p->x, p->y};
  }
  // Reached only when no named point was found. An empty carrier yields no entry point, and the
  // caller then goes on to the region test alone.
  for (const plan::SpecField& f : fields)
    if (const auto* c = std::get_if<std::vector<Point>>(&f.value); c && std::string_view(f.name) == "carrier")
      if (!c->empty()) return c->front();
  return std::nullopt;
}

// Three decimals for messages: 12.34567 becomes 12.346.
std::string rounded(double v) { return number(std::round(v * 1000.0) / 1000.0); }

// What the checks need of one face: outer and islands for the entry point, and solid, the outline
// minus the islands, for the region.
struct FaceArea {
  geo::Polygon outer;
  geo::Polygons islands;
  geo::Polygons solid;
};

}  // namespace

std::vector<std::string> steps_outside_their_faces(const plan::Plan& plan, const ops::part::part::Part& part) {
  namespace polygon = geo::shape::polygon;
  std::vector<std::string> out;
  std::unordered_map<std::string, std::optional<FaceArea>> faces;
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const plan::PlanStep& s = plan.steps[i];
    // Steps often share a face, so its area is worked out once. A new id starts with an empty
    // optional, which stays empty when the lookup below gives up; later steps of that face are
    // then skipped without another try.
    auto [it, fresh] = faces.try_emplace(s.face_id);
    if (fresh) {
      const auto face = part.faces.find(s.face_id);
      // A face the part lacks, or one without a region, fails the step when it runs.
      if (face == part.faces.end() || !face->second.geometry) continue;
      auto [outer, islands] = ops::part::part::FaceState::boundary_and_islands(*face->second.geometry);
      if (!outer) continue;
      // Has to be built before the next line moves outer and islands away.
      geo::Polygons area = solid(*outer, islands);
      it->second = FaceArea{std::move(*outer), std::move(islands), std::move(area)};
    }
    if (!it->second) continue;
    const FaceArea& face = *it->second;
    const std::string step = "step " + std::to_string(i) + " (" + s.spec->name() + ")";
    const std::string where = "face " + lib::quoted(s.face_id) + " as the part now has it";
    if (const auto p = entry_point(*s.spec)) {
      // The test is strict, so a point on an island's edge does not count as inside it.
      const bool in_island = std::any_of(face.islands.begin(), face.islands.end(), [&](const geo::Polygon& h) {
        return polygon::is_point_strictly_inside_polygon(h, p->x, p->y);
      });
      if (in_island || !polygon::is_point_in_polygon(face.outer, p->x, p->y)) {
        out.push_back(step + " goes down at (" + rounded(p->x) + ", " + rounded(p->y) + "), " +
                      (in_island ? "inside an island of " : "outside ") + where + kOtherPart);
        // One text per step: after a bad entry point the region is not tested.
        continue;
      }
    }
    if (s.region && s.region->first.size() >= 3) {
      // What remains of the region after the face's solid area is taken away. A 10 by 10 mm region
      // that hangs 0.5 mm over a straight outline along one side leaves 5 mm², well over the
      // threshold.
      const double outside =
          area_of(polygon::get_polygons_group_difference(solid(s.region->first, s.region->second), face.solid));
      if (outside > kOutsideArea)
        out.push_back(step + " works in a region of which " + rounded(outside) + " mm² lie outside " + where +
                      " (in an island or beyond the outline)" + kOtherPart);
    }
  }
  return out;
}

std::string node_failure(const std::string& description, const std::string& cause) {
  return description + " failed: " + cause;
}

namespace {

// A step works on its one face (only_named_face): its copy of the part holds
// that face alone, so that the intents of a drawing's faces, all alive for one
// run, cost memory in proportion to the faces, not to their square.
ops::part::part::Part face_part(const ops::part::part::Part& part, const std::string& face_id) {
  // A face id the part lacks gives a part without faces rather than an error, so building the
  // nodes does not fail on it.
  ops::part::part::Part out;
  out.size_mm = part.size_mm;
  out.pixels_per_mm = part.pixels_per_mm;
  if (const auto face = part.faces.find(face_id); face != part.faces.end()) out.faces.emplace(face_id, face->second);
  return out;
}

}  // namespace

// Nodes are appended in plan order, so nodes[i] is step i until the aggregate is added at the end.
// The search for the last step of each face relies on that.
std::vector<pipeline::NodeRequest> create_intent(const plan::Plan& plan, const ops::part::part::Part& part,
                                          std::uint64_t generation_id, const Flag& flag) {
  std::vector<pipeline::NodeRequest> nodes;
  nodes.reserve(plan.steps.size() + 1);
  std::vector<std::string> keys;
  keys.reserve(plan.steps.size());
  // Collects the safe height and then the key and token of each step, so that a changed, added or
  // reordered step also changes the aggregate's token.
  Hasher aggregate_token;
  aggregate_token.f64(plan.safe_z);
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const plan::PlanStep& s = plan.steps[i];
    auto stage = std::make_unique<AssemblerCompute>();
    stage->part = face_part(part, s.face_id);
    stage->face_id = s.face_id;
    stage->only_named_face = true;
    // Each step after the first names only the one before it, which makes the steps a chain even
    // when they work on different faces.
    if (!keys.empty()) stage->state_source_keys = {keys.back()};
    stage->region = s.region;
    stage->assembler = s.spec;
    pipeline::NodeRequest n;
    n.key = "step:" + std::to_string(i) + ":" + s.spec->name();
    n.generation_id = generation_id;
    n.stage = pipeline::StageSpec::compute(std::move(stage));
    // Covers this step alone. A change in an earlier step leaves this token as it was; it is found
    // by following the source keys with build_dependents and propagate.
    n.version_token = step_token(s, part);
    n.callbacks = std::make_unique<FlagCallbacks>(flag);
    aggregate_token.str(n.key);
    aggregate_token.u64(n.version_token);
    keys.push_back(n.key);
    nodes.push_back(std::move(n));
  }
  // A plan without steps gets no aggregate either, so callers must accept an empty list.
  if (nodes.empty()) return nodes;
  // The last step of each face measures what the face's steps left within
  // the tool's reach, with the tool of its clearing steps.
  std::unordered_map<std::string, std::pair<std::size_t, std::optional<uncut::UncutCheck>>> faces;
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    // last moves on with every step of the face, while check keeps the tool of the latest clearing
    // step. With clearing steps 0 and 1 and another kind at 2, all on one face, node 2 measures
    // with the tool of step 1.
    auto& [last, check] = faces[plan.steps[i].face_id];
    last = i;
    const auto* a = dynamic_cast<const ops::assembly::adaptive::AdaptiveClearingAssembler*>(plan.steps[i].spec.get());
    if (a) check = uncut::UncutCheck{a->spec().tool_radius, a->spec().area_tolerance};
  }
  for (const auto& [face, at] : faces) {
    // Without a clearing step there is no tool to measure with, and the face's last step gets no
    // check.
    if (!at.second) continue;
    if (auto* stage = std::get_if<std::unique_ptr<pipeline::Compute>>(&nodes[at.first].stage.stage))
      if (auto* c = dynamic_cast<AssemblerCompute*>(stage->get())) c->uncut_check = at.second;
  }
  specs::AggregateSpec spec;
  specs::AggregateGroup group;
  group.link_mode = {true, plan.safe_z};
  // The inputs are listed in plan order, the order in which the steps were made.
  for (const std::string& k : keys) group.inputs.push_back(specs::AggregateInput::of_key(k));
  spec.groups.push_back(std::move(group));
  pipeline::NodeRequest agg;
  // Only the aggregate's key holds the generation. Step keys repeat from one generation to the
  // next, so their tokens have to tell whether the content is the same.
  agg.key = "aggregate:" + std::to_string(generation_id);
  agg.generation_id = generation_id;
  agg.stage = pipeline::StageSpec::aggregate(std::make_unique<OpsAggregate>(std::move(spec)));
  agg.version_token = aggregate_token.h.finish();
  agg.callbacks = std::make_unique<FlagCallbacks>(flag);
  nodes.push_back(std::move(agg));
  return nodes;
}

std::optional<std::string> unprefixable_node(const std::vector<pipeline::NodeRequest>& nodes) {
  // The stages create_intent makes name their sources in fields of their own;
  // any other stage may be renamed only when it names none.
  for (const pipeline::NodeRequest& n : nodes) {
    // A stage without sources can take a prefix on its node key alone, whatever its type.
    if (n.stage.source_keys().empty()) continue;
    if (const auto* c = std::get_if<std::unique_ptr<pipeline::Compute>>(&n.stage.stage)) {
      if (dynamic_cast<const AssemblerCompute*>(c->get())) continue;
    } else if (dynamic_cast<const OpsAggregate*>(std::get<std::unique_ptr<pipeline::Aggregate>>(n.stage.stage).get())) {
      continue;
    }
    return n.key;
  }
  return std::nullopt;
}

// Node keys and the source keys that refer to them must change together, or a step would look for
// a result under a key no node has. With the prefix "a/", node "step:1:pocket" and its source
// "step:0:pocket" both gain "a/". A second call adds the prefix again.
void prefix_keys(std::vector<pipeline::NodeRequest>& nodes, const std::string& prefix) {
  for (pipeline::NodeRequest& n : nodes) {
    n.key.insert(0, prefix);
    if (auto* c = std::get_if<std::unique_ptr<pipeline::Compute>>(&n.stage.stage)) {
      if (auto* a = dynamic_cast<AssemblerCompute*>(c->get()))
        for (std::string& k : a->state_source_keys) k.insert(0, prefix);
    } else if (auto* a = dynamic_cast<OpsAggregate*>(std::get<std::unique_ptr<pipeline::Aggregate>>(n.stage.stage).get())) {
      a->prefix_sources(prefix);
    }
  }
}

Tokens extract_tokens(const std::vector<pipeline::NodeRequest>& nodes) {
  Tokens t;
  // If two nodes had one key, the later token would replace the earlier, so the intents of several
  // plans need their prefixes first.
  for (const pipeline::NodeRequest& n : nodes) t[n.key] = n.version_token;
  return t;
}

// Turns the source lists round: a step 1 that names step 0 is entered under step 0's key. A key no
// node names has no entry.
Dependents build_dependents(const std::vector<pipeline::NodeRequest>& nodes) {
  Dependents d;
  for (const pipeline::NodeRequest& n : nodes)
    for (const std::string& s : n.stage.source_keys()) d[s].push_back(n.key);
  return d;
}

// A breadth-first walk. A key is marked as visited when it is queued, not when it is taken out, so
// it is queued once even if several sources lead to it, and a cycle comes to an end.
std::unordered_set<std::string> propagate(const std::vector<std::string>& seeds, const Dependents& dependents) {
  std::unordered_set<std::string> visited;
  std::deque<std::string> queue;
  for (const std::string& s : seeds)
    if (visited.insert(s).second) queue.push_back(s);
  while (!queue.empty()) {
    const std::string k = std::move(queue.front());
    queue.pop_front();
    const auto it = dependents.find(k);
    // A key without dependents ends its branch but stays in the result, and so does a seed that no
    // node knows.
    if (it == dependents.end()) continue;
    for (const std::string& d : it->second)
      if (visited.insert(d).second) queue.push_back(d);
  }
  return visited;
}

void evict_keys(const pipeline::Pipeline& pipeline, const std::unordered_set<std::string>& keys) {
  // The lock is held over the whole loop, so another holder of it sees either none or all of these
  // evictions.
  auto cache = pipeline.cache().lock();
  if (cache.poisoned()) return;
  for (const std::string& k : keys) {
    cache->remove_entry(k);
    // Done even for a key that had no entry to remove.
    cache->bump_epoch(k);
  }
}

}  // namespace tolvik::cnc::execution::intent
