/*
 * Reads a part's image into one byte buffer, turns it into scan-line commands and frames them as
 * raster-fill sections. RasterSpec::assemble checks the context, calls assemble_raster and returns
 * its TolvikError and ValueError failures as text. assemble_raster owns the result and the text of
 * the current stage, and build_raster fills both by reference, so they can still be read after a
 * failed allocation. Cancellation is polled before each slab and again before the commands reach
 * the tracelet.
 */
#include "ops/assembly/raster.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include "lib/alloc.hpp"
#include "lib/error.hpp"
#include "lib/json_reader.hpp"
#include "ops/convert/image.hpp"
#include "ops/material/burn.hpp"

namespace tolvik::ops::assembly::raster {

namespace convert_image = convert::image;

namespace {

[[noreturn]] void fail(std::string message) {
  throw lib::TolvikError(lib::ErrorKind::ContourError, std::move(message));
}

// The image bytes: read whole when the source can, else slab by slab with
// progress and a chunk per slab.
std::vector<std::uint8_t> read_image(ImageSource& source, Callbacks& callbacks) {
  if (std::optional<std::vector<std::uint8_t>> all = source.read_all()) return std::move(*all);
  const auto [w, h] = source.dimensions();
  // The pixel count is multiplied in double, where it cannot wrap around as an integer product
  // could, and is checked before the vector is sized.
  lib::check_allocation("the image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels",
                        double(w) * double(h));
  std::vector<std::uint8_t> buf(std::size_t(w) * std::size_t(h), 0);
  // No rows: nothing to read (and no slab size to divide by).
  if (h == 0) return buf;
  // Whole rows that fit in kSlabBytes, at least one even if a single row is larger, and no more
  // than the image has. A width of 4000 gives 8388608 / 4000 = 2097 rows, so a height of 5000
  // takes three slabs.
  const std::uint64_t rows =
      std::min<std::uint64_t>(h, std::max<std::uint64_t>(1, kSlabBytes / std::max<std::uint64_t>(w, 1)));
  const std::uint64_t total = (h + rows - 1) / rows;
  std::uint64_t k = 0;
  for (std::uint32_t y = 0; y < h;) {
    if (source.is_cancelled() || callbacks.is_cancelled()) throw lib::TolvikError(lib::ErrorKind::Cancelled);
    const auto y_end = static_cast<std::uint32_t>(std::min<std::uint64_t>(h, std::uint64_t(y) + rows));
    std::span<std::uint8_t> dst(buf.data() + std::size_t(y) * w, std::size_t(y_end - y) * w);
    // A source may return fewer rows than asked for: y moves on by what it returned, and the next
    // read starts there. Zero rows would repeat the same read forever, so that is an error.
    const std::uint32_t got = source.read_slab(y, y_end, dst);
    if (got == 0) fail("ImageSource::read_slab returned 0 rows at y=" + std::to_string(y));
    ++k;
    std::string label = "loading slab " + std::to_string(k) + "/" + std::to_string(total);
    // Reading reports only the first half of the progress range, hence the factor 0.5.
    callbacks.report_progress(double(y_end) / double(h) * 0.5, label);
    callbacks.emit_chunk(ChunkPayload{std::move(label), y, y + got});
    y = static_cast<std::uint32_t>(std::min<std::uint64_t>(h, std::uint64_t(y) + got));
  }
  return buf;
}

std::uint8_t scan_flag(const std::string& text) {
  if (text == "segmented" || text == "Segmented") return convert_image::SEGMENTED;
  if (text == "full_sweep" || text == "FullSweep") return convert_image::FULL_SWEEP;
  fail("Unknown scan_mode '" + text + "' \u2014 expected 'segmented' or 'full_sweep'");
}

// An unknown name gives nullopt rather than an error, so that build_raster can raise it with the
// name in the text.
std::optional<RasterMode> raster_mode(const std::string& mode) {
  if (mode == "power_modulated") return RasterMode::VariablePower;
  if (mode == "mask_scan") return RasterMode::ConstantPower;
  if (mode == "dither") return RasterMode::Dither;
  if (mode == "multi_pass") return RasterMode::DepthMap;
  return std::nullopt;
}

// Moves the commands of `from` to the end of `to` (a pass is used once, so
// its commands need not be copied).
void move_commands(Ops& to, Ops&& from) {
  if (from.empty()) return;
  std::vector<OpNode>& dst = to.cmds_mut();
  std::vector<OpNode>& src = from.cmds_mut();
  dst.insert(dst.end(), std::make_move_iterator(src.begin()), std::make_move_iterator(src.end()));
  // The nodes went straight into the command list, so a time cached for the old list no longer
  // holds.
  to.invalidate_time_cache();
}

// The group framed as a raster-fill section, appended to the result.
void append_section(Ops& result, Ops&& group, RasterMode mode) {
  result.ops_section_start(SectionType::RasterFill, "raster", mode);
  move_commands(result, std::move(group));
  result.ops_section_end(SectionType::RasterFill, mode);
}

// A command without an end point counts as z 0 when depth_groups compares heights.
double command_z(const OpNode& node) {
  const Point3* p = node.end();
  return p ? p->z : 0.0;
}

// Depth passes joined in one Ops, cut apart where z changes.
std::vector<Ops> depth_groups(const Ops& pass) {
  std::vector<Ops> groups;
  double ref = 0.0;
  // Each height is compared with that of the first command in the current group, not with the
  // command just before. Heights 0, 0, -0.5, -0.5 give two groups; a later return to 0 would open
  // a third, as groups keep the command order and are not joined again.
  for (std::size_t i = 0; i < pass.size(); ++i) {
    const double z = command_z(pass[i]);
    if (groups.empty() || std::abs(z - ref) > 1e-9) {
      groups.emplace_back();
      ref = z;
    }
    groups.back().transfer_command_from(pass, i);
  }
  return groups;
}

}  // namespace

// A new field has to be added here by hand, or specs that differ in it compare equal. alpha
// matches when both are absent or both hold the same bytes.
bool RasterSpec::operator==(const RasterSpec& o) const {
  return mode == o.mode && line_interval_mm == o.line_interval_mm && sample_interval_mm == o.sample_interval_mm &&
         min_power == o.min_power && max_power == o.max_power && step_power == o.step_power &&
         num_power_levels == o.num_power_levels && angle == o.angle && offset_x_mm == o.offset_x_mm &&
         offset_y_mm == o.offset_y_mm && scan_mode == o.scan_mode && cross_hatch == o.cross_hatch &&
         num_depth_levels == o.num_depth_levels && z_step_down == o.z_step_down &&
         angle_increment == o.angle_increment && dot_width_correction_mm == o.dot_width_correction_mm &&
         alpha == o.alpha;
}

namespace {

// building is rewritten before each large stage, so that it names the work under way if an
// allocation fails.
void build_raster(ImageSource& source, const std::optional<std::vector<std::uint8_t>>& alpha, const RasterSpec& p,
                  std::pair<double, double> ppm, Callbacks& callbacks, std::string& building, RasterResult& result) {
  const auto [w, h] = source.dimensions();
  const std::string size = std::to_string(w) + " x " + std::to_string(h);
  building = "the image buffer of the raster (" + size + " pixels, " + std::to_string(std::uint64_t(w) * h) +
             " bytes)";
  const std::vector<std::uint8_t> bytes = read_image(source, callbacks);
  building = "the scan lines of the raster of a " + size + " image (mode '" + p.mode + "', a line every " +
             lib::json_float_text(p.line_interval_mm) + " mm)";
  // Both names are checked before the return for an empty image, so an unknown one fails even when
  // there is nothing to engrave.
  const std::uint8_t flag = scan_flag(p.scan_mode);
  std::vector<double> angles{p.angle};
  // The second direction is at right angles to the first: an angle of 30 gives passes at 30 and
  // 120.
  if (p.cross_hatch) angles.push_back(p.angle + 90.0);
  const std::optional<RasterMode> mode = raster_mode(p.mode);
  if (!mode) fail("Unknown mode '" + p.mode + "' \u2014 expected 'power_modulated', 'mask_scan', or 'multi_pass'");
  // An image without pixels engraves nothing.
  if (w == 0 || h == 0) return;

  if (p.mode == "multi_pass" && p.cross_hatch) {
    const auto passes = [&](double a) {
      return convert_image::multi_pass_ops(bytes, h, w, p.num_depth_levels, ppm, p.offset_x_mm, p.offset_y_mm,
                                p.line_interval_mm, p.z_step_down, a, p.angle_increment, flag);
    };
    std::vector<Ops> a = passes(angles[0]), b = passes(angles[1]);
    // The two directions alternate pass by pass: a0, b0, a1, b1 and so on. If one list is longer,
    // its remaining passes follow without a partner.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      if (i < a.size()) append_section(result.ops, std::move(a[i]), *mode);
      if (i < b.size()) append_section(result.ops, std::move(b[i]), *mode);
    }
    return;
  }

