#include "ops/assembly/event_log.hpp"

#include <bit>
#include <cstring>

#include "lib/error.hpp"

namespace tolvik::ops::assembly {

trace::MetaValue EventMeta::Packed::value(std::size_t i) const {
  if (layout->keys[i].second == MetaLayout::Type::U32) return trace::MetaValue{static_cast<std::uint32_t>(values[i])};
  return trace::MetaValue{values[i]};
}

trace::MetaValue EventMeta::WithPoints::list() const {
  std::vector<trace::MetaValue> items;
  items.reserve(points.size());
  for (const auto& [x, y] : points)
    items.push_back(trace::MetaValue{std::vector<trace::MetaValue>{trace::MetaValue{x}, trace::MetaValue{y}}});
  return trace::MetaValue{std::move(items)};
}

std::optional<trace::MetaMap> EventMeta::to_map() const {
  if (!has_value()) return std::nullopt;
  if (const auto* m = std::get_if<trace::MetaMap>(&v_)) return *m;
  trace::MetaMap out;
  for_each([&](std::string_view k, trace::MetaValue v) { out.emplace_hint(out.end(), std::string(k), std::move(v)); });
  return out;
}

trace::MetaMap& EventMeta::map() {
  if (auto* m = std::get_if<trace::MetaMap>(&v_)) return *m;
  trace::MetaMap out = to_map().value_or(trace::MetaMap{});
  return v_.emplace<trace::MetaMap>(std::move(out));
}

namespace {

using trace::MetaMap;
using trace::MetaValue;
using Bytes = std::vector<std::uint8_t>;

// Events per group; a group decodes from its first event.
constexpr std::size_t kGroup = 64;
// Bytes reserved per block; a longer record gets a block of its own size.
constexpr std::size_t kBlock = 64 * 1024;

// Flags byte of a record.
constexpr std::uint8_t kHasTool = 1, kHasProgress = 2, kHasStatus = 4;
constexpr int kPrevShift = 3;  // 2 bits: how the previous position is stored
constexpr std::uint8_t kPrevIsPos = 0, kPrevIsLast = 1, kPrevCoded = 2;
constexpr int kMetaShift = 5;  // 2 bits: the metadata form
constexpr std::uint8_t kMetaNone = 0, kMetaPacked = 1, kMetaMap = 2;

// Value tags of packed maps: the MetaValue alternatives, then typed lists.
enum Tag : std::uint8_t {
  kF64 = 0,
  kI64 = 1,
  kU32 = 2,
  kFalse = 3,
  kTrue = 4,
  kStr = 5,
  kList = 6,
  kMap = 7,
  kF64List = 8,    // n F64
  kU32List = 9,    // n U32
  kTupleList = 10  // n Lists of k F64 each
};
constexpr std::size_t kTupleMax = 16;

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
double real(std::uint64_t b) { return std::bit_cast<double>(b); }

std::uint64_t zigzag(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63); }
std::int64_t unzigzag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

void put_varint(Bytes& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// A 64-bit word that mostly agrees with its prediction, stored as the bytes of
// its XOR with it: a nibble n of 0 for no bytes, 1-8 for the n low bytes,
// 9-15 for the n - 8 high bytes; the nibbles of two words share a byte.
std::uint8_t nibble(std::uint64_t x) {
  if (x == 0) return 0;
  const int low = 8 - std::countl_zero(x) / 8;
  const int high = 8 - std::countr_zero(x) / 8;
  return static_cast<std::uint8_t>(low <= high ? low : 8 + high);
}

void put_payload(Bytes& out, std::uint64_t x, std::uint8_t nib) {
  if (nib <= 8) {
    for (int i = 0; i < nib; ++i) out.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
  } else {
    for (int i = 8 - (nib - 8); i < 8; ++i) out.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
  }
}

class XorWriter {
 public:
  explicit XorWriter(Bytes& out) : out_(out) {}
  ~XorWriter() { finish(); }
  void put(std::uint64_t x) {
    if (!pending_) {
      held_ = x;
      pending_ = true;
      return;
    }
    const std::uint8_t a = nibble(held_), b = nibble(x);
    out_.push_back(static_cast<std::uint8_t>(a | (b << 4)));
    put_payload(out_, held_, a);
    put_payload(out_, x, b);
    pending_ = false;
  }
  void finish() {
    if (!pending_) return;
    const std::uint8_t a = nibble(held_);
    out_.push_back(a);
    put_payload(out_, held_, a);
    pending_ = false;
  }

 private:
  Bytes& out_;
  std::uint64_t held_ = 0;
  bool pending_ = false;
};

// Reads what a record holds; a record never runs past its block.
class Reader {
 public:
  Reader(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}
  const std::uint8_t* pos() const { return p_; }
  std::uint8_t u8() {
    if (p_ >= end_) corrupt();
    return *p_++;
  }
  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const std::uint8_t b = u8();
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    corrupt();
  }
  std::uint64_t payload(std::uint8_t nib) {
    std::uint64_t x = 0;
    if (nib <= 8) {
      for (int i = 0; i < nib; ++i) x |= static_cast<std::uint64_t>(u8()) << (8 * i);
    } else {
      for (int i = 8 - (nib - 8); i < 8; ++i) x |= static_cast<std::uint64_t>(u8()) << (8 * i);
    }
    return x;
  }
  std::string_view text(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) corrupt();
    std::string_view s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }
  // A count of items of at least one byte each: no more than the bytes left.
  std::size_t count() {
    const std::uint64_t n = varint();
    if (n > static_cast<std::uint64_t>(end_ - p_) * 2 + 1) corrupt();
    return static_cast<std::size_t>(n);
  }
  [[noreturn]] static void corrupt() { throw lib::TolvikError(lib::ErrorKind::InternalError, "trace event log is corrupt"); }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

class XorReader {
 public:
  explicit XorReader(Reader& in) : in_(in) {}
  std::uint64_t get() {
    if (!odd_) {
      const std::uint8_t c = in_.u8();
      high_ = static_cast<std::uint8_t>(c >> 4);
      odd_ = true;
      return in_.payload(c & 15);
    }
    odd_ = false;
    return in_.payload(high_);
  }

