/*
 * Turns text into vector geometry and measures it, with fontconfig listing the faces and FreeType
 * reading them. A font request is matched to an index in a process-wide face list, the file bytes
 * come from a cache guarded by a mutex, and a parsed face lives for one call. The text is walked
 * code point by code point, adding up glyph advances in font units that are scaled by size over
 * units per em and then to millimetres. Calls that need a face give no value when none can be
 * found, read or parsed.
 */
#include "geo/shape/text.hpp"

#include "geo/math.hpp"
#include "lib/siphash.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace tolvik::geo::shape::text {

namespace {

// The same factor in two precisions, as a point is 1/72 inch. Widths and metrics use the float,
// geometry the double; swapping them changes the last digits of results.
constexpr float kPointToMm32 = 0.35277778f;
constexpr double kPointToMm64 = 25.4 / 72.0;

// ---------------------------------------------------------------- database

std::optional<std::string> pattern_string(FcPattern* p, const char* object, int n = 0) {
  FcChar8* s = nullptr;
  // The string belongs to the pattern, so a copy is returned that can outlive it.
  if (FcPatternGetString(p, object, n, &s) != FcResultMatch || !s) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(s));
}

// Fontconfig's slant values rise from roman through italic to oblique, so oblique has to be tested
// first.
FontStyle style_from_slant(int slant) {
  if (slant >= FC_SLANT_OBLIQUE) return FontStyle::Oblique;
  if (slant >= FC_SLANT_ITALIC) return FontStyle::Italic;
  return FontStyle::Normal;
}