  // multi_pass gets here with a single angle, as its cross-hatched case has returned above. The
  // other modes finish one whole direction before the next.
  for (double a : angles) {
    if (p.mode == "multi_pass") {
      const Ops pass = convert_image::from_multi_pass_image(bytes, h, w, p.num_depth_levels, ppm, p.offset_x_mm, p.offset_y_mm,
                                                 p.line_interval_mm, p.z_step_down, a, p.angle_increment, flag);
      // The vector of groups lives until the loop ends, so each group can be moved out through the
      // reference.
      for (Ops& g : depth_groups(pass)) append_section(result.ops, std::move(g), *mode);
      continue;
    }
    // The pass is built straight into its section.
    result.ops.ops_section_start(SectionType::RasterFill, "raster", *mode);
    if (p.mode == "power_modulated") {
      // Without an alpha the image is its own coverage: black counts as transparent.
      const std::vector<std::uint8_t>& cover = alpha ? *alpha : bytes;
      convert_image::append_power_modulated_image(result.ops, bytes, cover, h, w, ppm, p.offset_x_mm, p.offset_y_mm,
                                       p.line_interval_mm, p.sample_interval_mm, p.min_power, p.max_power,
                                       p.step_power, p.num_power_levels, a, flag, p.dot_width_correction_mm);
    } else {
      // mask_scan and dither share this call; they differ in the mode written on the section.
      convert_image::append_mask_scan(result.ops, bytes, h, w, ppm, p.offset_x_mm, p.offset_y_mm, p.line_interval_mm,
                           p.step_power, a, flag, p.dot_width_correction_mm);
    }
    result.ops.ops_section_end(SectionType::RasterFill, *mode);
  }
  return;
}

}  // namespace

