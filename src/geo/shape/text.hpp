#pragma once
// Text as outline geometry through the fonts installed on the machine: the
// process-wide face database, the face choice for a font description, the
// font-file cache, and glyph outlines and metrics in millimetres.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geo/geometry.hpp"

namespace tolvik::geo::shape::text {

struct FontConfig {
  std::string family;  // compared byte for byte with installed family names
  double size = 10.0;  // points
  bool bold = false;
  bool italic = false;
};

// Index of a face in the database's storage order.
using FaceId = std::uint32_t;

enum class FontStyle : std::uint8_t { Normal, Italic, Oblique };

struct FaceRecord {
  std::vector<std::string> families;
  std::uint16_t weight = 400;   // 400 regular, 700 bold
  std::uint16_t stretch = 100;  // percent of normal width
  FontStyle style = FontStyle::Normal;
  std::string path;  // file the face is read from
  std::uint32_t index = 0;  // face index within that file
};

// The installed faces in loading order and what each generic family stands for.
struct FontDatabase {
  std::vector<FaceRecord> faces;
  std::string sans_serif = "Arial";
  std::string serif = "Times New Roman";
  std::string monospace = "Courier New";
};

struct FontCacheEntry {
  // Shared and never modified, so a cached read hands out the bytes without copying them.
  std::shared_ptr<const std::vector<std::uint8_t>> data;
  std::uint32_t index = 0;
};

// The system fonts, scanned once per process on first use; read-only afterwards.
const FontDatabase& font_database();

// The best face of the first family name in `families` that has any face, by
// stretch, then style, then weight; none when no listed family has a face.
std::optional<FaceId> query_face(const FontDatabase& db, const std::vector<std::string>& families,
                                 std::uint16_t weight, FontStyle style);
// The face choice over a given database: the named family, then the generic
// sans-serif, serif and monospace families, then the first face.
std::optional<FaceId> choose_face(const FontDatabase& db, const FontConfig& config);
// choose_face over the system database.
std::optional<FaceId> find_face_id(const FontConfig& config);
// When the named family is not installed (and is no generic name), the family
// of the face that stands in for it ("" when there is none at all).
std::optional<std::string> substituted_family(const FontConfig& config);

// The font file of a face, read at most once per process; none when the file
// cannot be read (nothing is cached then, so a later call tries again).
std::optional<FontCacheEntry> cached_font_data(FaceId face);

// Glyph outlines of the text on one baseline, in millimetres; none when no usable face exists.
std::optional<Geometry> text_to_geometry(std::string_view text, const FontConfig& config);
// Advance width of the whole text in millimetres.
std::optional<double> get_text_width(std::string_view text, const FontConfig& config);
// Pen x before the code point at `index` (0 gives 0.0 without a face).
std::optional<double> get_text_position(std::string_view text, std::uint64_t index, const FontConfig& config);
// (ascent, descent as a signed y, ascent - descent) in millimetres.
std::optional<std::array<double, 3>> get_font_metrics(const FontConfig& config);

// Hash of the four fields: SipHash-1-3 (zero key) of the family's bytes, 0xFF,
// the size truncated to u64 (saturating, NaN 0) little-endian, bold and italic.
std::int64_t font_config_hash(const FontConfig& config);
// The size as repr shows it: shortest round-trip decimal, never an exponent.
std::string format_font_size(double size);

}  // namespace tolvik::geo::shape::text