// Only outline faces the outline reader handles: TrueType and OpenType (CFF),
// single files or collections. Named instances of variable fonts are left out
// because every text operation uses a font's default instance.
std::optional<FaceRecord> face_record(FcPattern* p) {
  auto format = pattern_string(p, FC_FONTFORMAT);
  if (!format || (*format != "TrueType" && *format != "CFF")) return std::nullopt;
  FcBool outline = FcFalse;
  // A missing outline flag is accepted; only an explicit false rejects the face.
  if (FcPatternGetBool(p, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) return std::nullopt;
  auto file = pattern_string(p, FC_FILE);
  if (!file) return std::nullopt;
  int index = 0;
  FcPatternGetInteger(p, FC_INDEX, 0, &index);
  // The upper 16 bits carry the named instance: 65538 is instance 1 of face 2 and is refused.
  if (index < 0 || (index >> 16) != 0) return std::nullopt;

  FaceRecord r;
  r.path = std::move(*file);
  r.index = static_cast<std::uint32_t>(index);
  // A face may carry several family names; they are collected until the first index without one,
  // and has_family accepts a match on whichever fits.
  for (int n = 0;; ++n) {
    auto fam = pattern_string(p, FC_FAMILY, n);
    if (!fam) break;
    r.families.push_back(std::move(*fam));
  }
  if (r.families.empty()) return std::nullopt;
  double weight = FC_WEIGHT_REGULAR;
  // A weight that reads as neither a double nor an integer, such as a variable font's range,
  // leaves the regular default.
  if (FcPatternGetDouble(p, FC_WEIGHT, 0, &weight) != FcResultMatch) {
    int w = FC_WEIGHT_REGULAR;
    if (FcPatternGetInteger(p, FC_WEIGHT, 0, &w) == FcResultMatch) weight = w;
  }
  // Fontconfig has its own weight scale, where regular is 80 and bold 200; matching is done in
  // OpenType weights, 400 and 700. A failed conversion counts as 400.
  double ot = FcWeightToOpenTypeDouble(weight);
  r.weight = static_cast<std::uint16_t>(std::lround(std::clamp(ot < 0 ? 400.0 : ot, 1.0, 1000.0)));
  double width = FC_WIDTH_NORMAL;
  if (FcPatternGetDouble(p, FC_WIDTH, 0, &width) != FcResultMatch) {
    int w = FC_WIDTH_NORMAL;
    if (FcPatternGetInteger(p, FC_WIDTH, 0, &w) == FcResultMatch) width = w;
  }
  r.stretch = static_cast<std::uint16_t>(std::lround(std::clamp(width, 1.0, 1000.0)));
  int slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(p, FC_SLANT, 0, &slant);
  r.style = style_from_slant(slant);
  return r;
}

FontDatabase load_system_fonts() {
  FontDatabase db;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return db;
  // The system set keeps the order in which the font directories were scanned.
  for (FcSetName set : {FcSetSystem, FcSetApplication}) {
    FcFontSet* fonts = FcConfigGetFonts(config, set);
    if (!fonts) continue;
    for (int i = 0; i < fonts->nfont; ++i) {
      // The position in this list becomes the FaceId, and query_face gives ties to the lower one,
      // so scan order decides between equal faces.
      if (auto r = face_record(fonts->fonts[i])) db.faces.push_back(std::move(*r));
    }
  }
  // The records hold their own strings, so the configuration can be released here.
  FcConfigDestroy(config);
  return db;
}

bool has_family(const FaceRecord& f, const std::string& family) {
  for (const auto& name : f.families)
    if (name == family) return true;
  return false;
}

// Nearest stretch, narrower first when the wanted width is normal or less.
std::tuple<int, int> stretch_rank(std::uint16_t have) {
  // Ranks compare class first and distance second: a stretch of 75 gives {1, 25} and beats 110
  // with {2, 10}, although 110 is nearer.
  constexpr int want = 100;
  if (have == want) return {0, 0};
  if (have < want) return {1, want - have};
  return {2, have - want};
}

// Lower is better, 0 being an exact match. An upright request prefers oblique to italic.
int style_rank(FontStyle want, FontStyle have) {
  if (want == have) return 0;
  if (want == FontStyle::Normal) return have == FontStyle::Oblique ? 1 : 2;
  // Italic and oblique stand in for each other before upright.
  return have == FontStyle::Normal ? 2 : 1;
}

// Exact weight first; from 400 to 500 the weights up to 500, then lighter,
// then heavier; below 400 lighter first; above 500 heavier first.
std::tuple<int, int> weight_rank(std::uint16_t want, std::uint16_t have) {
  // For 400, the weights 500, 300 and 600 rank {1, 100}, {2, 100} and {3, 200}, so 500 wins. For
  // 700, a 900 with {1, 200} beats the nearer 600 with {2, 100}.
  int w = want, h = have;
  if (h == w) return {0, 0};
  if (w >= 400 && w <= 500) {
    if (h > w && h <= 500) return {1, h - w};
    if (h < w) return {2, w - h};
    return {3, h - w};
  }
  if (w < 400) return h < w ? std::tuple{1, w - h} : std::tuple{2, h - w};
  return h > w ? std::tuple{1, h - w} : std::tuple{2, w - h};
}

// ---------------------------------------------------------------- font cache

struct FontCache {
  std::mutex mutex;
  std::unordered_map<FaceId, FontCacheEntry> entries;
};

FontCache& font_cache() {
  // Never destroyed: worker threads may still measure text during exit.
  static FontCache* cache = new FontCache;
  return *cache;
}

std::shared_ptr<const std::vector<std::uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // tellg reports failure as -1, which must not reach the vector size below.
  if (size < 0) return nullptr;
  in.seekg(0, std::ios::beg);
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes->data()), size)) return nullptr;
  return bytes;
}

// ---------------------------------------------------------------- UTF-8

// Walks code points; a byte that starts no valid sequence counts as one
// replacement character. Encoded surrogates (from unpaired ones in the caller's
// string) decode as themselves, so code point counts match the caller's.
template <class F>
void for_each_code_point(std::string_view s, F&& f) {
  // Read as unsigned, since bytes from 0x80 up could be negative as plain char and miss the range
  // tests.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* end = p + s.size();
  while (p < end) {
    unsigned c = *p;
    int len = 1;
    char32_t cp = 0xFFFD;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c < 0xE0) {
      // 0xC0 and 0xC1 are not accepted as lead bytes because they could only start overlong forms
      // of ASCII.
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c < 0xF0) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c < 0xF5) {
      len = 4;
      cp = c & 0x07;
    } else {
      len = 0;
    }
    // The remaining length is checked before any continuation byte is read, so a sequence cut off
    // at the end is not read past the buffer.
    bool ok = len > 0 && end - p >= len;
    for (int i = 1; ok && i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms and values beyond Unicode; E0 80 80, for example, has valid bit
    // patterns but would decode to 0.
    if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))) ok = false;
    if (!ok) {
      f(char32_t{0xFFFD});
      // Moves on by one byte, not by len, so the following bytes get their own chance: E2 82 41
      // gives two replacement characters and then the letter A.
      ++p;
      continue;
    }
    f(cp);
    p += len;
  }
}