 private:
  Reader& in_;
  std::uint8_t high_ = 0;
  bool odd_ = false;
};

// The width of a list whose items are all Lists of the same 1 to kTupleMax
// F64 values, else 0.
std::size_t tuple_width(const std::vector<MetaValue>& items) {
  std::size_t k = 0;
  for (const MetaValue& item : items) {
    const auto* l = std::get_if<std::vector<MetaValue>>(&item.value);
    if (!l || l->empty() || l->size() > kTupleMax || (k && l->size() != k)) return 0;
    for (const MetaValue& v : *l)
      if (v.tag() != MetaValue::Tag::F64) return 0;
    k = l->size();
  }
  return k;
}

bool all_of_tag(const std::vector<MetaValue>& items, MetaValue::Tag tag) {
  for (const MetaValue& item : items)
    if (item.tag() != tag) return false;
  return true;
}

}  // namespace

// Packs and unpacks the metadata maps; keys go through the log's key table.
struct MapCodec {
  template <class KeyId>
  static void put_value(Bytes& out, const MetaValue& v, KeyId& key_id) {
    switch (v.tag()) {
      case MetaValue::Tag::F64: {
        out.push_back(kF64);
        XorWriter w(out);
        w.put(bits(std::get<double>(v.value)));
        break;
      }
      case MetaValue::Tag::I64:
        out.push_back(kI64);
        put_varint(out, zigzag(std::get<std::int64_t>(v.value)));
        break;
      case MetaValue::Tag::U32:
        out.push_back(kU32);
        put_varint(out, std::get<std::uint32_t>(v.value));
        break;
      case MetaValue::Tag::Bool:
        out.push_back(std::get<bool>(v.value) ? kTrue : kFalse);
        break;
      case MetaValue::Tag::Str: {
        const std::string& s = std::get<std::string>(v.value);
        out.push_back(kStr);
        put_varint(out, s.size());
        out.insert(out.end(), s.begin(), s.end());
        break;
      }
      case MetaValue::Tag::List:
        put_list(out, std::get<std::vector<MetaValue>>(v.value), key_id);
        break;
      case MetaValue::Tag::Map:
        out.push_back(kMap);
        put_map(out, std::get<MetaMap>(v.value), key_id);
        break;
    }
  }

