// The packed event log: every event reads back bit for bit, in order, by
// index and from any cursor, across groups and blocks; the last event can
// still be amended; a run of cut events costs a fraction of plain records.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ops/assembly/event_log.hpp"

using namespace tolvik;
using ops::assembly::EventLog;
using ops::assembly::EventMeta;
using ops::assembly::MetaLayout;
using ops::assembly::TraceEventData;
using trace::MetaMap;
using trace::MetaValue;

namespace {

// Compares bit patterns, since == would call a NaN different from itself and let 0.0 pass for
// -0.0.
bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Declared ahead because maps and values hold each other, so the two overloads call one another.
bool same(const MetaValue& a, const MetaValue& b);

bool same(const MetaMap& a, const MetaMap& b) {
  // Equal sizes let j follow i without a check of its own. Entries are matched by position, so
  // both maps must iterate in the same key order.
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !same(i->second, j->second)) return false;
  return true;
}

bool same(const MetaValue& a, const MetaValue& b) {
  // Once the tags agree, the std::get calls on b find the alternative that a holds and do not
  // throw.
  if (a.tag() != b.tag()) return false;
  if (const auto* x = std::get_if<double>(&a.value)) return same(*x, std::get<double>(b.value));
  if (const auto* l = std::get_if<std::vector<MetaValue>>(&a.value)) {
    const auto& r = std::get<std::vector<MetaValue>>(b.value);
    if (l->size() != r.size()) return false;
    for (std::size_t i = 0; i < l->size(); ++i)
      if (!same((*l)[i], r[i])) return false;
    return true;
  }
  if (const auto* m = std::get_if<MetaMap>(&a.value)) return same(*m, std::get<MetaMap>(b.value));
  switch (a.tag()) {
    case MetaValue::Tag::I64: return std::get<std::int64_t>(a.value) == std::get<std::int64_t>(b.value);
    case MetaValue::Tag::U32: return std::get<std::uint32_t>(a.value) == std::get<std::uint32_t>(b.value);
    case MetaValue::Tag::Bool: return std::get<bool>(a.value) == std::get<bool>(b.value);
    // Strings land here. A new kind of value needs its own case above, or std::get throws
    // std::bad_variant_access.
    default: return std::get<std::string>(a.value) == std::get<std::string>(b.value);
  }
}

::testing::AssertionResult same(const TraceEventData& a, const TraceEventData& b) {
  // Parts are checked in turn and the first that differs is named in the failure. Presence is
  // compared before an optional is dereferenced, so testing a alone is enough afterwards.
  if (a.kind != b.kind || a.move_kind != b.move_kind) return ::testing::AssertionFailure() << "kind";
  if (a.tool.has_value() != b.tool.has_value()) return ::testing::AssertionFailure() << "tool presence";
  if (a.tool) {
    const auto &s = *a.tool, &t = *b.tool;
    if (!same(s.pos_x, t.pos_x) || !same(s.pos_y, t.pos_y) || !same(s.pos_z, t.pos_z) ||
        !same(s.heading, t.heading) || !same(s.prev_x, t.prev_x) || !same(s.prev_y, t.prev_y) ||
        !same(s.prev_z, t.prev_z))
      return ::testing::AssertionFailure() << "tool";
  }
  if (a.progress.has_value() != b.progress.has_value()) return ::testing::AssertionFailure() << "progress presence";
  if (a.progress && (a.progress->step_idx != b.progress->step_idx || a.progress->ops_len != b.progress->ops_len ||
                     a.progress->status != b.progress->status))
    return ::testing::AssertionFailure() << "progress";
  // Metadata is compared in its expanded form, so a packed row, a map with a point list and a
  // plain map match when they expand to the same entries. An absent map and an empty one still
  // differ.
  const auto m = a.meta.to_map(), n = b.meta.to_map();
  if (m.has_value() != n.has_value()) return ::testing::AssertionFailure() << "meta presence";
  if (m && !same(*m, *n)) return ::testing::AssertionFailure() << "meta";
  return ::testing::AssertionSuccess();
}

MetaValue list(std::vector<MetaValue> v) { return MetaValue{std::move(v)}; }