RasterResult assemble_raster(ImageSource& source, const std::optional<std::vector<std::uint8_t>>& alpha,
                             const RasterSpec& p, std::pair<double, double> ppm, Callbacks& callbacks) {
  // A failed allocation says what it was building and how large, not only "std::bad_alloc".
  std::string building = "the raster";
  // Declared outside the try block, so the handler can count the commands built before the
  // failure.
  RasterResult result;
  try {
    build_raster(source, alpha, p, ppm, callbacks, building, result);
  } catch (const lib::OutOfMemory&) {
    // Passed on unchanged, so an error that already carries its own text is not worded a second
    // time.
    throw;
  } catch (const std::bad_alloc&) {
    if (!result.ops.empty()) building += ", " + std::to_string(result.ops.size()) + " commands built";
    lib::out_of_memory(building);
  }
  return result;
}

// Example: 1000 x 500 pixels at 10 x 10 px/mm span 100 x 50 mm. On a part of 100 x 40 mm the width
// agrees, the height is 500 - 400 = 100 pixels off, and the top row is reported 10 mm above the
// part's top.
std::string image_size_mismatch(std::pair<std::uint64_t, std::uint64_t> width_height,
                                std::pair<double, double> pixels_per_mm, std::pair<double, double> size_mm) {
  auto text = [](double v) {
    char buf[32];
    // Rounds to six decimals; the zero test turns a negative zero, as from -1e-7, into a plain 0.
    const double r = std::round(v * 1e6) / 1e6;
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, r == 0.0 ? 0.0 : r).ptr);
  };
  const auto [w, h] = width_height;
  const auto [ppx, ppy] = pixels_per_mm;
  const auto [sw, sh] = size_mm;
  // Written as a negated test so that a NaN density is turned away along with zero and negative
  // ones, before the divisions below.
  if (!(ppx > 0.0 && ppy > 0.0)) return {};
  // The difference is taken in pixels, and a side of the part without a positive size is not
  // compared.
  const bool wide = sw > 0.0 && std::abs(double(w) - sw * ppx) > 0.5;
  const bool tall = sh > 0.0 && std::abs(double(h) - sh * ppy) > 0.5;
  if (!wide && !tall) return {};
  std::string m = "raster: the image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels at " +
                  text(ppx) + " x " + text(ppy) + " px/mm spans " + text(double(w) / ppx) + " x " +
                  text(double(h) / ppy) + " mm, the part is " + text(sw) + " x " + text(sh) + " mm";
  if (tall) {
    const double d = double(h) / ppy - sh;
    m += "; the engraving's top row lands " + text(std::abs(d)) + " mm " + (d > 0 ? "above" : "below") +
         " the part's top";
  }
  return m + " (give the image size_mm x pixels_per_mm pixels)";
}