  template <class KeyId>
  static void put_list(Bytes& out, const std::vector<MetaValue>& items, KeyId& key_id) {
    if (items.empty()) {
      out.push_back(kList);
      put_varint(out, 0);
    } else if (all_of_tag(items, MetaValue::Tag::F64)) {
      out.push_back(kF64List);
      put_varint(out, items.size());
      XorWriter w(out);
      std::uint64_t last = 0;
      for (const MetaValue& v : items) {
        const std::uint64_t b = bits(std::get<double>(v.value));
        w.put(b ^ last);
        last = b;
      }
    } else if (all_of_tag(items, MetaValue::Tag::U32)) {
      out.push_back(kU32List);
      put_varint(out, items.size());
      for (const MetaValue& v : items) put_varint(out, std::get<std::uint32_t>(v.value));
    } else if (const std::size_t k = tuple_width(items)) {
      out.push_back(kTupleList);
      put_varint(out, items.size());
      out.push_back(static_cast<std::uint8_t>(k));
      XorWriter w(out);
      std::array<std::uint64_t, kTupleMax> last{};
      for (const MetaValue& item : items) {
        const auto& l = std::get<std::vector<MetaValue>>(item.value);
        for (std::size_t j = 0; j < k; ++j) {
          const std::uint64_t b = bits(std::get<double>(l[j].value));
          w.put(b ^ last[j]);
          last[j] = b;
        }
      }
    } else {
      out.push_back(kList);
      put_varint(out, items.size());
      for (const MetaValue& v : items) put_value(out, v, key_id);
    }
  }

  // Points as a list of [x, y] Lists, without making the list.
  static void put_points(Bytes& out, const std::vector<std::pair<double, double>>& points) {
    if (points.empty()) {
      out.push_back(kList);
      put_varint(out, 0);
      return;
    }
    out.push_back(kTupleList);
    put_varint(out, points.size());
    out.push_back(2);
    XorWriter w(out);
    std::uint64_t lx = 0, ly = 0;
    for (const auto& [x, y] : points) {
      const std::uint64_t bx = bits(x), by = bits(y);
      w.put(bx ^ lx), w.put(by ^ ly);
      lx = bx, ly = by;
    }
  }

  template <class KeyId>
  static void put_map(Bytes& out, const MetaMap& m, KeyId& key_id) {
    put_varint(out, m.size());
    for (const auto& [k, v] : m) {
      put_varint(out, key_id(k));
      put_value(out, v, key_id);
    }
  }

  static MetaValue get_value(Reader& in, const std::vector<std::string>& keys) {
    switch (in.u8()) {
      case kF64: {
        XorReader r(in);
        return MetaValue{real(r.get())};
      }
      case kI64:
        return MetaValue{unzigzag(in.varint())};
      case kU32:
        return MetaValue{static_cast<std::uint32_t>(in.varint())};
      case kFalse:
        return MetaValue{false};
      case kTrue:
        return MetaValue{true};
      case kStr: {
        const std::size_t n = static_cast<std::size_t>(in.varint());
        return MetaValue{std::string(in.text(n))};
      }
      case kList: {
        const std::size_t n = in.count();
        std::vector<MetaValue> items;
        items.reserve(n);
        for (std::size_t i = 0; i < n; ++i) items.push_back(get_value(in, keys));
        return MetaValue{std::move(items)};
      }
      case kMap:
        return MetaValue{get_map(in, keys)};
      case kF64List: {
        const std::size_t n = in.count();
        std::vector<MetaValue> items;
        items.reserve(n);
        XorReader r(in);
        std::uint64_t last = 0;
        for (std::size_t i = 0; i < n; ++i) {
          last ^= r.get();
          items.push_back(MetaValue{real(last)});
        }
        return MetaValue{std::move(items)};
      }
      case kU32List: {
        const std::size_t n = in.count();
        std::vector<MetaValue> items;
        items.reserve(n);
        for (std::size_t i = 0; i < n; ++i) items.push_back(MetaValue{static_cast<std::uint32_t>(in.varint())});
        return MetaValue{std::move(items)};
      }
      case kTupleList: {
        const std::size_t n = in.count();
        const std::size_t k = in.u8();
        if (k == 0 || k > kTupleMax) Reader::corrupt();
        std::vector<MetaValue> items;
        items.reserve(n);
        XorReader r(in);
        std::array<std::uint64_t, kTupleMax> last{};
        for (std::size_t i = 0; i < n; ++i) {
          std::vector<MetaValue> tuple;
          tuple.reserve(k);
          for (std::size_t j = 0; j < k; ++j) {
            last[j] ^= r.get();
            tuple.push_back(MetaValue{real(last[j])});
          }
          items.push_back(MetaValue{std::move(tuple)});
        }
        return MetaValue{std::move(items)};
      }
      default:
        Reader::corrupt();
    }
  }