const MetaLayout& cut_layout() {
  static const MetaLayout layout{{{"a", MetaLayout::Type::F64},
                                  {"iters", MetaLayout::Type::U32},
                                  {"z", MetaLayout::Type::F64}}};
  return layout;
}

const MetaLayout& other_layout() {
  static const MetaLayout layout{{{"b", MetaLayout::Type::F64}}};
  return layout;
}

// A run's worth of events of every form the assemblers record, with the
// awkward values: NaN with a payload, -0.0, infinities, the extremes of
// every integer type, empty texts and lists, nested maps.
std::vector<TraceEventData> varied_events(std::size_t n) {
  // The seed is fixed and nothing but the loop bound depends on n, so varied_events(3) yields the
  // first three events of varied_events(300).
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> step(-1.0, 1.0);
  const double nan_payload = std::bit_cast<double>(std::uint64_t{0x7ff8dead0000beefULL});
  const double special[] = {0.0, -0.0, nan_payload, std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 1.0, std::numeric_limits<double>::denorm_min(),
                            1e300};
  std::vector<TraceEventData> out;
  double x = 10, y = 20, z = -1, area = 0;
  double lx = 0, ly = 0, lz = 0;  // the last event's tool position
  std::uint32_t stepi = 0;
  for (std::size_t i = 0; i < n; ++i) {
    TraceEventData e;
    const double px = x, py = y, pz = z;
    x += step(rng), y += step(rng);
    // z otherwise stays put, so a special value lasts over many events: i = 3 sets infinity, which
    // holds until i = 20 sets minus infinity.
    if (i % 17 == 3) z = special[i % 8];
    area += std::fabs(step(rng));
    switch (i % 11) {
      case 0: {  // a map of every value kind
        e.kind = trace::KIND_RESUME;
        e.tool = trace::ToolSnapshot{x, y, z, step(rng), x, y, z};
        e.progress = trace::ProgressSnapshot{stepi, static_cast<std::uint32_t>(i), 0};
        MetaMap m;
        m["f"] = MetaValue{special[i % 8]};
        m["i"] = MetaValue{std::int64_t{i % 2 ? std::numeric_limits<std::int64_t>::min() : -5}};
        m["u"] = MetaValue{std::numeric_limits<std::uint32_t>::max()};
        m["t"] = MetaValue{i % 3 == 0};
        m["s"] = MetaValue{std::string(i % 4 == 0 ? "" : "text")};
        m["empty"] = list({});
        m["f64s"] = list({MetaValue{1.5}, MetaValue{nan_payload}, MetaValue{-0.0}});
        m["u32s"] = list({MetaValue{std::uint32_t{0}}, MetaValue{std::uint32_t{300}}});
        // Equal rows of three here, rows of 1, 2 and 0 values in ragged and differing kinds in
        // mixed, so packing that relies on a uniform list has to notice when it does not have one.
        m["pts"] = list({list({MetaValue{x}, MetaValue{y}, MetaValue{z}}),
                         list({MetaValue{px}, MetaValue{py}, MetaValue{pz}})});
        m["ragged"] = list({list({MetaValue{1.0}}), list({MetaValue{1.0}, MetaValue{2.0}}), list({})});
        m["mixed"] = list({MetaValue{1.0}, MetaValue{std::uint32_t{2}}, MetaValue{std::string("x")}});
        MetaMap inner;
        inner["deep"] = list({MetaValue{MetaMap{{"k", MetaValue{true}}}}});
        m["map"] = MetaValue{std::move(inner)};
        e.meta = EventMeta(std::move(m));
        break;
      }
      case 1: {  // a map with a flat point list, the list's key before, between or after the others
        e.kind = trace::KIND_EXIT;
        e.tool = trace::ToolSnapshot{x, y, z, 0.25, px, py, pz};
        std::vector<std::pair<double, double>> pts;
        for (std::size_t k = 0; k < i % 40; ++k) pts.emplace_back(x + k * 0.1, y - k * 0.3);
        MetaMap m;
        m["m"] = MetaValue{area};
        m["total"] = MetaValue{std::uint32_t{7}};
        // The map already holds m and total, so in sorted order a_first precedes both, n_between
        // falls between them and z_last follows.
        const char* keys[] = {"a_first", "n_between", "z_last"};
        e.meta = EventMeta(std::move(m), keys[i % 3], std::move(pts));
        break;
      }
      case 2:  // no tool, no progress, no meta
        e.kind = static_cast<std::uint8_t>(200 + i % 50);
        e.move_kind = static_cast<std::uint8_t>(i % 9);
        break;
      case 3:  // an empty map is not an absent one; a status byte; the previous position coded
        e.kind = trace::KIND_INIT;
        e.progress = trace::ProgressSnapshot{stepi, 0, static_cast<std::uint8_t>(1 + i % 200)};
        // The event before this one has no tool, so lx, ly and lz come from two events back. Odd i
        // adds 1 to that z; even i takes a special x and shifts y by 5.
        e.tool = i % 2 ? trace::ToolSnapshot{x, y, z, 1.0, lx, ly, lz + 1.0}
                       : trace::ToolSnapshot{x, y, z, 1.0, special[i % 8], y + 5, z};
        e.meta = EventMeta(MetaMap{});
        break;
      case 4:
        e.move_kind = 1;
        e.tool = trace::ToolSnapshot{x, y, z, std::atan2(y - py, x - px), px, py, pz};
        // The length here falls behind that of the cut steps: i = 10 gives 12, i = 15 gives 5 and
        // i = 16 gives 18, so the value moves both ways.
        e.progress = trace::ProgressSnapshot{stepi++, static_cast<std::uint32_t>(i / 3), 0};
        e.meta = EventMeta(other_layout(), {area});
        break;
      default:  // cut steps: packed rows
        e.move_kind = 0;
        e.tool = trace::ToolSnapshot{x, y, z, std::atan2(y - py, x - px), px, py, pz};
        e.progress = trace::ProgressSnapshot{stepi++, static_cast<std::uint32_t>(i + 2), 0};
        // iters is passed as a double and read back as an unsigned 32-bit value; 4000000000 lies
        // above the signed range.
        e.meta = EventMeta(cut_layout(), {step(rng), static_cast<double>(i % 7 == 0 ? 4000000000u : i % 5), area});
    }
    // Noted before e is moved from; an event without a tool leaves the last position as it was.
    if (e.tool) lx = e.tool->pos_x, ly = e.tool->pos_y, lz = e.tool->pos_z;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

TEST(EventLog, ReadsBackEveryEventBitForBit) {
  const auto events = varied_events(300);  // several groups
  EventLog log;
  for (const auto& e : events) log.push_back(e);
  ASSERT_EQ(log.size(), events.size());

  std::size_t i = 0;
  for (const auto& e : log) EXPECT_TRUE(same(e, events[i++])) << "in order, event " << i - 1;
  EXPECT_EQ(i, events.size());
  // The order jumps about, and 63, 64 and 128 lie at group edges, so a lookup cannot profit from
  // the one before it.
  for (std::size_t k : {299u, 0u, 64u, 63u, 128u, 5u, 298u, 130u})
    EXPECT_TRUE(same(log[k], events[k])) << "by index, event " << k;
  // Starting at 65 or 200 falls inside a group, where the cursor must give the same events as a
  // walk from the beginning.
  for (std::size_t from : {0u, 1u, 63u, 64u, 65u, 200u, 299u}) {
    EventLog::Cursor c(log, from);
    for (std::size_t k = from; k < events.size(); ++k) {
      ASSERT_FALSE(c.done());
      EXPECT_EQ(c.index(), k);
      EXPECT_TRUE(same(c.next(), events[k])) << "from " << from << ", event " << k;
    }
    EXPECT_TRUE(c.done());
  }
  const EventLog copy = log;
  std::size_t k = 0;
  for (const auto& e : copy) EXPECT_TRUE(same(e, events[k++])) << "copy, event " << k - 1;
  log.clear();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(log.begin(), log.end());
  EXPECT_EQ(log.packed_bytes(), 0u);
}

TEST(EventLog, RecordsLargerThanABlock) {
  std::vector<TraceEventData> events = varied_events(70);
  std::vector<std::pair<double, double>> pts;
  // Unpacked, one such list takes 20000 * 16 = 320000 bytes; the check below asks for over 131072
  // bytes in all.
  for (int k = 0; k < 20000; ++k) pts.emplace_back(std::sin(k * 0.37) * 1e3, std::cos(k * 1.1) * 1e-3);
  TraceEventData big;
  big.kind = trace::KIND_RESUME;
  big.meta = EventMeta(MetaMap{{"x", MetaValue{1.0}}}, "wall_hug_points", pts);
  // Inserting at 40 first and at 64 second leaves both at those indices, as the second shifts only
  // later events.
  events.insert(events.begin() + 40, big);
  events.insert(events.begin() + 64, big);  // a group's first event in a block of its own
  EventLog log;
  for (const auto& e : events) log.push_back(e);
  EXPECT_GT(log.packed_bytes(), 2 * 64 * 1024u);
  std::size_t i = 0;
  for (const auto& e : log) EXPECT_TRUE(same(e, events[i++])) << "event " << i - 1;
  for (std::size_t k = 0; k < events.size(); k += 7) EXPECT_TRUE(same(log[k], events[k])) << "event " << k;
}

TEST(EventLog, LastEventCanBeAmended) {
  EventLog log;
  for (const auto& e : varied_events(3)) log.push_back(e);
  // Event 2 was recorded with neither metadata nor progress, so these two lines add both, and
  // meta-> has to provide a map to write to.
  log.back().meta->insert_or_assign("warning", MetaValue{std::string("stock left")});
  log.back().progress = trace::ProgressSnapshot{1, 2, 3};
  // Copied now, because after the next push_back back() is a different event.
  const TraceEventData amended = log.back();
  log.push_back(TraceEventData{});
  EXPECT_TRUE(same(log[2], amended));
  EXPECT_EQ(std::get<std::string>(log[2].meta.to_map()->at("warning").value), "stock left");
  EXPECT_TRUE(same(log[3], TraceEventData{}));
}

TEST(EventLog, CutStepsCostAFractionOfPlainRecords) {
  // A tool walking a spiral at one depth, one packed row per step: the
  // numbers change in every event, their high bits seldom.
  static const MetaLayout layout{{{"area", MetaLayout::Type::F64},
                                  {"eng", MetaLayout::Type::F64},
                                  {"iters", MetaLayout::Type::U32},
                                  {"total", MetaLayout::Type::F64}}};
  EventLog log;
  const std::size_t n = 20000;
  double x = 0, y = 0, total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 0.01 * static_cast<double>(i), r = 5 + 0.05 * a;
    const double nx = r * std::cos(a), ny = r * std::sin(a);
    total += 0.7 + 0.01 * std::sin(a);
    TraceEventData e;
    e.move_kind = 0;
    // The previous position repeats the position of the event before, except in the first event,
    // where its x and y are 0.
    e.tool = trace::ToolSnapshot{nx, ny, -2.0, std::atan2(ny - y, nx - x), x, y, -2.0};
    e.progress = trace::ProgressSnapshot{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 3), 0};
    e.meta = EventMeta(layout, {0.7 + 0.01 * std::sin(a), 0.9 + 1e-3 * std::cos(a * 3), static_cast<double>(i % 4),
                                total});
    log.push_back(std::move(e));
    x = nx, y = ny;
  }
  // Plain, the record alone is sizeof(TraceEventData) bytes, its row more.
  EXPECT_LT(static_cast<double>(log.packed_bytes()) / n, 0.5 * static_cast<double>(sizeof(TraceEventData)));
}