// ---------------------------------------------------------------- faces

// One parsed face owned by one call; FreeType objects are not shared between threads.
class OpenFace {
 public:
  OpenFace() = default;
  // A copy would release the same FreeType handles a second time.
  OpenFace(const OpenFace&) = delete;
  OpenFace& operator=(const OpenFace&) = delete;
  ~OpenFace() {
    // The face goes before its library, and the null checks cover an open that failed halfway.
    // data_ is still alive here, as members are destroyed after this body.
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }

  // Call it once per object, as a second call would overwrite live handles. After a false return
  // the accessors must not be used.
  bool open(const FontCacheEntry& entry) {
    // FreeType reads from this buffer without copying it, so the bytes have to live as long as the
    // face.
    data_ = entry.data;
    if (!data_ || FT_Init_FreeType(&lib_) != 0) return false;
    if (FT_New_Memory_Face(lib_, data_->data(), static_cast<FT_Long>(data_->size()),
                           static_cast<FT_Long>(entry.index), &face_) != 0)
      return false;
    // Callers divide by units per em, so a face with 0 is refused along with bitmap-only ones.
    if (!FT_IS_SCALABLE(face_) || face_->units_per_EM == 0) return false;
    // A Unicode map when there is one; otherwise a symbol map, whose glyphs
    // for single-byte codes usually sit at 0xF000 and up.
    if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE) != 0) {
      if (FT_Select_Charmap(face_, FT_ENCODING_MS_SYMBOL) == 0)
        symbol_map_ = true;
      else if (face_->num_charmaps > 0)
        FT_Set_Charmap(face_, face_->charmaps[0]);
    }
    units_per_em_ = static_cast<float>(face_->units_per_EM);
    return true;
  }

  float units_per_em() const { return units_per_em_; }
  // Above the baseline, and below it as a positive distance for a descender.
  int ascent() const { return face_->ascender; }
  // FreeType's descender is usually negative: -200 is returned as 200.
  int descent() const { return -face_->descender; }

  FT_UInt glyph(char32_t cp) const {
    FT_UInt g = FT_Get_Char_Index(face_, cp);
    // Glyph 0 means not found. With a symbol map the letter A, 0x41, is tried again at 0xF041.
    if (g == 0 && symbol_map_ && cp <= 0xFF) g = FT_Get_Char_Index(face_, cp + 0xF000);
    return g;
  }

  float advance(FT_UInt glyph) const {
    FT_Fixed adv = 0;
    // Without scaling the advance comes back in font units, not in 16.16 fixed point. A failed
    // lookup counts as zero width and does not fail the whole text.
    if (FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &adv) != 0) return 0.0f;
    return static_cast<float>(adv);
  }

  FT_Face face() const { return face_; }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> data_;
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
  bool symbol_map_ = false;
  float units_per_em_ = 0.0f;
};

bool prepare(const FontConfig& config, OpenFace& face) {
  auto id = find_face_id(config);
  if (!id) return false;
  auto entry = cached_font_data(*id);
  if (!entry) return false;
  return face.open(*entry);
}

// ---------------------------------------------------------------- outlines

enum class Verb : std::uint8_t { MoveTo, LineTo, QuadTo, CurveTo, Close };

// MoveTo and LineTo take two floats, QuadTo four, CurveTo six and Close none; a reader that takes
// another amount shifts all later points.
struct Outline {
  std::vector<Verb> verbs;
  std::vector<float> xy;  // x, y pairs consumed by the verbs in order
};