  static MetaMap get_map(Reader& in, const std::vector<std::string>& keys) {
    const std::size_t n = in.count();
    MetaMap m;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t id = in.varint();
      if (id >= keys.size()) Reader::corrupt();
      MetaValue v = get_value(in, keys);
      m.emplace_hint(m.end(), keys[static_cast<std::size_t>(id)], std::move(v));
    }
    return m;
  }
};

void EventLog::State::reset(std::size_t layouts) {
  pos[0] = pos[1] = pos[2] = 0;
  heading = 0;
  step = ops_len = 0;
  rows.assign(layouts, {});
}

std::uint32_t EventLog::key_id(std::string_view key) {
  if (auto it = key_ids_.find(key); it != key_ids_.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(keys_.size());
  keys_.emplace_back(key);
  key_ids_.emplace(std::string(key), id);
  return id;
}

std::uint32_t EventLog::layout_id(const MetaLayout* layout) {
  for (std::size_t i = 0; i < layouts_.size(); ++i)
    if (layouts_[i] == layout) return static_cast<std::uint32_t>(i);
  layouts_.push_back(layout);
  state_.rows.emplace_back();
  return static_cast<std::uint32_t>(layouts_.size() - 1);
}

void EventLog::push_back(TraceEventData event) {
  if (tail_) pack(*tail_);
  tail_ = std::move(event);
}

TraceEventData& EventLog::back() { return *tail_; }
const TraceEventData& EventLog::back() const { return *tail_; }

void EventLog::clear() noexcept {
  blocks_.clear();
  groups_.clear();
  packed_ = 0;
  tail_.reset();
  keys_.clear();
  key_ids_.clear();
  layouts_.clear();
  state_ = State{};
  scratch_.clear();
}

std::size_t EventLog::packed_bytes() const noexcept {
  std::size_t n = 0;
  for (const auto& b : blocks_) n += b.size();
  return n;
}

void EventLog::pack(const TraceEventData& e) {
  const bool first = packed_ % kGroup == 0;
  if (first) state_.reset(layouts_.size());
  State& st = state_;
  Bytes& out = scratch_;
  out.clear();

  std::uint8_t flags = 0;
  std::uint8_t prev_mode = kPrevIsPos;
  std::uint8_t form = kMetaNone;
  const EventMeta::Packed* row = nullptr;
  if (e.tool) {
    flags |= kHasTool;
    const auto& t = *e.tool;
    const std::uint64_t px = bits(t.prev_x), py = bits(t.prev_y), pz = bits(t.prev_z);
    if (px == bits(t.pos_x) && py == bits(t.pos_y) && pz == bits(t.pos_z)) {
      prev_mode = kPrevIsPos;
    } else if (px == st.pos[0] && py == st.pos[1] && pz == st.pos[2]) {
      prev_mode = kPrevIsLast;
    } else {
      prev_mode = kPrevCoded;
    }
  }
  if (e.progress) {
    flags |= kHasProgress;
    if (e.progress->status) flags |= kHasStatus;
  }
  if (const auto* p = std::get_if<EventMeta::Packed>(&e.meta.v_)) {
    form = kMetaPacked;
    row = p;
  } else if (e.meta.has_value()) {
    form = kMetaMap;
  }
  flags |= static_cast<std::uint8_t>(prev_mode << kPrevShift);
  flags |= static_cast<std::uint8_t>(form << kMetaShift);
  out.push_back(e.kind);
  out.push_back(e.move_kind);
  out.push_back(flags);

  if (e.progress) {
    if (e.progress->status) out.push_back(e.progress->status);
    put_varint(out, zigzag(static_cast<std::int64_t>(e.progress->step_idx) - st.step));
    put_varint(out, zigzag(static_cast<std::int64_t>(e.progress->ops_len) - st.ops_len));
    st.step = e.progress->step_idx;
    st.ops_len = e.progress->ops_len;
  }
  std::uint32_t layout = 0;
  if (row) {
    layout = layout_id(row->layout);
    put_varint(out, layout);
    const auto& keys = row->layout->keys;
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i].second == MetaLayout::Type::U32) put_varint(out, static_cast<std::uint32_t>(row->values[i]));
  }
  {
    XorWriter w(out);
    if (e.tool) {
      const auto& t = *e.tool;
      const std::uint64_t now[3] = {bits(t.pos_x), bits(t.pos_y), bits(t.pos_z)};
      for (int i = 0; i < 3; ++i) w.put(now[i] ^ st.pos[i]);
      w.put(bits(t.heading) ^ st.heading);
      if (prev_mode == kPrevCoded) {
        w.put(bits(t.prev_x) ^ st.pos[0]);
        w.put(bits(t.prev_y) ^ st.pos[1]);
        w.put(bits(t.prev_z) ^ st.pos[2]);
      }
      for (int i = 0; i < 3; ++i) st.pos[i] = now[i];
      st.heading = bits(t.heading);
    }
    if (row) {
      auto& last = st.rows[layout];
      const auto& keys = row->layout->keys;
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].second != MetaLayout::Type::F64) continue;
        const std::uint64_t b = bits(row->values[i]);
        w.put(b ^ last[i]);
        last[i] = b;
      }
    }
  }
  if (form == kMetaMap) {
    auto ids = [this](std::string_view k) { return key_id(k); };
    if (const auto* m = std::get_if<MetaMap>(&e.meta.v_)) {
      MapCodec::put_map(out, *m, ids);
    } else {
      const auto& w = *std::get<std::shared_ptr<const EventMeta::WithPoints>>(e.meta.v_);
      put_varint(out, w.map.size() + 1);
      bool done = false;
      for (const auto& [k, v] : w.map) {
        if (!done && w.key < k) {
          put_varint(out, key_id(w.key));
          MapCodec::put_points(out, w.points);
          done = true;
        }
        put_varint(out, key_id(k));
        MapCodec::put_value(out, v, ids);
      }
      if (!done) {
        put_varint(out, key_id(w.key));
        MapCodec::put_points(out, w.points);
      }
    }
  }

  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < out.size()) {
    blocks_.emplace_back().reserve(std::max(kBlock, out.size()));
  }
  auto& block = blocks_.back();
  if (first)
    groups_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block.size())});
  block.insert(block.end(), out.begin(), out.end());
  ++packed_;
}