TEST(EventLog, ListsThatRepeatTheOneBeforeCostWhatTheyAdd) {
  // Every resume records all wall-hug points so far: new ones first, then
  // those of the resume before, some of them pruned, the first run moved to
  // the end; beside them the run lengths, and cut events between resumes.
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0.0, 100.0);
  std::vector<TraceEventData> events;
  std::vector<std::pair<double, double>> hug;
  std::vector<std::uint32_t> counts;
  std::size_t listed = 0, added = 0;
  for (int r = 0; r < 400; ++r) {
    std::vector<std::pair<double, double>> now;
    for (int k = 0; k < 6; ++k) now.emplace_back(u(rng), u(rng));
    // Ends at 400 * 6 = 2400, so the final check wants more than 120000 listed points.
    added += 6;
    // Each fifth resume skips up to six leading points in the loop and appends them afterwards, so
    // they are moved, not dropped.
    std::size_t skip = r % 5 == 0 ? std::min<std::size_t>(hug.size(), 6) : 0;
    // When r divides by 3 one point is dropped: r = 3 finds 18 points, leaves out index 3 and
    // lists 6 + 17 = 23. An index under skip drops nothing, and with hug empty the remainder is
    // never taken.
    for (std::size_t k = skip; k < hug.size(); ++k)
      if (r % 3 || k != static_cast<std::size_t>(r) % hug.size()) now.push_back(hug[k]);
    now.insert(now.end(), hug.begin(), hug.begin() + static_cast<std::ptrdiff_t>(skip));
    hug = std::move(now);
    counts.insert(counts.begin(), static_cast<std::uint32_t>(r % 3));
    if (r % 7 == 0 && counts.size() > 2) counts.erase(counts.begin() + 2);
    listed += hug.size();

    TraceEventData e;
    e.kind = trace::KIND_RESUME;
    e.tool = trace::ToolSnapshot{1.0 * r, 2.0, -1.0, 0.0, 1.0 * r, 2.0, -1.0};
    std::vector<MetaValue> c;
    for (std::uint32_t v : counts) c.push_back(MetaValue{v});
    MetaMap m;
    m["wall_hug_segment_counts"] = list(std::move(c));
    // Odd resumes pass a flat point list and even ones the same entry as nested lists, so each
    // list follows one given in the other form. The lambda fills m before returning a copy of it.
    e.meta = r % 2 ? EventMeta(std::move(m), "wall_hug_points", hug) : EventMeta([&] {
      std::vector<MetaValue> pts;
      for (const auto& [x, y] : hug) pts.push_back(list({MetaValue{x}, MetaValue{y}}));
      m["wall_hug_points"] = list(std::move(pts));
      return m;
    }());
    events.push_back(std::move(e));
    // Adds 0, 5, 10 or 15 events, in each case the start of one fixed sequence, whose event 0 is
    // itself a resume with other lists.
    for (const auto& cut : varied_events(r % 4 * 5)) events.push_back(cut);
  }
  EventLog log;
  for (const auto& e : events) log.push_back(e);

  std::size_t i = 0;
  for (const auto& e : log) EXPECT_TRUE(same(e, events[i++])) << "in order, event " << i - 1;
  std::mt19937 pick(3);
  for (int n = 0; n < 60; ++n) {
    const std::size_t k = pick() % events.size();
    EXPECT_TRUE(same(log[k], events[k])) << "by index, event " << k;
  }
  // There are 400 resumes and 3000 other events, so both runs of 600 end before the last event.
  for (std::size_t from : {1000u, 2500u}) {
    EventLog::Cursor c(log, from);
    for (std::size_t k = from; k < std::min<std::size_t>(from + 600, events.size()); ++k)
      EXPECT_TRUE(same(c.next(), events[k])) << "from " << from << ", event " << k;
  }
  const EventLog copy = log;
  for (std::size_t k = events.size() - 300; k < events.size(); k += 13)
    EXPECT_TRUE(same(copy[k], events[k])) << "copy, event " << k;
  // Stored whole, the point lists alone would take 16 bytes a listed point.
  EXPECT_GT(listed, 50 * added);
  // This allows 1.6 bytes a listed point, a tenth of the plain 16, and the other events have to
  // fit in as well.
  EXPECT_LT(log.packed_bytes(), 16 * listed / 10);
}

TEST(EventLog, MovedFromIsEmpty) {
  const auto events = varied_events(70);
  EventLog log;
  for (const auto& e : events) log.push_back(e);
  EventLog moved = std::move(log);
  EXPECT_TRUE(log.empty());  // NOLINT(bugprone-use-after-move): the state a move leaves is what is tested
  EXPECT_EQ(log.begin(), log.end());
  // A moved-from log must take new events and number them from 0 again.
  log.push_back(events[0]);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(same(log[0], events[0]));
  ASSERT_EQ(moved.size(), events.size());
  // Events 69 and 3 lie in different groups, so both came along with the move.
  EXPECT_TRUE(same(moved[69], events[69]));
  EXPECT_TRUE(same(moved[3], events[3]));
  // log still holds one event here, which the assignment has to replace.
  log = std::move(moved);
  EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(same(log[68], events[68]));
}
