#pragma once
// The clearing loop of one face, as its phases see it: the set-up and the
// start (loop_start.cpp), the runs of stepper calls (loop_run.cpp), the resume
// search and the travels between runs (loop_resume.cpp), and the end and its
// report (adaptive_clearing.cpp, which also holds the loop itself).
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "geo/algo/medial_axis.hpp"
#include "ops/assembly/adaptive/adaptive_clearing.hpp"
#include "ops/assembly/adaptive/loop_trace.hpp"
#include "ops/assembly/adaptive/reachable_remaining.hpp"
#include "ops/assembly/adaptive/resume.hpp"
#include "ops/assembly/adaptive/start_pose.hpp"
#include "ops/assembly/adaptive/tool.hpp"
#include "ops/assembly/adaptive/trace_helpers.hpp"
#include "ops/assembly/adaptive/wallhug.hpp"
#include "ops/cut/stepper.hpp"

namespace tolvik::ops::assembly::adaptive::loop {

using geo::Point;
using geo::Point3;
using geo::Polygon;
using geo::Polygons;
using geo::algo::medial_axis::MedialAxis;
using part::part::FaceState;
using tool::Tool;

inline constexpr double kPi = std::numbers::pi;

// Why a run ended at End.
enum class EndCause { Finished, CallCap, ResumeCap, NoResume };

// The longest step, in tool radii. The engagement control holds at a step of
// a fifth of the radius (0.6 mm under a 6 mm tool); a longer one turns on a
// circle wide against the tool at the largest deflection and cannot follow the
// frontier where the engagement is close to a full slot: a 1 mm tool at 0.6 mm
// steps and 0.9 of its diameter ended nearly every run after a few steps at
// the walls and stopped at its resume cap with a slot half uncut.
inline constexpr double kLongestStepRadii = 0.2;

// The length of the run's steps: the spec's, no longer than kLongestStepRadii.
double run_step_length(const AdaptiveClearingSpec& spec);

// Thresholds of the main loop. The cut-area ones are shares of a step's
// target cut, the target area per distance times the step length.
//
// A step that cuts more than this share on the wrong side of the tool (and
// more there than on the right side) is a fault of the stepper, not a cut.
inline constexpr double kWrongSideShare = 0.5;
// The least cut of a step that counts as progress; as a share of the target
// area per distance, the thinnest sliver a further run could still cut.
inline constexpr double kLowShare = 0.3;
// Every kStallCheckSteps steps the run must have cut kStallShare of their
// targets, or it has stalled.
inline constexpr std::uint64_t kStallCheckSteps = 100;
inline constexpr double kStallShare = 0.15;
// The actionable zone: the pocket inset by this many step lengths.
inline constexpr double kFinishInsetSteps = 1.5;
// A step shorter than this share of the step length does not move the tool.
inline constexpr double kLeastStepShare = 0.01;
// A stepper call that took more iterations than this searched too widely for
// its angle to predict the next one.
inline constexpr std::uint64_t kPredictorMaxIters = 19;
// A run that fails on a step cutting close to a full slot before it cut this
// many steps' worth of the target went into a slot: ahead of the tool and
// beside it on the side it does not cut there is only stock, and every way
// forward cuts about a full slot. A wave that fails where it turns off a wall
// leaves such a slot along the wall, and both the wall contacts and the walk
// along the cleared ground propose its end, heading along the wall; each run
// from there lengthens the slot by a step or two and fails, and the next
// resume finds the slot's new end. Resume poses are then played ahead and
// those whose run would go into a slot passed over.
inline constexpr double kSlotRunSteps = 3.0;
// Only a target above this share of the near-full-slot cut leaves the steering
// too little room to turn out of a slot: below it the next wall contact starts
// a good wave, and passing poses over would only send the tool elsewhere.
inline constexpr double kSlotCreepShare = 0.9;
// A pose is played ahead at most this many tool radii: one whose run has
// not yet cut that much by then starts over cleared ground.
inline constexpr double kSlotLookAheadRadii = 4.0;
// Poses are played ahead only after this many runs in a row went into a slot:
// a narrow pocket has such runs now and then, and the next wall contact
// usually starts a good wave; the creep repeats them.
inline constexpr int kSlotRunsBeforeLookAhead = 2;
// At most this many poses of one resume are passed over as leading into a slot;
// then, or when no other pose is left, the first of them is taken (its run
// still cuts a little).
inline constexpr int kMaxSlotPoses = 12;
// Runs that cut less than kLeastProgress (mm2) of the actionable zone's
// remainder after which the clearing may end on slivers (only_slivers_left).
inline constexpr std::uint64_t kStalledRuns = 32;
inline constexpr double kLeastProgress = 0.01;
// Fragment count above which the cleared area is compacted after a batch.
inline constexpr std::uint64_t kCompactAbove = 75;
// Batches' worth of steps swept without a compaction after which a run's last
// commit compacts.
inline constexpr std::uint64_t kCompactAfterBatches = 3;
// Simplification tolerance (mm) of the frontier that the start is chosen on.
inline constexpr double kFrontierSimplify = 0.5;
// How far, in tool radii, a given start whose disk meets stock looks for
// cleared ground to feed to it from.
inline constexpr double kStandReachRadii = 2.0;
// A start over stock is gone down to by a helix at most this share of the
// tool radius, as a region's seed is bored; the disk it clears is recorded
// with this many sides.
inline constexpr double kBoreHelixShare = 0.8;
inline constexpr std::size_t kBoreDiskSides = 64;
// How far clear of the edge of the tool-centre region the helix keeps (mm),
// and how many moves off it the bore makes to find that room.
inline constexpr double kBoreSideClearance = 0.2;
inline constexpr int kBoreMoves = 8;
// The share of the tool disk's area under which the stock a start's disk
// meets is a sliver along its edge, not a plunge.
inline constexpr double kBoreStockShare = 1e-3;
// Least sampling spacing (mm) of the medial axis that routing travels along.
inline constexpr double kAxisMinSpacing = 2.0;
// How far from its position a probe reads the record, in tool radii and step
// lengths: the disk of a trial step, a step more straight on and the five of
// the fallback sweep beyond it, and the radius a cut sweeps beside its path.
inline constexpr double kProbeReachRadii = 2.0;
inline constexpr double kProbeReachSteps = 7.0;

// The cut-area limits of a run, fixed at set-up.
struct CutLimits {
  double full = 0.0;        // cleared area from which the finish test is asked
  double wrong_side = 0.0;  // see kWrongSideShare
  double stall = 0.0;       // least cut over kStallCheckSteps steps
  double low = 0.0;         // least cut that counts as progress