EventLog::Cursor::Cursor(const EventLog& log, std::size_t index) : log_(&log) {
  if (index >= log.packed_) {
    index_ = index;
    return;
  }
  index_ = index - index % kGroup;
  while (index_ < index) next();
}

TraceEventData EventLog::Cursor::next() {
  const EventLog& log = *log_;
  if (index_ >= log.packed_) {
    if (index_ >= log.size()) throw lib::TolvikError(lib::ErrorKind::InternalError, "trace event index out of range");
    ++index_;
    return *log.tail_;
  }
  if (index_ % kGroup == 0) {
    at_ = log.groups_[index_ / kGroup];
    state_.reset(log.layouts_.size());
  }
  const auto& block = log.blocks_[at_.block];
  Reader in(block.data() + at_.offset, block.data() + block.size());
  State& st = state_;
  TraceEventData e;
  e.kind = in.u8();
  e.move_kind = in.u8();
  const std::uint8_t flags = in.u8();
  const std::uint8_t prev_mode = (flags >> kPrevShift) & 3, form = (flags >> kMetaShift) & 3;
  if (flags & kHasProgress) {
    trace::ProgressSnapshot p;
    if (flags & kHasStatus) p.status = in.u8();
    p.step_idx = static_cast<std::uint32_t>(st.step + unzigzag(in.varint()));
    p.ops_len = static_cast<std::uint32_t>(st.ops_len + unzigzag(in.varint()));
    st.step = p.step_idx;
    st.ops_len = p.ops_len;
    e.progress = p;
  }
  const MetaLayout* layout = nullptr;
  std::uint64_t layout_index = 0;
  std::array<double, kPackedMetaMax> values{};
  if (form == kMetaPacked) {
    layout_index = in.varint();
    if (layout_index >= log.layouts_.size()) Reader::corrupt();
    layout = log.layouts_[static_cast<std::size_t>(layout_index)];
    for (std::size_t i = 0; i < layout->keys.size(); ++i)
      if (layout->keys[i].second == MetaLayout::Type::U32) values[i] = static_cast<double>(static_cast<std::uint32_t>(in.varint()));
  }
  {
    XorReader r(in);
    if (flags & kHasTool) {
      trace::ToolSnapshot t;
      const std::uint64_t last[3] = {st.pos[0], st.pos[1], st.pos[2]};
      for (int i = 0; i < 3; ++i) st.pos[i] ^= r.get();
      st.heading ^= r.get();
      t.pos_x = real(st.pos[0]), t.pos_y = real(st.pos[1]), t.pos_z = real(st.pos[2]);
      t.heading = real(st.heading);
      if (prev_mode == kPrevIsPos) {
        t.prev_x = t.pos_x, t.prev_y = t.pos_y, t.prev_z = t.pos_z;
      } else {
        std::uint64_t prev[3] = {last[0], last[1], last[2]};
        if (prev_mode == kPrevCoded)
          for (auto& p : prev) p ^= r.get();
        t.prev_x = real(prev[0]), t.prev_y = real(prev[1]), t.prev_z = real(prev[2]);
      }
      e.tool = t;
    }
    if (layout) {
      auto& last = st.rows[static_cast<std::size_t>(layout_index)];
      for (std::size_t i = 0; i < layout->keys.size(); ++i) {
        if (layout->keys[i].second != MetaLayout::Type::F64) continue;
        last[i] ^= r.get();
        values[i] = real(last[i]);
      }
    }
  }
  if (layout) {
    e.meta = EventMeta(*layout, values);
  } else if (form == kMetaMap) {
    e.meta = EventMeta(MapCodec::get_map(in, log.keys_));
  }
  at_.offset = static_cast<std::uint32_t>(in.pos() - block.data());
  if (at_.offset == block.size()) ++at_.block, at_.offset = 0;
  ++index_;
  return e;
}

TraceEventData EventLog::operator[](std::size_t i) const {
  if (i >= size()) throw lib::TolvikError(lib::ErrorKind::InternalError, "trace event index out of range");
  if (i == packed_) return *tail_;
  return Cursor(*this, i).next();
}

EventLog::const_iterator::const_iterator(const EventLog& log, std::size_t index) : cursor_(log, index), index_(index) {
  if (!cursor_.done()) current_ = cursor_.next();
}

EventLog::const_iterator& EventLog::const_iterator::operator++() {
  ++index_;
  if (cursor_.done()) {
    current_.reset();
  } else {
    current_ = cursor_.next();
  }
  return *this;
}

EventLog::const_iterator EventLog::begin() const { return const_iterator(*this, 0); }
EventLog::const_iterator EventLog::end() const { return const_iterator(*this, size()); }

}  // namespace tolvik::ops::assembly