// Turns FreeType's contour arrays (on-curve, quadratic and cubic control
// points, contours implicitly closed) into verbs that end each contour with an
// explicit Close. A straight closing edge is left to Close; a curved one ends
// exactly at the start point. A malformed contour ends the outline there.
class OutlineScaler {
 public:
  OutlineScaler(FT_Face face, float ppem, float units_per_em)
      : face_(face), scale_(ppem / units_per_em), usable_(std::isfinite(ppem) && ppem > 0.0f) {}

  // False when the glyph has no outline at this size.
  bool outline(FT_UInt glyph, Outline& out) {
    // The caller passes the same buffers for glyph after glyph, so leftovers are cleared even when
    // the call then fails.
    out.verbs.clear();
    out.xy.clear();
    if (!usable_) return false;
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
    const FT_GlyphSlot slot = face_->glyph;
    // A blank glyph such as a space has no contours and ends here; its advance is handled by the
    // caller.
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_contours <= 0) return false;
    decompose(slot->outline, out);
    return !out.verbs.empty();
  }

 private:
  struct V {
    float x, y;
  };
  void emit(Outline& out, Verb v, std::initializer_list<V> pts) const {
    out.verbs.push_back(v);
    // Points arrive in font units and are scaled here, after midpoints have been taken unscaled.
    for (V p : pts) {
      out.xy.push_back(p.x * scale_);
      out.xy.push_back(p.y * scale_);
    }
  }
  static V mid(V a, V b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

  void decompose(const FT_Outline& o, Outline& out) const {
    auto pt = [&](int i) { return V{static_cast<float>(o.points[i].x), static_cast<float>(o.points[i].y)}; };
    auto tag = [&](int i) { return FT_CURVE_TAG(o.tags[i]); };
    int first = 0;
    for (int c = 0; c < o.n_contours; ++c) {
      const int last = o.contours[c];
      // contours[c] is the index of a contour's last point, so it may neither fall before the
      // first point nor pass the end of the array.
      if (last < first || last >= o.n_points) return;
      int limit = last;
      V start = pt(first);
      int i = first;
      if (tag(first) == FT_CURVE_TAG_CUBIC) return;
      if (tag(first) == FT_CURVE_TAG_CONIC) {
        // Start on the last point when it is on the curve, else between the two controls.
        if (tag(last) == FT_CURVE_TAG_ON) {
          start = pt(last);
          // The last point already serves as the start, so the loop must not visit it again.
          --limit;
        } else {
          start = mid(start, pt(last));
        }
        // The loop steps forward before it reads; stepping back keeps the first control point from
        // being skipped.
        --i;
      }
      emit(out, Verb::MoveTo, {start});
      bool closed_by_curve = false;
      while (i < limit && !closed_by_curve) {
        ++i;
        const int t = tag(i);
        if (t == FT_CURVE_TAG_ON) {
          emit(out, Verb::LineTo, {pt(i)});
        } else if (t == FT_CURVE_TAG_CONIC) {
          V control = pt(i);
          for (;;) {
            if (i >= limit) {
              // The contour ran out on a control point, so its final curve bends back to the
              // start.
              emit(out, Verb::QuadTo, {control, start});
              closed_by_curve = true;
              break;
            }
            ++i;
            const int t2 = tag(i);
            if (t2 == FT_CURVE_TAG_ON) {
              emit(out, Verb::QuadTo, {control, pt(i)});
              break;
            }
            if (t2 != FT_CURVE_TAG_CONIC) return;
            // Two controls in a row imply an on-curve point halfway between them: (0, 10) and (10,
            // 10) end this curve at (5, 10), and the second control carries on from there.
            emit(out, Verb::QuadTo, {control, mid(control, pt(i))});
            control = pt(i);
          }
        } else {
          // Cubic controls come in pairs; a lone one makes the contour malformed.
          if (i + 1 > limit || tag(i + 1) != FT_CURVE_TAG_CUBIC) return;
          V c1 = pt(i), c2 = pt(i + 1);
          i += 2;
          // The curve ends on the point after the two controls or, when the contour has none left,
          // at the start.
          if (i <= limit) {
            emit(out, Verb::CurveTo, {c1, c2, pt(i)});
          } else {
            emit(out, Verb::CurveTo, {c1, c2, start});
            closed_by_curve = true;
          }
        }
      }
      emit(out, Verb::Close, {});
      first = last + 1;
    }
  }

  FT_Face face_;
  float scale_;
  bool usable_;
};