  CutLimits() = default;
  CutLimits(double inset_area, double area_tolerance, double s, double target)
      : full(inset_area - area_tolerance),
        wrong_side(kWrongSideShare * s * target),
        stall(s * static_cast<double>(kStallCheckSteps) * target * kStallShare),
        low(kLowShare * s * target) {}
};

// One clearing of a face from its seed: runs of stepper calls, each ended by a
// failed step or a stall, with a resume search and a travel between them, until
// the reachable material is cut, no resume point is left or a cap is hit.
class ClearingLoop {
 public:
  ClearingLoop(FaceState& face, Tracelet& tracelet, const AdaptiveClearingSpec& spec, const State& state,
               const ClearingLimits& limits, Unentered unentered, Approach approach);
  ClearingLoop(const ClearingLoop&) = delete;
  ClearingLoop& operator=(const ClearingLoop&) = delete;

  // False when the tool fits nowhere, the pocket is within the area tolerance
  // or no seed was cleared: the run then writes nothing.
  bool has_work() const;

  ClearingRun run();

 private:
  // What one stepper call leads to.
  enum class Next { Step, EndRun, Finish, CallCap };

  // A resume pose, the point over cleared area that the travel reaches, and
  // where both came from.
  struct Resume {
    std::uint8_t source;
    std::uint8_t route_source;
    ToolPose pose;
    geo::Polyline feed;  // from where the travel ends to the pose
  };

  // ---- set-up ----

  void set_up();

  // ---- start pose and lead-in ----

