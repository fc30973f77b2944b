/*
 * Runs one assembler over the chosen faces of a part and packs the toolpath, warnings, effects and
 * cleared area into one pipeline output. A run seeds the cleared area from upstream outputs,
 * assembles the faces one after another into a shared tracelet, undoes those that fail, and then
 * applies the transformers. The list assembled_ links the run to the cache: run and
 * restore_from_cache fill it, and prepare_cache_entry reads it together with the part's present
 * fragments. An entry must therefore be prepared after the run that made the output and before the
 * next run or restore.
 */
#include "cnc/execution/compute.hpp"

#include "cnc/execution/callbacks.hpp"
#include "cnc/execution/specs.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"

namespace tolvik::cnc::execution {

namespace {

using ops::assembly::AssemblyOutput;
using ops::assembly::AssemblyWarning;
using ops::assembly::AssemblyWarningKind;
using ops::material::MaterialEffect;

// Returns a copy, so callers may move polygons out of the result without touching the face's own
// record.
geo::Polygons fragments_of(const ops::part::part::FaceState& face) {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::fragments");
  return face.cleared.fragments;
}

// A step confined to a region keeps its record within that region when it
// compacts it, which forgets what earlier steps cleared elsewhere in the face:
// later steps would take that area for stock (and go down onto it, or travel
// round it). What the record held outside the region comes back.
void keep_cleared_outside(ops::part::cleared_area::ClearedArea& cleared, const geo::Polygons& before,
                          const ops::part::stock_region::StockRegion& region) {
  // With nothing cleared before the step there is nothing to bring back.
  if (before.empty()) return;
  geo::Polygons outside = geo::shape::polygon::get_polygons_group_difference(before, cleared.stock(region));
  if (outside.empty()) return;
  // The union covers both the pieces brought back and the present fragments, so neither set
  // replaces the other and overlaps are merged.
  outside.insert(outside.end(), cleared.fragments.begin(), cleared.fragments.end());
  cleared.set_fragments(geo::shape::polygon::get_polygons_union(outside));
}

// Counts 16 bytes per vertex and 24 per polygon: one square gives 16 * 4 + 24 = 88.
std::uint64_t polygons_size(const geo::Polygons& polys) {
  std::uint64_t n = 0;
  for (const auto& p : polys) n += 16 * p.size() + 24;
  return n;
}

}  // namespace

// An estimate for the cache entry's size, not an exact measure of memory. Each effect costs 120
// bytes plus its data: a vector effect with one 4-vertex polygon adds 120 + 64 = 184.
std::uint64_t assembly_output_size(const AssemblyOutput& o) {
  std::uint64_t n = 288 + specs::ops_size_bytes(o.ops);
  if (o.cleared_fragments) n += polygons_size(*o.cleared_fragments);
  if (o.material_effects) {
    for (const MaterialEffect& e : *o.material_effects) {
      n += 120;
      if (const auto* v = std::get_if<ops::material::VectorEffect>(&e)) {
        for (const auto& p : v->polygons) n += 16 * p.size();
      } else if (const auto* r = std::get_if<ops::material::RasterEffect>(&e)) {
        n += r->fluence.payload.size() + 64;
      } else if (const auto* s = std::get_if<ops::material::VolumeEffect>(&e)) {
        for (const auto& solid : s->solids) n += 24 * solid.positions.size() + 12 * solid.triangles.size();
      }
    }
  }
  return n;
}

pipeline::StageOutcome AssemblerCompute::run(pipeline::ComputeCtx& ctx) {
  const lib::ProfOn timing(profile);
  pipeline::Callbacks& cb = ctx.callbacks;
  if (cb.is_cancelled()) return pipeline::PipelineError::cancelled();
  // An empty face_id with only_named_face set gives a list holding one empty id, not an empty
  // list.
  std::vector<std::string> faces =
      face_id.empty() && !only_named_face ? part.face_ids_ordered() : std::vector<std::string>{face_id};
  ops::assembly::Tracelet tracelet;
  // The stage hands on only the Ops: no assembler need build trace events.
  tracelet.keep_events = false;
  // Applied ahead of the first ops_mark, so rolling back a failed face cannot remove the initial
  // state.
  tracelet.ops.apply_state(state);

  if (!state_source_keys.empty()) {
    ops::part::part::FaceState& face = part.face_mut(face_id);
    for (const std::string& key : state_source_keys) {
      auto it = ctx.results.find(key);
      // A missing source, an output of another type or an empty record is passed over without an
      // error, and the face keeps the cleared area it has.
      if (it == ctx.results.end()) continue;
      const auto* up = pipeline::downcast<AssemblyOutput>(it->second.get());
      if (up && up->cleared_fragments && !up->cleared_fragments->empty()) face.cleared.set_fragments(*up->cleared_fragments);
    }
  }

  std::vector<AssemblyWarning> warnings;
  std::vector<MaterialEffect> effects;
  assembled_.clear();
  ops::ToolPose start, end;
  OpsCallbacksAdapter adapter(cb);
  for (const std::string& id : faces) {
    ops::part::part::FaceState& face = part.face_mut(id);
    std::optional<ops::part::stock_region::StockRegion> saved;
    // The step's region stands in for the face's stock region during the assembly alone; the
    // original is kept in saved.
    if (region) {
      saved = face.stock_region;
      face.stock_region = {region->first, region->second};
    }
    // A failed face leaves nothing half-done behind: its commands, effects
    // and cleared area are rolled back to what they were before it.
    const std::size_t ops_mark = tracelet.ops.size(), effects_mark = effects.size();
    // A full copy taken before the assembler can change the record. It serves both the rollback
    // and keep_cleared_outside.
    const ops::part::cleared_area::ClearedArea cleared_before = face.cleared;
    ops::assembly::AssembleCtx actx;
    actx.face_id = id;
    actx.face = &face;
    actx.region = region;
    actx.tracelet = &tracelet;
    actx.state = &state;
    actx.callbacks = &adapter;
    actx.warnings = &warnings;
    actx.effects = &effects;
    actx.size_mm = part.size_mm;
    actx.pixels_per_mm = part.pixels_per_mm;
    actx.image_source = part.image_source.get();
    actx.burn = {wavelength_nm, max_power_watts, spot_size_mm, scan_speed_mm_per_s};
    ops::assembly::AssembleResult result = assembler->assemble(actx);
    if (saved) {
      // Has to come before the stock region is put back, because it needs the step's region. Both
      // happen on failure too, before the result is looked at.
      keep_cleared_outside(face.cleared, cleared_before.fragments, face.stock_region);
      face.stock_region = std::move(*saved);
    }
    if (auto* poses = std::get_if<ops::assembly::Poses>(&result)) {
      // Tested before the id is appended, so start comes from the first face that succeeds while
      // end is overwritten by each later one.
      if (assembled_.empty()) start = poses->first;
      end = poses->second;
      assembled_.push_back(id);
      continue;
    }
    const std::string& text = std::get<std::string>(result);
    // Cancellation arrives as an error text too, but it ends the whole run instead of becoming a
    // warning for one face.
    if (text == ops::assembly::CANCELLED) return pipeline::PipelineError::cancelled();
    auto& cmds = tracelet.ops.cmds_mut();
    // Cuts back to the mark: with 10 commands before the face and 5 from it, indices 10 to 14 go.
    // The erase works on the command list directly, so the cached time must be dropped by hand.
    cmds.erase(cmds.begin() + static_cast<std::ptrdiff_t>(ops_mark), cmds.end());
    tracelet.ops.invalidate_time_cache();
    effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(effects_mark), effects.end());
    face.cleared = cleared_before;
    warnings.push_back({AssemblyWarningKind::FaceFailed, id, std::nullopt, text});
  }
  if (cb.is_cancelled()) return pipeline::PipelineError::cancelled();
  // Runs after the loop, when the face's own stock region is back in place, so the check covers
  // the whole face and not just the step's region.
  if (uncut_check && !assembled_.empty()) {
    const auto it = part.faces.find(faces.front());
    if (it != part.faces.end())
      for (std::string& text :
           uncut::uncut_pieces(it->second.stock_region, it->second.cleared.fragments, *uncut_check))
        warnings.push_back({AssemblyWarningKind::FaceFailed, faces.front(), std::nullopt, std::move(text)});
  }
  // Warnings become an error when no face was assembled, their texts joined as "a; b". With
  // neither faces nor warnings the run goes on and returns an output without toolpath.
  if (assembled_.empty() && !warnings.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      if (i) joined += "; ";
      joined += warnings[i].detail;
    }
    return pipeline::PipelineError::other(joined);
  }
  ops::container::Ops ops = std::move(tracelet).into_ops();
  if (!transformers.empty()) {
    // Maps the transformers' progress from 0..1 onto 0.8..1.0, so 0.5 is reported as 0.9.
    ScaledCallbacks scaled(adapter, 0.8, 0.2);
    if (ops::transform::apply_transformers(ops, transformers, scaled)) return pipeline::PipelineError::cancelled();
  }
  cb.report_progress(1.0, "compute: done");

  geo::Polygons fragments;
  for (const std::string& id : assembled_) {
    auto it = part.faces.find(id);
    if (it == part.faces.end()) continue;
    geo::Polygons f = fragments_of(it->second);
    fragments.insert(fragments.end(), std::make_move_iterator(f.begin()), std::make_move_iterator(f.end()));
  }
  AssemblyOutput out;
  out.ops = std::move(ops);
  out.warnings = std::move(warnings);
  out.is_scalable = assembler->is_scalable();
  if (!effects.empty()) out.material_effects = std::move(effects);
  if (!fragments.empty()) out.cleared_fragments = std::move(fragments);
  // Set when both sides are positive, since the aggregate divides by them to find its scale;
  // without it the output is left unscaled.
  if (part.size_mm.first > 0.0 && part.size_mm.second > 0.0) out.source_dimensions = part.size_mm;
  out.start = start;
  out.end = end;
  if (profile) lib::prof_report();
  return pipeline::box(std::move(out));
}