// Scales x and y of every end and control point and of last_move_to; z stays.
void scale_xy(Geometry& g, double s) {
  Matrix4x4 m{};
  // Entries 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix.
  m[0] = s;
  m[5] = s;
  m[10] = 1.0;
  m[15] = 1.0;
  g.commands = math::apply_affine_transform_to_array(g.commands, m);
  g.last_move_to = math::transform_point(m, g.last_move_to);
}

float width_sum(const OpenFace& face, std::string_view text, std::uint64_t limit, float size) {
  const float upem = face.units_per_em();
  float w = 0.0f;
  std::uint64_t n = 0;
  for_each_code_point(text, [&](char32_t cp) {
    // The walk cannot be stopped from here, so code points past the limit are passed over without
    // adding width.
    if (n++ >= limit) return;
    // An advance of 1000 in a 2000-unit face at size 12 gives 0.5 * 12 = 6 points, about 2.117 mm.
    // The sum is kept in float, so the order of these operations affects the last digits.
    w = w + ((face.advance(face.glyph(cp)) / upem) * size) * kPointToMm32;
  });
  return w;
}

// ---------------------------------------------------------------- hash


std::uint64_t saturating_u64(double v) {
  if (!(v > 0.0)) return 0;  // negative, zero and NaN
  // The constant is 2^64, the first value that no longer fits; converting it would be undefined.
  // Fractions are cut off, so 12.9 gives 12.
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

}  // namespace

// ---------------------------------------------------------------- face choice

const FontDatabase& font_database() {
  // Never destroyed, like the cache; concurrent first callers wait here.
  static const FontDatabase* db = [] {
    // The lookups below get the new database directly, because calling font_database() inside its
    // own initialiser would re-enter it.
    auto* d = new FontDatabase(load_system_fonts());
    if (query_face(*d, {"DejaVu Sans"}, 400, FontStyle::Normal)) d->sans_serif = "DejaVu Sans";
    if (query_face(*d, {"DejaVu Serif"}, 400, FontStyle::Normal)) d->serif = "DejaVu Serif";
    return d;
  }();
  return *db;
}

std::optional<FaceId> query_face(const FontDatabase& db, const std::vector<std::string>& families,
                                 std::uint16_t weight, FontStyle style) {
  // Families are tried in order, and the first with any face settles the search, however poorly
  // its style or weight fits.
  for (const auto& family : families) {
    std::optional<FaceId> best;
    std::tuple<int, int, int, int, int> best_rank{};
    for (std::size_t i = 0; i < db.faces.size(); ++i) {
      const FaceRecord& f = db.faces[i];
      if (!has_family(f, family)) continue;
      auto [sc, sd] = stretch_rank(f.stretch);
      auto [wc, wd] = weight_rank(weight, f.weight);
      // Stretch outranks style and style outranks weight: for a bold italic request, a regular
      // italic beats a bold upright.
      std::tuple<int, int, int, int, int> rank{sc, sd, style_rank(style, f.style), wc, wd};
      if (!best || rank < best_rank) {
        best = static_cast<FaceId>(i);
        best_rank = rank;
      }
    }
    if (best) return best;
  }
  return std::nullopt;
}

std::optional<FaceId> choose_face(const FontDatabase& db, const FontConfig& config) {
  const std::uint16_t weight = config.bold ? 700 : 400;
  const FontStyle style = config.italic ? FontStyle::Italic : FontStyle::Normal;
  // The fallback goes from the requested family to the three generic ones and then to face 0, so
  // only an empty database yields nothing.
  for (const std::string* family : {&config.family, &db.sans_serif, &db.serif, &db.monospace}) {
    if (auto hit = query_face(db, {*family}, weight, style)) return hit;
  }
  if (!db.faces.empty()) return FaceId{0};
  return std::nullopt;
}

