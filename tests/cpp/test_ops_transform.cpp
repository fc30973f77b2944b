// The transformer interface below the Python surface: phase order with stable
// ties, progress and cancellation of a batch, and the cache-key message.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lib/siphash.hpp"
#include "ops/transform/specs.hpp"
#include "ops/transform/transformer.hpp"

using namespace tolvik::ops;
using namespace tolvik::ops::transform;

namespace {

// Records its name into a shared log when applied.
class Fake final : public Transformer {
 public:
  // The log is kept by reference, so the vector must outlive the transformer.
  Fake(std::string name, Phase phase, std::vector<std::string>& log)
      : name_(std::move(name)), phase_(phase), log_(log) {}
  Phase phase() const override { return phase_; }
  void apply(Ops&, Callbacks&) const override { log_.push_back(name_); }
  std::string_view name() const override { return name_; }
  bool is_position_sensitive() const override { return false; }
  std::uint64_t cache_key() const override { return 0; }

 private:
  std::string name_;
  Phase phase_;
  std::vector<std::string>& log_;
};

class Record final : public Callbacks {
 public:
  explicit Record(int cancel_after = -1) : cancel_after_(cancel_after) {}
  void report_progress(double f, std::string_view m) override { reports.emplace_back(f, std::string(m)); }
  // With the default of -1 the first test fails at once, so the answer is false and asked stays 0.
  // With 2 the answers run false, false, true: the counter is compared before it is raised.
  bool is_cancelled() override { return cancel_after_ >= 0 && asked++ >= cancel_after_; }
  std::vector<std::pair<double, std::string>> reports;
  int asked = 0;

 private:
  int cancel_after_;
};

// Phases are interleaved on purpose: the interruption entries sit at indexes 0 and 3 and the
// refinement entries at 1 and 4. Sorting has to move them, and a sort that loses the order of ties
// would show up as swapped neighbours.
std::vector<TransformerPtr> batch(std::vector<std::string>& log) {
  std::vector<TransformerPtr> t;
  t.push_back(std::make_unique<Fake>("tabs", Phase::PathInterruption, log));
  t.push_back(std::make_unique<Fake>("smooth", Phase::GeometryRefinement, log));
  t.push_back(std::make_unique<Fake>("overscan", Phase::PostProcessing, log));
  t.push_back(std::make_unique<Fake>("crop", Phase::PathInterruption, log));
  t.push_back(std::make_unique<Fake>("optimize", Phase::GeometryRefinement, log));
  return t;
}

// Hashes a message written out byte by byte with a default-constructed hasher, so that a
// transformer's key can be compared with the exact bytes it should be made of.
std::uint64_t sip(const std::vector<std::uint8_t>& bytes) {
  tolvik::lib::SipHash13 h;
  h.write(bytes.data(), bytes.size());
  return h.finish();
}

}  // namespace

TEST(Transformers, PhaseOrderKeepsTies) {
  std::vector<std::string> log;
  auto t = batch(log);
  Ops ops;
  Record cb;
  EXPECT_FALSE(apply_transformers(ops, t, cb));
  const std::vector<std::string> order{"smooth", "optimize", "tabs", "crop", "overscan"};
  EXPECT_EQ(log, order);
  for (std::size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i]->name(), order[i]);  // the list is left sorted
  ASSERT_EQ(cb.reports.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    // The fraction is the index over the count: 0, 0.2, 0.4, 0.6, 0.8. No closing 1.0 is reported,
    // which is why five reports are expected and not six.
    EXPECT_DOUBLE_EQ(cb.reports[i].first, static_cast<double>(i) / 5.0);
    EXPECT_EQ(cb.reports[i].second, order[i]);
  }
}