  // A start inside the seed where its first step can be taken, else the slot
  // start; the caller's start position and heading override it.
  StartPose start_pose() const;

  // The nearest point to p, within kStandReachRadii tool radii, where the tool
  // centre may stand with its disk in cleared ground; none where there is no such point.
  std::optional<Point> cleared_stand_near(Point p) const;

  // A helix down to a start whose tool disk meets stock: its centre, where
  // the run then starts, and its radius.
  struct Bore {
    Point centre;
    double radius = 0.0;
  };

  // The helix that a start is gone down to by: none where the tool disk
  // stands in cleared ground there or a lead-out begins in such ground, a
  // radius of 0 where the tool centre has no room near the start.
  std::optional<Bore> bore_for(const StartPose& start) const;

  // A run whose start cannot be entered: nothing written, the stock it
  // leaves said in the run's warning.
  ClearingRun not_entered(Point at);

  // The trace's attributes and init event, the state and the travel to the
  // start at depth (a helix down there given `bore`), and the slot out of a
  // seed too small for the disk.
  void enter(const StartPose& start, const std::optional<Bore>& bore);

  // ---- one run of stepper calls ----

  // Steps until one fails or the run stalls; the cause when the clearing ends.
  std::optional<EndCause> cut_run();

  Next step_once();

  void take_step(const cut::stepper::StepResult& res);

  // The step's sweep joins the batch; a full batch is committed and the
  // cleared area compacted.
  void expand(Point next);

  Engagement engagement_at(Point p) const;

  void record_cut(const cut::stepper::StepResult& res, const Engagement& engagement);

  // ---- end of a run ----

  std::optional<EndCause> close_run();

  // Whether what is left of the actionable zone beyond the tolerance is only
  // slivers and crumbs that no step can cut, while the runs have stopped
  // taking any of it. The resume search still finds poses beside the walls
  // and at the slivers' ends that bite a crumb, one short run each, until
  // there are none; in a large pocket the slivers add up past the tolerance,
  // and that tail was hundreds of runs of a step or two that cut nothing the
  // finish test counts. Asked once kStalledRuns runs have left the zone's
  // remainder where it was; the measure is a boolean of the whole zone.
  bool only_slivers_left();

  void settle_batch();

  // ---- resume ----

  // A new pose to cut from and the travel there; the cause when the clearing
  // ends instead.
  std::optional<EndCause> resume();

  // The first proposal of the resume search that a travel reaches, each one
  // tried once.
  std::optional<Resume> find_resume();

  // The travel to the first pose passed over as leading into a slot, if any.
  std::optional<Resume> first_into_slot(std::optional<Resume>& into_slot);

  // Whether a run from `pose` goes into a slot (see kSlotRunSteps): its
  // steps played ahead with the loop's heading smoothing, on the record as it
  // stands (a step's fresh area lies ahead of the disk before it, so over a
  // few steps the sweeps left out barely change what the next one cuts).
  bool runs_into_slot(const ToolPose& pose) const;

  // The route source of the travel appended, or nothing when it cannot be routed.
  std::optional<std::uint8_t> travel_to(Point3 to);

  // The feed from an approach point to the resume pose: cuts, recorded as such.
  void feed_in(const geo::Polyline& feed, const ToolPose& to);

  // Without a resume point the clearing is finished when what a further run
  // could cut is below the tolerance, else it failed.
  EndCause no_resume();

  // Each outer ring of the valid area with the holes that lie in it.
  std::vector<Polygons> valid_area_parts() const;

  // What a further run could cut within reach of the parts of the
  // tool-centre region that hold a disk in cleared ground: the parts a travel
  // at depth gets to. The others are connected to them by no path of the tool
  // centre, so nothing but an entry from above reaches their stock.
  double entered_remaining();

  // The parts of the tool-centre region that hold no disk in cleared ground
  // and whose reach still holds stock a run could cut, with that stock's area.
  std::vector<UnenteredPart> unentered_parts();

  // A cut from a to b may change what the probes near it read.
  void forget_probes_near(Point a, Point b) {
    probe_memo_->cut(a, b);
    offset_memo_->cut(a, b);
    if (walk_memo_) walk_memo_->cut(a, b);
  }

