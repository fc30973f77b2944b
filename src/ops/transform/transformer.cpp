/*
 * Runs a batch of transformers over one Ops in phase order, and hashes a transformer's name and
 * parameters into a key. The KeyWriter methods all feed one running hash, so the key depends on
 * the order of the calls as well as on the values.
 */
#include "ops/transform/transformer.hpp"

#include <algorithm>
#include <bit>

namespace tolvik::ops::transform {

namespace {

bool earlier(const TransformerPtr& a, const TransformerPtr& b) { return a->phase() < b->phase(); }

// Stable by phase. A batch is a handful of transforms: insertion sort up to
// 20 entries, a stable merge sort above; phase() is cheap, so no key cache.
void sort_by_phase(std::vector<TransformerPtr>& v) {
  if (v.size() <= 20) {
    for (std::size_t i = 1; i < v.size(); ++i) {
      TransformerPtr t = std::move(v[i]);
      std::size_t j = i;
      // The comparison is strict, so an entry stops behind its equals: phases 2, 0, 1, 0 become 0,
      // 0, 1, 2 with the two zeros in their given order.
      for (; j > 0 && earlier(t, v[j - 1]); --j) v[j] = std::move(v[j - 1]);
      v[j] = std::move(t);
    }
    return;
  }
  std::stable_sort(v.begin(), v.end(), earlier);
}

}  // namespace

bool apply_transformers(Ops& ops, std::vector<TransformerPtr>& transformers, Callbacks& callbacks) {
  if (transformers.empty()) return false;
  if (transformers.size() > 1) sort_by_phase(transformers);
  const double n = static_cast<double>(transformers.size());
  for (std::size_t i = 0; i < transformers.size(); ++i) {
    if (callbacks.is_cancelled()) return true;
    // Four transformers report 0, 0.25, 0.5 and 0.75; this loop does not report 1.
    callbacks.report_progress(static_cast<double>(i) / n, transformers[i]->name());
    transformers[i]->apply(ops, callbacks);
  }
  return false;
}

KeyWriter::KeyWriter(std::string_view name) { text(name); }

void KeyWriter::text(std::string_view s) {
  hash_.write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  // UTF-8 text cannot contain 0xFF, so "ab", "c" and "a", "bc" give different messages.
  const std::uint8_t sep = 0xFF;
  hash_.write(&sep, 1);
}

KeyWriter& KeyWriter::f64(double v) {
  hash_.write_u64(std::bit_cast<std::uint64_t>(v));
  return *this;
}

KeyWriter& KeyWriter::u32(std::uint32_t v) {
  std::uint8_t le[4];
  // Shifting gives the same bytes on any host: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) le[i] = static_cast<std::uint8_t>(v >> (8 * i));
  hash_.write(le, 4);
  return *this;
}

KeyWriter& KeyWriter::boolean(bool v) {
  const std::uint8_t b = v ? 1 : 0;
  hash_.write(&b, 1);
  return *this;
}

KeyWriter& KeyWriter::texts(const std::vector<std::string>& v) {
  hash_.write_u64(v.size());
  for (const std::string& s : v) text(s);
  return *this;
}

KeyWriter& KeyWriter::rings(const geo::Polygons& v) {
  for (const geo::Polygon& ring : v) {
    // The count keeps ring boundaries in the key: two rings of 3 points differ from one of 6 with
    // the same coordinates.
    hash_.write_u64(ring.size());
    for (const geo::Point& p : ring) f64(p.x).f64(p.y);
  }
  return *this;
}

}  // namespace tolvik::ops::transform