TEST(Transformers, CancellationAfterK) {
  // One query comes before each transformer. With k = 2 the first two answers are false and the
  // third is true, so two transformers have run and the result is true. With k = 5 a sixth query
  // would be needed to cancel, so the batch completes and returns false.
  for (int k = 0; k <= 5; ++k) {
    std::vector<std::string> log;
    auto t = batch(log);
    Ops ops;
    Record cb(k);
    EXPECT_EQ(apply_transformers(ops, t, cb), k < 5);
    EXPECT_EQ(log.size(), static_cast<std::size_t>(k));
  }
  std::vector<TransformerPtr> none;
  Ops ops;
  Record cb(0);
  // An empty batch returns before asking, even though this recorder would cancel on its very first
  // query.
  EXPECT_FALSE(apply_transformers(ops, none, cb));
  EXPECT_EQ(cb.asked, 0);
}

TEST(Transformers, CacheKeyMessage) {
  // "overscan", 0xFF, then 2.0 as its little-endian bit pattern: 17 bytes.
  const std::vector<std::uint8_t> msg{0x6F, 0x76, 0x65, 0x72, 0x73, 0x63, 0x61, 0x6E, 0xFF,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40};
  EXPECT_EQ(make_transformer(OverscanSpec{2.0})->cache_key(), sip(msg));
  // The reference value (CPython's siphash13 with a zero key over the same bytes).
  EXPECT_EQ(sip(msg), 11409337337513691175ull);

  // After the name and 0xFF come the two flags as single bytes, the number of strings as eight
  // little-endian bytes, and each string closed by 0xFF. The closing byte keeps {"a", "bc"} apart
  // from {"ab", "c"}.
  std::vector<std::uint8_t> opt{'o', 'p', 't', 'i', 'm', 'i', 'z', 'e', 0xFF, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                                'a', 0xFF, 'b', 'c', 0xFF};
  EXPECT_EQ(make_transformer(OptimizeSpec{true, false, {"a", "bc"}})->cache_key(), sip(opt));
  // The name, 0xFF, passes 3 as u32, then 1.0 as f64.
  std::vector<std::uint8_t> mp{'m', 'u', 'l', 't', 'i', 'p', 'a', 's', 's', 0xFF, 3, 0, 0, 0,
                               0,   0,   0,   0,   0,   0,   0xF0, 0x3F};
  EXPECT_EQ(make_transformer(MultiPassSpec{3, 1.0})->cache_key(), sip(mp));
}

TEST(Transformers, CacheKeysSeeEveryBit) {
  // 0.0 and -0.0 compare equal and differ only in the sign bit, and the two NaNs below differ only
  // in their payload. The keys differ because the bit patterns are hashed, not the numeric values.
  EXPECT_NE(make_transformer(SmoothSpec{5, 0.0})->cache_key(), make_transformer(SmoothSpec{5, -0.0})->cache_key());
  EXPECT_NE(make_transformer(MergeLinesSpec{std::nan("1")})->cache_key(),
            make_transformer(MergeLinesSpec{std::nan("2")})->cache_key());
}

TEST(Transformers, CropOffsetOnlyEntersTheKey) {
  tolvik::geo::Polygons ring{{{0, 0}, {1, 0}, {1, 1}}};
  auto a = make_transformer(CropSpec{0.1, 0.0, ring});
  auto b = make_transformer(CropSpec{0.1, 0.5, ring});
  EXPECT_NE(a->cache_key(), b->cache_key());
  EXPECT_TRUE(a->is_position_sensitive());
  EXPECT_EQ(a->phase(), Phase::PathInterruption);
  EXPECT_EQ(make_transformer(TabsSpec{})->name(), "tabs");
  EXPECT_FALSE(make_transformer(TabsSpec{})->is_position_sensitive());
  // Regions hash per ring: the point count, then the points; no ring count.
  KeyWriter k("crop");
  // The write order is part of the key: name, both doubles, then the rings. Reordering these calls
  // gives another hash.
  k.f64(0.1).f64(0.0).rings(ring);
  EXPECT_EQ(a->cache_key(), k.finish());
  // Two rings of one point are written as 1, (0,0), 1, (1,0) and one ring of two points as 2,
  // (0,0), (1,0). The points are the same, so only the counts tell the two apart.
  EXPECT_NE(make_transformer(CropSpec{0.1, 0.0, {{{0, 0}}, {{1, 0}}}})->cache_key(),
            make_transformer(CropSpec{0.1, 0.0, {{{0, 0}, {1, 0}}}})->cache_key());
}