  // ---- end ----

  ClearingRun end(EndCause cause);

  // ---- reporting ----

  void report_exit();

  // A cap that stopped a pocket still holding actionable material.
  void report_cap(EndCause cause);

  // ---- shared ----

  // The tool disk at p lies in cleared area, up to the stock a travel may graze.
  bool disk_in_cleared(Point p) const { return cleared_.signed_distance(p) <= -(r_ - resume::kStockGraze); }

  bool cancelled() const { return cancellable_ && spec_.cancel_check(); }
  double remaining(bool thick = false) { return (*remaining_)(cleared_, thick); }
  bool finished() { return total_ >= cut_.full && remaining_->below(cleared_, spec_.area_tolerance); }
  void commit();

  FaceState& face_;
  part::cleared_area::ClearedArea& cleared_;
  Tracelet& tracelet_;
  const AdaptiveClearingSpec& spec_;
  const State& state_;
  const ClearingLimits& limits_;
  const Unentered unentered_;
  const Approach approach_;
  const double r_, s_, z_;
  const bool cancellable_;
  const Polygon boundary_;
  const Polygons islands_;
  cut::stepper::StepperOptions opts_;
  double inset_area_ = 0.0;
  LoopTrace trace_;

  // Fixed at set-up.
  double dir_sign_ = 0.0;
  double turn_ = 0.0;  // the radius a run of steps turns on at the largest deflection
  CutLimits cut_;
  std::optional<MedialAxis> axis_value_;
  const MedialAxis* axis_ = nullptr;
  std::optional<ReachableRemaining> remaining_;
  std::optional<resume::ProbeMemo> probe_memo_, offset_memo_;
  // Made at the first resume: the ring walks' failed samples, kept as long as
  // the offset probes' records.
  std::optional<resume::WalkMemo> walk_memo_;
  // Made at the first resume of a run with a medial axis.
  std::optional<resume::AxisMemo> axis_memo_;
  resume::FrontierClipMemo frontier_clips_;
  // Made at the first travel: the stock region stays the same through the run.
  std::optional<resume::TravelStock> travel_stock_;
  // Made at the first resume: the valid area stays the same through the run.
  std::optional<resume::NearestRingPoint> valid_nearest_;
  std::optional<resume::NearestRingPoint> walls_nearest_;  // of face_walls_, made at the first search
  Polygons face_islands_;
  Polygons face_walls_;  // the boundary of the face's geometry, then its islands; empty without geometry

  // The run state.
  Tool tool_;
  ClearingRun out_;
  Point3 prev_;
  std::uint64_t calls_ = 0, resume_count_ = 0, batch_ = 0, run_steps_ = 0;
  // Steps swept since the last compacting commit.
  std::uint64_t uncompacted_ = 0;
  double run_length_ = 0.0;  // travelled since the last stall test
  double run_cut_ = 0.0;     // cut since the run began, as the stepper measured it
  double slot_run_cut_ = 0.0;  // the least cut of a run that did not go into a slot
  double near_slot_ = 0.0;   // a step's cut close to a full slot
  int slot_runs_ = 0;        // runs in a row that went into a slot
  bool slot_creep_ = false;  // the target leaves the steering too little room to get out of a slot
  cut::stepper::Stride stride_;
  bool stalled_ = false;
  double total_ = 0.0, stall_area_ = 0.0, last_resume_area_ = -1.0;
  std::vector<Point3> tried_;
  Point3 segment_start_, last_resume_pos_;
  double segment_heading_ = 0.0;
  wallhug::WallHugTracker tracker_;
  resume::Reasons reasons_{};
  resume::Details details_{};
  resume::Candidates candidates_{};
  trace_helpers::RouteDetails route_details_{};
  Point3 resume_point_{0.0, 0.0, 0.0};
  // The least remainder of the thin zone seen between runs, and the resume
  // count when it was seen (see only_slivers_left).
  double least_left_ = std::numeric_limits<double>::infinity();
  std::uint64_t least_left_at_ = 0;
};

}  // namespace tolvik::ops::assembly::adaptive::loop