std::optional<FaceId> find_face_id(const FontConfig& config) { return choose_face(font_database(), config); }

std::optional<std::string> substituted_family(const FontConfig& config) {
  if (config.family == "sans-serif" || config.family == "serif" || config.family == "monospace") return std::nullopt;
  const FontDatabase& db = font_database();
  // Weight and style do not matter here, since query_face returns some face whenever the family
  // exists.
  if (query_face(db, {config.family}, 400, FontStyle::Normal)) return std::nullopt;
  auto id = choose_face(db, config);
  // An empty string says that no face at all could be found, unlike nullopt, which says that
  // nothing was substituted.
  if (!id || db.faces[*id].families.empty()) return std::string();
  return db.faces[*id].families.front();
}

std::optional<FontCacheEntry> cached_font_data(FaceId face) {
  const FontDatabase& db = font_database();
  FontCache& cache = font_cache();
  // Held across the file read, so concurrent callers read a file once.
  std::lock_guard lock(cache.mutex);
  if (auto it = cache.entries.find(face); it != cache.entries.end()) return it->second;
  if (face >= db.faces.size()) return std::nullopt;
  const FaceRecord& record = db.faces[face];
  auto bytes = read_file(record.path);
  // A failed read is not remembered, so the next call tries the file again.
  if (!bytes) return std::nullopt;
  FontCacheEntry entry{std::move(bytes), record.index};
  cache.entries.emplace(face, entry);
  return entry;
}

// ---------------------------------------------------------------- text

std::optional<Geometry> text_to_geometry(std::string_view text, const FontConfig& config) {
  OpenFace face;
  if (!prepare(config, face)) return std::nullopt;
  const float upem = face.units_per_em();
  // Outlines are built at four times the size, which the 0.25 below takes back: size 12 becomes
  // 48, then 12 points, then about 4.233 mm.
  const float ppem = static_cast<float>(config.size * 4.0);
  // NaN and negative sizes become 0, which the scaler treats as having no outlines.
  OutlineScaler scaler(face.face(), std::isnan(ppem) ? 0.0f : std::max(ppem, 0.0f), upem);

  Geometry g;
  Outline outline;
  float pen = 0.0f;
  for_each_code_point(text, [&](char32_t cp) {
    const FT_UInt glyph = face.glyph(cp);
    // A missing glyph draws nothing, yet its advance still moves the pen further down.
    if (glyph != 0 && scaler.outline(glyph, outline)) {
      float cx = 0.0f, cy = 0.0f;
      std::size_t k = 0;
      const std::size_t n = outline.xy.size();
      auto take = [&](float& x, float& y) {
        // The pen shifts x alone, and it is in the same enlarged units as the outline.
        x = outline.xy[k] + pen;
        y = outline.xy[k + 1];
        k += 2;
      };
      auto wide = [](float x, float y) { return Point3{x, y, 0.0}; };
      for (Verb v : outline.verbs) {
        const std::size_t need = v == Verb::CurveTo ? 6 : v == Verb::QuadTo ? 4 : v == Verb::Close ? 0 : 2;
        // If coordinates run short, the rest of this glyph is dropped before take could read past
        // the end.
        if (n - k < need) break;
        float x = 0, y = 0;
        switch (v) {
          case Verb::MoveTo:
            take(x, y);
            g.commands.push_back(Command::move(wide(x, y)));
            g.last_move_to = wide(x, y);
            cx = x, cy = y;
            break;
          case Verb::LineTo:
            take(x, y);
            g.commands.push_back(Command::line(wide(x, y)));
            cx = x, cy = y;
            break;
          case Verb::CurveTo: {
            float x1, y1, x2, y2;
            take(x1, y1);
            take(x2, y2);
            take(x, y);
            g.commands.push_back(Command::bezier(wide(x1, y1), wide(x2, y2), wide(x, y)));
            cx = x, cy = y;
            break;
          }
          case Verb::QuadTo: {
            float qx, qy;
            take(qx, qy);
            take(x, y);
            // Raises the quadratic to a cubic by placing the controls two thirds of the way from
            // either end to q: from 0 over 3 to 6 they are 2 and 4. This needs the current point,
            // hence cx and cy.
            const Point3 c1 = wide((cx + 2.0f * qx) / 3.0f, (cy + 2.0f * qy) / 3.0f);
            const Point3 c2 = wide((2.0f * qx + x) / 3.0f, (2.0f * qy + y) / 3.0f);
            g.commands.push_back(Command::bezier(c1, c2, wide(x, y)));
            cx = x, cy = y;
            break;
          }
          case Verb::Close:
            // Closing is written as a line to the contour's start, even when a curve has just
            // ended there.
            g.commands.push_back(Command::line(g.last_move_to));
            break;
        }
      }
    }
    pen = pen + (face.advance(glyph) / upem) * ppem;
  });
  // Text without visible glyphs gives an empty geometry, not nullopt.
  if (!g.commands.empty()) {
    scale_xy(g, 0.25);
    scale_xy(g, kPointToMm64);
  }
  return g;
}

