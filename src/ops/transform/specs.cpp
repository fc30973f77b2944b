/*
 * Turns plain parameter records into transformers that share one interface. A compile-time trait
 * per record supplies the name, the phase, the key fields and the call into the transform; one
 * class template forwards its virtual methods to that trait, and the public overloads pick the
 * record type. The trait's general form is declared without a body, so a record lacking a
 * specialization fails to compile. Adding a transformer therefore takes a record, a specialization
 * and an overload.
 */
#include "ops/transform/specs.hpp"

#include <string>

#include "lib/error.hpp"
#include "ops/transform/bidir_scan_offset.hpp"
#include "ops/transform/clip.hpp"
#include "ops/transform/drag_knife.hpp"
#include "ops/transform/lead_in_out.hpp"
#include "ops/transform/merge_lines.hpp"
#include "ops/transform/multipass.hpp"
#include "ops/transform/optimize.hpp"
#include "ops/transform/overscan.hpp"
#include "ops/transform/smooth.hpp"
#include "ops/transform/tabs.hpp"
#include "ops/transform/tangential_knife.hpp"

namespace tolvik::ops::transform {

namespace {

// How each spec behaves as a transformer.
template <class Spec>
struct Kind;

// The key and apply functions of a trait read the same record separately. A parameter that changes
// the result has to be added to both, or two different settings would share a cache key.
template <>
struct Kind<SmoothSpec> {
  static constexpr std::string_view name = "smooth";
  static constexpr Phase phase = Phase::GeometryRefinement;
  static void key(KeyWriter& k, const SmoothSpec& s) { k.u32(s.amount).f64(s.corner_angle_threshold); }
  static void apply(Ops& ops, Callbacks&, const SmoothSpec& s) { smooth(ops, s.amount, s.corner_angle_threshold); }
};
template <>
struct Kind<OptimizeSpec> {
  static constexpr std::string_view name = "optimize";
  static constexpr Phase phase = Phase::GeometryRefinement;
  // Flags come first and the list of texts last; changing this order changes the keys of existing
  // settings.
  static void key(KeyWriter& k, const OptimizeSpec& s) {
    k.boolean(s.allow_flip).boolean(s.preserve_first).texts(s.preserve_order);
  }
  // The one trait here that passes the callbacks on to its transform; the others ignore them.
  static void apply(Ops& ops, Callbacks& cb, const OptimizeSpec& s) {
    optimize_travel(ops, s.allow_flip, s.preserve_first, s.preserve_order, cb);
  }
};
template <>
struct Kind<MergeLinesSpec> {
  static constexpr std::string_view name = "merge_lines";
  static constexpr Phase phase = Phase::GeometryRefinement;
  static void key(KeyWriter& k, const MergeLinesSpec& s) { k.f64(s.tolerance); }
  static void apply(Ops& ops, Callbacks&, const MergeLinesSpec& s) { merge_overlapping_lines(ops, s.tolerance); }
};
template <>
struct Kind<OverscanSpec> {
  static constexpr std::string_view name = "overscan";
  static constexpr Phase phase = Phase::PostProcessing;
  static void key(KeyWriter& k, const OverscanSpec& s) { k.f64(s.distance_mm); }
  static void apply(Ops& ops, Callbacks&, const OverscanSpec& s) { apply_overscan(ops, s.distance_mm); }
};
template <>
struct Kind<LeadInOutSpec> {
  static constexpr std::string_view name = "lead_in_out";
  static constexpr Phase phase = Phase::PathInterruption;
  static void key(KeyWriter& k, const LeadInOutSpec& s) { k.f64(s.lead_in_mm).f64(s.lead_out_mm); }
  static void apply(Ops& ops, Callbacks&, const LeadInOutSpec& s) {
    apply_lead_in_out(ops, s.lead_in_mm, s.lead_out_mm);
  }
};
template <>
struct Kind<MultiPassSpec> {
  static constexpr std::string_view name = "multipass";
  static constexpr Phase phase = Phase::PostProcessing;
  // The pass count is written as an integer and the step as a floating-point number, matching the
  // field types in the record.
  static void key(KeyWriter& k, const MultiPassSpec& s) { k.u32(s.passes).f64(s.z_step_down); }
  static void apply(Ops& ops, Callbacks&, const MultiPassSpec& s) { apply_multipass(ops, s.passes, s.z_step_down); }
};
template <>
struct Kind<CropSpec> {
  static constexpr std::string_view name = "crop";
  static constexpr Phase phase = Phase::PathInterruption;
  static void key(KeyWriter& k, const CropSpec& s) { k.f64(s.tolerance).f64(s.offset).rings(s.regions); }
  // The regions are handed over as they stand, with no offset applied on the way.
  static void apply(Ops& ops, Callbacks&, const CropSpec& s) { clip_ops_to_regions(ops, s.regions, s.tolerance); }
};
template <>
struct Kind<TabsSpec> {
  static constexpr std::string_view name = "tabs";
  static constexpr Phase phase = Phase::PathInterruption;
  // Each clip adds its three numbers in list order, after the two powers.
  static void key(KeyWriter& k, const TabsSpec& s) {
    k.f64(s.tab_power).f64(s.original_power);
    for (const ClipPoint& c : s.clips) k.f64(c.x).f64(c.y).f64(c.width);
  }
  static void apply(Ops& ops, Callbacks&, const TabsSpec& s) {
    // A positive tab power is a fraction of the original power: 0.25 with an original power of 0.8
    // cuts the tabs at 0.2. Zero, a negative value or NaN fails the comparison and leaves real
    // gaps instead.
    if (s.tab_power > 0.0)
      apply_tab_power(ops, s.clips, s.tab_power * s.original_power, s.original_power);
    else
      apply_tab_gaps(ops, s.clips);
  }
};
template <>
struct Kind<BidirScanOffsetSpec> {
  static constexpr std::string_view name = "bidir_scan_offset";
  static constexpr Phase phase = Phase::PostProcessing;
  static void key(KeyWriter& k, const BidirScanOffsetSpec& s) { k.f64(s.offset_mm); }
  static void apply(Ops& ops, Callbacks&, const BidirScanOffsetSpec& s) { apply_bidir_scan_offset(ops, s.offset_mm); }
};
template <>
struct Kind<DragKnifeSpec> {
  static constexpr std::string_view name = "drag_knife";
  static constexpr Phase phase = Phase::PostProcessing;
  static void key(KeyWriter& k, const DragKnifeSpec& s) { k.f64(s.offset_mm).f64(s.swivel_angle_deg); }
  static void apply(Ops& ops, Callbacks&, const DragKnifeSpec& s) {
    apply_drag_knife(ops, s.offset_mm, s.swivel_angle_deg);
  }
};
template <>
struct Kind<TangentialKnifeSpec> {
  static constexpr std::string_view name = "tangential_knife";
  static constexpr Phase phase = Phase::PostProcessing;
  static void key(KeyWriter& k, const TangentialKnifeSpec& s) {
    k.f64(s.angle_tolerance_deg).f64(s.radius_tolerance_mm).f64(s.safe_z);
  }
  static void apply(Ops& ops, Callbacks&, const TangentialKnifeSpec& s) {
    apply_tangential_knife(ops, s.angle_tolerance_deg, s.radius_tolerance_mm, s.safe_z);
  }
};

// Adapts one record type to the Transformer interface. It holds no state besides its own copy of
// the record, so applying it leaves both the key and the parameters as they were.
template <class Spec>
class SpecTransformer final : public Transformer {
 public:
  explicit SpecTransformer(const Spec& s) : spec_(s) {}
  Phase phase() const override { return Kind<Spec>::phase; }
  void apply(Ops& ops, Callbacks& callbacks) const override { Kind<Spec>::apply(ops, callbacks, spec_); }
  std::string_view name() const override { return Kind<Spec>::name; }
  // Decided at compile time from the record type: true for the crop, whose regions lie at fixed
  // coordinates, and false for the other records.
  bool is_position_sensitive() const override { return std::is_same_v<Spec, CropSpec>; }
  std::uint64_t cache_key() const override {
    // The name goes in ahead of the parameters so that records with equal numbers are told apart,
    // such as an overscan distance of 1.5 and a scan offset of 1.5.
    KeyWriter k(Kind<Spec>::name);
    Kind<Spec>::key(k, spec_);
    return k.finish();
  }