AssembleResult RasterSpec::assemble(AssembleCtx& ctx) const {
  Callbacks& cb = *ctx.callbacks;
  cb.report_progress(0.0, "raster: assemble");
  if (cb.is_cancelled()) return std::string(CANCELLED);
  if (!ctx.image_source) return std::string("Part has no image \u2014 set part.image before calling raster");
  if (!ctx.pixels_per_mm) return std::string("Part has no pixels_per_mm \u2014 required for raster");
  RasterResult r;
  try {
    // The context lends the part's source for reading; reading slabs is not a change of the part.
    auto& source = const_cast<ImageSource&>(*ctx.image_source);
    r = assemble_raster(source, alpha, *this, *ctx.pixels_per_mm, cb);
  } catch (const lib::TolvikError& e) {
    return e.message();
  } catch (const lib::ValueError& e) {
    return std::string(e.what());
  }
  // A source that gives its whole image at once skips the polling between slabs, so this check
  // keeps a cancelled run from writing to the tracelet.
  if (cb.is_cancelled()) return std::string(CANCELLED);
  // r.ops is read again for the fluence map below, so the hand-over must leave its commands in
  // place.
  hand_over(*ctx.tracelet, r.ops);
  if (ctx.effects) {
    const material::burn::BurnParams burn{ctx.burn.spot_size_mm, ctx.burn.wavelength_nm, ctx.burn.max_power_watts,
                                          ctx.burn.scan_speed_mm_per_s};
    const auto [ppx, ppy] = *ctx.pixels_per_mm;
    // The effect is added only when a map comes back; without one the assembly still succeeds.
    if (auto map = material::burn::scanline_fluence_map(r.ops, burn, ctx.size_mm.first, ctx.size_mm.second, ppx, ppy))
      ctx.effects->push_back(
          material::RasterEffect{std::move(map->fluence), std::nullopt, map->origin_mm, map->px_per_mm, map->size_px});
  }
  cb.report_progress(1.0, "raster: done");
  return Poses{r.start, r.end};
}

}  // namespace tolvik::ops::assembly::raster