std::optional<double> get_text_width(std::string_view text, const FontConfig& config) {
  OpenFace face;
  if (!prepare(config, face)) return std::nullopt;
  return static_cast<double>(width_sum(face, text, UINT64_MAX, static_cast<float>(config.size)));
}

std::optional<double> get_text_position(std::string_view text, std::uint64_t index, const FontConfig& config) {
  // The start of the text is 0 without opening a font, so this works even when no face exists. An
  // index past the end gives the full width.
  if (index == 0) return 0.0;
  OpenFace face;
  if (!prepare(config, face)) return std::nullopt;
  return static_cast<double>(width_sum(face, text, index, static_cast<float>(config.size)));
}

std::optional<std::array<double, 3>> get_font_metrics(const FontConfig& config) {
  OpenFace face;
  if (!prepare(config, face)) return std::nullopt;
  const float k = (static_cast<float>(config.size) / face.units_per_em()) * kPointToMm32;
  const float a = static_cast<float>(face.ascent()) * k;
  // Turned negative again as an offset below the baseline: ascender 800 and descender -200 in a
  // 1000-unit face at size 10 give about 2.822, -0.706 and a height of 3.528.
  const float d = -(static_cast<float>(face.descent()) * k);
  return std::array<double, 3>{a, d, static_cast<double>(a) - static_cast<double>(d)};
}

// ---------------------------------------------------------------- record helpers

std::int64_t font_config_hash(const FontConfig& config) {
  lib::SipHash13 h;
  h.write(reinterpret_cast<const std::uint8_t*>(config.family.data()), config.family.size());
  // The byte 0xFF does not occur in UTF-8, so it marks where the family name ends.
  const std::uint8_t sep = 0xFF;
  h.write(&sep, 1);
  // The size is hashed as a whole number, so 12.2 and 12.9 share a hash and have to be told apart
  // by comparison.
  const std::uint64_t size = saturating_u64(config.size);
  std::uint8_t le[8];
  // Shifting out the lowest byte first makes the hash independent of the machine's byte order.
  for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(size >> (8 * i));
  h.write(le, 8);
  const std::uint8_t flags[2] = {config.bold ? std::uint8_t{1} : std::uint8_t{0},
                                 config.italic ? std::uint8_t{1} : std::uint8_t{0}};
  h.write(flags, 2);
  auto v = static_cast<std::int64_t>(h.finish());
  // A raw -1 is folded onto -2, so -1 does not come out as a hash.
  return v == -1 ? -2 : v;
}

std::string format_font_size(double size) {
  if (std::isnan(size)) return "NaN";
  if (std::isinf(size)) return size > 0 ? "inf" : "-inf";
  char buf[512];
  // Without a precision this writes the shortest digits that read back to the same double, so 12.0
  // becomes "12". The longest fixed form stays below 350 characters and fits the buffer.
  auto res = std::to_chars(buf, buf + sizeof buf, size, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

}  // namespace tolvik::geo::shape::text