std::optional<pipeline::CacheEntryValue> AssemblerCompute::prepare_cache_entry(const pipeline::Any& output) {
  const auto* o = pipeline::downcast<AssemblyOutput>(&output);
  if (!o) return std::nullopt;
  AssemblerCacheEntry entry;
  std::optional<AssemblyOutput> stored = assembler->store_cache(*o);
  // The assembler may supply its own form for storage; otherwise the output is copied, as it is
  // const here and still belongs to the caller.
  entry.output = stored ? std::move(*stored) : AssemblyOutput(*o);
  std::uint64_t size = assembly_output_size(entry.output);
  for (const std::string& id : assembled_) {
    auto it = part.faces.find(id);
    if (it == part.faces.end()) continue;
    entry.face_fragments.emplace_back(id, fragments_of(it->second));
    size += polygons_size(entry.face_fragments.back().second);
  }
  return pipeline::CacheEntryValue{pipeline::box(std::move(entry)), size};
}

pipeline::StageOutcome AssemblerCompute::restore_from_cache(const pipeline::Any& stored) {
  const auto* e = pipeline::downcast<AssemblerCacheEntry>(&stored);
  if (!e) return pipeline::PipelineError::other("cache type mismatch: expected AssemblyOutput");
  std::optional<AssemblyOutput> reworked = assembler->restore_cache(e->output);
  AssemblyOutput out = reworked ? std::move(*reworked) : AssemblyOutput(e->output);
  assembled_.clear();
  // Besides the output, a hit puts each face's cleared area back into the part, as if the
  // assembler had run.
  for (const auto& [id, frags] : e->face_fragments) {
    part.face_mut(id).cleared.set_fragments(frags);
    assembled_.push_back(id);
  }
  return pipeline::box(std::move(out));
}

}  // namespace tolvik::cnc::execution