 private:
  Spec spec_;
};

// Deduces the record type from its argument, which lets the overloads below share one body.
template <class Spec>
TransformerPtr make(const Spec& s) {
  return std::make_unique<SpecTransformer<Spec>>(s);
}

}  // namespace

// The overloads are the way in from outside, because the traits and the class template live in the
// unnamed namespace.
TransformerPtr make_transformer(const SmoothSpec& s) { return make(s); }
TransformerPtr make_transformer(const OptimizeSpec& s) { return make(s); }
TransformerPtr make_transformer(const MergeLinesSpec& s) { return make(s); }
TransformerPtr make_transformer(const OverscanSpec& s) { return make(s); }
TransformerPtr make_transformer(const LeadInOutSpec& s) { return make(s); }
TransformerPtr make_transformer(const MultiPassSpec& s) { return make(s); }
TransformerPtr make_transformer(const CropSpec& s) { return make(s); }
TransformerPtr make_transformer(const TabsSpec& s) { return make(s); }
TransformerPtr make_transformer(const BidirScanOffsetSpec& s) { return make(s); }
TransformerPtr make_transformer(const DragKnifeSpec& s) { return make(s); }
TransformerPtr make_transformer(const TangentialKnifeSpec& s) { return make(s); }

}  // namespace tolvik::ops::transform
