/*
 * Packs trace events into short byte records and decodes them again on demand. push_back keeps the
 * newest event unpacked in the tail and packs the one it replaces; pack stores each field as its
 * difference from a State left by the events before, and Cursor::next rebuilds the same State
 * while reading, so the two must change together, field by field and in the same order. The State
 * starts from zero at each group of records, where decoding can begin. Metadata keys, layouts and
 * long number lists live in tables of the log, and records refer to them by index.
 */
#include "ops/assembly/event_log.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "lib/error.hpp"

namespace tolvik::ops::assembly {

// Values are held as doubles whatever their type, which is exact for a 32-bit integer; the layout
// says which of them are given back as U32.
trace::MetaValue EventMeta::Packed::value(std::size_t i) const {
  if (layout->keys[i].second == MetaLayout::Type::U32) return trace::MetaValue{static_cast<std::uint32_t>(values[i])};
  return trace::MetaValue{values[i]};
}

// The same value as the reader makes from MetaPacker::points: a list of [x, y] lists, or an empty
// list for no points.
trace::MetaValue EventMeta::WithPoints::list() const {
  trace::MetaValue out;
  auto& items = out.value.emplace<std::vector<trace::MetaValue>>(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    auto& xy = items[i].value.emplace<std::vector<trace::MetaValue>>(2);
    xy[0].value.emplace<double>(points[i].first);
    xy[1].value.emplace<double>(points[i].second);
  }
  return out;
}

std::optional<trace::MetaMap> EventMeta::to_map() const {
  if (!has_value()) return std::nullopt;
  if (const auto* m = std::get_if<trace::MetaMap>(&v_)) return *m;
  trace::MetaMap out;
  // The hint is right when keys come in ascending order; another order costs time but still gives
  // a sorted map.
  for_each([&](std::string_view k, trace::MetaValue v) { out.emplace_hint(out.end(), std::string(k), std::move(v)); });
  return out;
}

trace::MetaMap& EventMeta::map() {
  if (auto* m = std::get_if<trace::MetaMap>(&v_)) return *m;
  // The map is made complete before the emplace, because emplace destroys the alternative that
  // to_map reads from. From here on pack takes the event's metadata in map form.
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

// Flags byte of a record, its first.
constexpr std::uint8_t kHasTool = 1;
constexpr int kProgressShift = 1;  // 2 bits: the progress form
// No progress; one step and one command on from the event before, status 0;
// step and length coded, status 0; coded with a status byte.
constexpr std::uint8_t kProgressNone = 0, kProgressNext = 1, kProgressCoded = 2, kProgressStatus = 3;
constexpr int kPrevShift = 3;  // 2 bits: how the previous position is stored
// The previous position equals the event's own, or that of the last event with a tool, or neither;
// in the last case its three words are stored.
constexpr std::uint8_t kPrevIsPos = 0, kPrevIsLast = 1, kPrevCoded = 2;
constexpr int kMetaShift = 5;  // 2 bits: the metadata form
constexpr std::uint8_t kMetaNone = 0, kMetaPacked = 1, kMetaMap = 2;
constexpr std::uint8_t kSameKinds = 128;  // kind and move kind as in the event before

// Value tags of packed maps: the MetaValue alternatives, then typed lists.
enum Tag : std::uint8_t {
  // These numbers stand in the packed bytes, and kSeries below takes 11 from the same range, so a
  // new tag needs a number that neither uses.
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
// The width of a tuple list is stored in one byte and checked against this on reading. Lists of
// wider tuples are stored value by value.
constexpr std::size_t kTupleMax = 16;

// Floats are compared and differenced as bit patterns, not with ==, so that -0.0 stays apart from
// 0.0 and a NaN comes back with its own bits.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
double real(std::uint64_t b) { return std::bit_cast<double>(b); }

// A moving event's heading is about the direction of its move, often exactly;
// one that does not move keeps the heading of the event before. Packing and
// unpacking compute the same guess from the same bits.
std::uint64_t heading_guess(double x, double y, double px, double py, std::uint64_t last) {
  // A move from (0, 0) to (0, 5) guesses atan2(5, 0), a quarter turn. If the heading is just that,
  // its XOR with the guess is 0 and takes no payload bytes.
  const double dx = x - px, dy = y - py;
  if (!(dx != 0.0 || dy != 0.0)) return last;
  return bits(std::atan2(dy, dx));
}

// Interleaves the signs so that small values of either sign give short varints: 0, -1, 1, -2
// become 0, 1, 2, 3. For -3, the shift gives -6, and the XOR with all ones gives 5.
std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
std::int64_t unzigzag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

// Seven bits a byte, lowest first, the top bit set on all but the last byte. 300 becomes 0xAC
// 0x02; values under 128 take one byte and a full 64-bit word takes ten.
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
  // The counts are of whole zero bytes. The bits of 1.0, 0x3FF0000000000000, have none in front
  // and six behind: low is 8, high is 2, and the nibble is 10. For 0x1200 low is 2 and high is 7,
  // so the nibble is 2.
  const int low = 8 - std::countl_zero(x) / 8;
  const int high = 8 - std::countr_zero(x) / 8;
  // On a tie the low form wins. The high form is taken when high is less than low, so it is at
  // most 7 and the sum fits in four bits.
  return static_cast<std::uint8_t>(low <= high ? low : 8 + high);
}

void put_payload(Bytes& out, std::uint64_t x, std::uint8_t nib) {
  if (nib <= 8) {
    for (int i = 0; i < nib; ++i) out.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
  } else {
    // The high bytes also go out lowest first: nibble 10 stores bytes 6 and 7. Reader::payload
    // runs the same two loops.
    for (int i = 8 - (nib - 8); i < 8; ++i) out.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
  }
}

// Writes words in pairs, because the byte with both nibbles stands before both payloads: the first
// word of a pair is held until the second comes or the writer ends. Nothing else may be written to
// the same bytes while a word is held, so users give the writer a scope that closes before the
// next plain byte.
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
    // The first word's nibble is the low half, and its payload comes first; XorReader relies on
    // both.
    out_.push_back(static_cast<std::uint8_t>(a | (b << 4)));
    put_payload(out_, held_, a);
    put_payload(out_, x, b);
    pending_ = false;
  }
  void finish() {
    if (!pending_) return;
    const std::uint8_t a = nibble(held_);
    // An odd last word has a byte to itself with the high half 0. The reader makes as many gets as
    // there were puts, so it does not come to that half.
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
  // `end` is where the block's bytes end, not the record's: a record carries no length, and the
  // next one starts where the reading of this one stopped.
  Reader(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}
  const std::uint8_t* pos() const { return p_; }
  std::uint8_t u8() {
    if (p_ >= end_) corrupt();
    return *p_++;
  }
  std::uint64_t varint() {
    std::uint64_t v = 0;
    // Ten bytes of seven bits cover a 64-bit word; if the tenth still announces another, the bytes
    // cannot come from put_varint.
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
    // Compares lengths instead of forming p_ + n, which would be out of range for a large n. The
    // view points into the block, so callers copy what they keep.
    if (static_cast<std::size_t>(end_ - p_) < n) corrupt();
    std::string_view s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }
  // A count of items of at least one byte each: no more than the bytes left.
  std::size_t count() {
    const std::uint64_t n = varint();
    // The factor of two is for float lists, where two words equal to their predictions share one
    // byte: 15 zeros take 8 bytes, and 8 bytes allow up to 17. The check comes before callers
    // reserve room for n items.
    if (n > static_cast<std::uint64_t>(end_ - p_) * 2 + 1) corrupt();
    return static_cast<std::size_t>(n);
  }
  [[noreturn]] static void corrupt() {
    throw lib::TolvikError(lib::ErrorKind::InternalError, "trace event log is corrupt");
  }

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
      // The high nibble belongs to the next word, whose payload follows this one's, so it is kept
      // until the next get. A new reader starts on a fresh byte, just as a new writer does.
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
    // Until the first item has been seen k is 0 and fits any width. Empty inner lists are refused,
    // since an element of width 0 would leave no words from which to recover the count.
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

namespace {

// A list value recorded as a series entry, by series and entry index.
constexpr std::uint8_t kSeries = 11;
// Lists shorter than this stay in their record.
constexpr std::size_t kSeriesMin = 16;
// At most this many edits follow a whole entry: reading one entry by index
// applies no more.
constexpr std::size_t kChainMax = 64;
// The first byte of a series entry: either all elements follow, or the runs of put_edit against
// the entry before it.
constexpr std::uint8_t kWhole = 0, kEdit = 1;

// Elements [from, to) of `words` (`width` words each): U32 values as
// varints, floats as the bits in which they differ from the element before.
void put_elements(Bytes& out, std::uint8_t tag, std::size_t width, const std::vector<std::uint64_t>& words,
                  std::size_t from, std::size_t to) {
  if (tag == kU32List) {
    for (std::size_t i = from; i < to; ++i) put_varint(out, words[i]);
    return;
  }
  XorWriter w(out);
  // Each word is predicted by the same component one element earlier, so in a list of points x is
  // compared with x and y with y. At `from` this reaches back to an element outside the range,
  // which the reader must already have restored.
  for (std::size_t i = from * width; i < to * width; ++i) w.put(words[i] ^ (i >= width ? words[i - width] : 0));
}

void get_elements(Reader& in, std::uint8_t tag, std::size_t width, std::vector<std::uint64_t>& words,
                  std::size_t from, std::size_t to) {
  // `words` must already have its full size, and the elements before `from` their final values, as
  // the first float read is a difference from them.
  if (tag == kU32List) {
    for (std::size_t i = from; i < to; ++i) {
      const std::uint64_t v = in.varint();
      if (v > std::numeric_limits<std::uint32_t>::max()) Reader::corrupt();
      words[i] = v;
    }
    return;
  }
  XorReader r(in);
  for (std::size_t i = from * width; i < to * width; ++i) words[i] = r.get() ^ (i >= width ? words[i - width] : 0);
}

bool same_element(const std::vector<std::uint64_t>& a, std::size_t i, const std::vector<std::uint64_t>& b,
                  std::size_t j, std::size_t width) {
  for (std::size_t k = 0; k < width; ++k)
    if (a[i * width + k] != b[j * width + k]) return false;
  return true;
}

// Equal elements give equal hashes, but the reverse is not assured, so put_edit confirms each hit
// with same_element.
std::uint64_t element_hash(const std::vector<std::uint64_t>& a, std::size_t i, std::size_t width) {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL;
  for (std::size_t k = 0; k < width; ++k) h = (h ^ a[i * width + k]) * 0xff51afd7ed558ccdULL;
  return h ^ (h >> 32);
}

// `now` as runs of new elements, each followed by a run copied from `before`
// (its start and length), until all `n` elements are told.
void put_edit(Bytes& out, std::uint8_t tag, std::size_t width, const std::vector<std::uint64_t>& now,
              const std::vector<std::uint64_t>& before) {
  const std::size_t n = now.size() / width, m = before.size() / width;
  std::unordered_map<std::uint64_t, std::uint32_t> first;
  first.reserve(m);
  // emplace keeps the entry that is there, so a repeated element is found at its first place in
  // `before`.
  for (std::size_t q = 0; q < m; ++q) first.emplace(element_hash(before, q, width), static_cast<std::uint32_t>(q));
  // `expect` is the place in `before` right after the last copied run; m means there is none yet.
  // It is tried before the hash, so after an insertion the copying resumes where it left off, even
  // among repeated values.
  std::size_t i = 0, expect = m;
  while (i < n) {
    const std::size_t start = i;
    std::size_t from = m;
    for (; i < n; ++i) {
      if (expect < m && same_element(now, i, before, expect, width)) {
        from = expect;
        break;
      }
      const auto it = first.find(element_hash(now, i, width));
      if (it == first.end()) continue;
      const std::size_t q = it->second;
      // A lone equal element is taken only at the end: runs of repeated values
      // would otherwise send each copy elsewhere.
      if (same_element(now, i, before, q, width) &&
          (i + 1 == n || (q + 1 < m && same_element(now, i + 1, before, q + 1, width)))) {
        from = q;
        break;
      }
    }
    // From 5 6 7 8 to 5 6 9 7 8: no new elements, copy 2 from 0; then one new element, 9, copy 2
    // from 2. The run of new elements may be empty, and when it reaches the end no copy follows
    // it.
    put_varint(out, i - start);
    put_elements(out, tag, width, now, start, i);
    if (i == n) break;
    // The element at `from` was just found equal, so the run has at least one element and each
    // round moves on; get_edit takes a length of 0 for corruption.
    std::size_t len = 0;
    while (i < n && from + len < m && same_element(now, i, before, from + len, width)) ++i, ++len;
    put_varint(out, from);
    put_varint(out, len);
    expect = from + len;
  }
}

// `now` must be sized for the new list, and `before` must be the very list that put_edit compared
// with, otherwise the copied runs bring in wrong elements.
void get_edit(Reader& in, std::uint8_t tag, std::size_t width, std::vector<std::uint64_t>& now,
              const std::vector<std::uint64_t>& before) {
  const std::size_t n = now.size() / width, m = before.size() / width;
  std::size_t i = 0;
  while (i < n) {
    const std::uint64_t lit = in.varint();
    if (lit > n - i) Reader::corrupt();
    get_elements(in, tag, width, now, i, i + static_cast<std::size_t>(lit));
    i += static_cast<std::size_t>(lit);
    if (i == n) break;
    const std::uint64_t from = in.varint(), len = in.varint();
    // The limits are written as subtractions, in this order, so that large numbers cannot wrap
    // around and pass: m - from is formed after from is known to be at most m.
    if (len == 0 || from > m || len > m - from || len > n - i) Reader::corrupt();
    std::copy(before.begin() + static_cast<std::ptrdiff_t>(from * width),
              before.begin() + static_cast<std::ptrdiff_t>((from + len) * width),
              now.begin() + static_cast<std::ptrdiff_t>(i * width));
    i += static_cast<std::size_t>(len);
  }
}

// Not bounded by the bytes left, as Reader::count is, because an edit tells many elements in few
// bytes: 1000 unchanged ones are a 0, a start of 0 and a length of 1000, four bytes in all.
std::size_t element_count(Reader& in) {
  const std::uint64_t n = in.varint();
  if (n > std::numeric_limits<std::uint32_t>::max()) Reader::corrupt();
  return static_cast<std::size_t>(n);
}

// Made in place: GCC 12 takes the moves of MetaValue temporaries for reads
// of alternatives they do not hold (-Wmaybe-uninitialized).
MetaValue list_of(std::uint8_t tag, std::size_t width, const std::vector<std::uint64_t>& words) {
  const std::size_t n = words.size() / width;
  MetaValue out;
  auto& items = out.value.emplace<std::vector<MetaValue>>(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (tag == kU32List) {
      items[i].value.emplace<std::uint32_t>(static_cast<std::uint32_t>(words[i]));
    } else if (tag == kF64List) {
      items[i].value.emplace<double>(real(words[i]));
    } else {
      auto& tuple = items[i].value.emplace<std::vector<MetaValue>>(width);
      for (std::size_t k = 0; k < width; ++k) tuple[k].value.emplace<double>(real(words[i * width + k]));
    }
  }
  return out;
}

}  // namespace

// Packs metadata maps into a record; keys go through the log's key table,
// long number lists into its series.
struct MetaPacker {
  // Packing changes the log: it can add keys, series and series entries, all of which the record
  // then refers to by index.
  EventLog& log;

  // `key` is the id of the map key that the value stands under. Items of a list have none, so
  // number lists nested in lists stay in the record. The same key in a nested map gives the same
  // id and thus shares its series.
  void value(Bytes& out, const MetaValue& v, std::optional<std::uint32_t> key) {
    switch (v.tag()) {
      case MetaValue::Tag::F64: {
        out.push_back(kF64);
        XorWriter w(out);
        // A lone float has no prediction and is stored as its own bits: 1.0 takes the tag, a
        // nibble byte and two payload bytes. The block's end flushes the writer.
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
        list(out, std::get<std::vector<MetaValue>>(v.value), key);
        break;
      case MetaValue::Tag::Map:
        out.push_back(kMap);
        map(out, std::get<MetaMap>(v.value));
        break;
    }
  }

  void list(Bytes& out, const std::vector<MetaValue>& items, std::optional<std::uint32_t> key) {
    std::uint8_t tag = kList;
    std::size_t width = 1;
    // Taken first because all_of_tag holds for no items; an empty list keeps the general tag and a
    // count of 0.
    if (items.empty()) {
    } else if (all_of_tag(items, MetaValue::Tag::F64)) {
      tag = kF64List;
    } else if (all_of_tag(items, MetaValue::Tag::U32)) {
      tag = kU32List;
    } else if ((width = tuple_width(items))) {
      tag = kTupleList;
    }
    // If tuple_width found no common width it has set `width` to 0, which is harmless because this
    // branch does not use it. Past this point width is at least 1.
    if (tag == kList) {
      out.push_back(kList);
      put_varint(out, items.size());
      for (const MetaValue& v : items) value(out, v, std::nullopt);
      return;
    }
    std::vector<std::uint64_t> words;
    words.reserve(items.size() * width);
    for (const MetaValue& item : items) {
      if (tag == kU32List) {
        words.push_back(std::get<std::uint32_t>(item.value));
      } else if (tag == kF64List) {
        words.push_back(bits(std::get<double>(item.value)));
      } else {
        for (const MetaValue& c : std::get<std::vector<MetaValue>>(item.value))
          words.push_back(bits(std::get<double>(c.value)));
      }
    }
    numbers(out, tag, width, std::move(words), key);
  }

  // Points as a list of [x, y] Lists, without making the list.
  void points(Bytes& out, const std::vector<std::pair<double, double>>& pts, std::uint32_t key) {
    // Written just as list() writes an empty list, so both ways of holding points decode alike.
    if (pts.empty()) {
      out.push_back(kList);
      put_varint(out, 0);
      return;
    }
    std::vector<std::uint64_t> words;
    words.reserve(2 * pts.size());
    for (const auto& [x, y] : pts) words.push_back(bits(x)), words.push_back(bits(y));
    numbers(out, kTupleList, 2, std::move(words), key);
  }

  void numbers(Bytes& out, std::uint8_t tag, std::size_t width, std::vector<std::uint64_t> words,
               std::optional<std::uint32_t> key) {
    const std::size_t n = words.size() / width;
    if (!key || n < kSeriesMin) {
      out.push_back(tag);
      put_varint(out, n);
      // The other two tags imply a width of 1, so tuples alone carry the byte.
      if (tag == kTupleList) out.push_back(static_cast<std::uint8_t>(width));
      put_elements(out, tag, width, words, 0, n);
      return;
    }
    std::size_t id = 0;
    // A series holds lists of one key, element type and width, since an edit makes sense between
    // lists of the same form. A key whose lists change form gets a further series.
    while (id < log.series_.size() &&
           !(log.series_[id].key == *key && log.series_[id].tag == tag && log.series_[id].width == width))
      ++id;
    if (id == log.series_.size()) {
      EventLog::Series& s = log.series_.emplace_back();
      s.key = *key, s.tag = tag, s.width = static_cast<std::uint8_t>(width);
    }
    EventLog::Series& s = log.series_[id];
    Bytes body;
    bool whole = s.entries.empty() || s.chain >= kChainMax;
    if (!whole) {
      body.push_back(kEdit);
      put_varint(body, n);
      put_edit(body, tag, width, words, s.last);
      // Edits are given up once together they would outgrow the whole entry they start from. With
      // a whole entry of 400 bytes and edits of 150, two are kept (300), and the third would make
      // 450, so a new whole entry is written. This bounds the bytes read to reach an entry, as
      // kChainMax bounds the steps.
      whole = s.since_whole + body.size() > s.whole_bytes;
    }
    if (whole) {
      body.clear();
      body.push_back(kWhole);
      put_varint(body, n);
      put_elements(body, tag, width, words, 0, n);
      // whole[j] tells where the decoding of entry j has to start: a whole entry names itself, an
      // edit repeats what the entry before it names.
      s.whole.push_back(static_cast<std::uint32_t>(s.entries.size()));
      s.whole_bytes = body.size();
      s.since_whole = 0;
      s.chain = 0;
    } else {
      s.whole.push_back(s.whole.back());
      s.since_whole += body.size();
      ++s.chain;
    }
    out.push_back(kSeries);
    put_varint(out, id);
    // Must come before the new entry is added, while the size is still its index. Type and width
    // are not repeated in the record, since the series holds them.
    put_varint(out, s.entries.size());
    s.entries.push_back(log.lists_.append(body));
    // Kept in unpacked form, so that the next list can be compared with it without decoding.
    s.last = std::move(words);
  }

  // Written in the map's own order, which lets the unpacker append each key at the end.
  void map(Bytes& out, const MetaMap& m) {
    put_varint(out, m.size());
    for (const auto& [k, v] : m) {
      const std::uint32_t id = log.key_id(k);
      put_varint(out, id);
      value(out, v, id);
    }
  }
};

// Unpacks what MetaPacker packed.
struct MetaUnpacker {
  const EventLog& log;
  EventLog::Cursor* cursor = nullptr;  // whose decoded lists to edit from, when reading in order

  MetaValue value(Reader& in) {
    const std::uint8_t tag = in.u8();
    switch (tag) {
      case kF64: {
        XorReader r(in);
        return MetaValue{real(r.get())};
      }
      case kI64:
        return MetaValue{unzigzag(in.varint())};
      case kU32: {
        const std::uint64_t v = in.varint();
        if (v > std::numeric_limits<std::uint32_t>::max()) Reader::corrupt();
        return MetaValue{static_cast<std::uint32_t>(v)};
      }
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
        for (std::size_t i = 0; i < n; ++i) items.push_back(value(in));
        return MetaValue{std::move(items)};
      }
      case kMap:
        return MetaValue{map(in)};
      case kF64List:
      case kU32List:
      case kTupleList: {
        const std::size_t n = in.count();
        const std::size_t width = tag == kTupleList ? in.u8() : 1;
        // The check comes before the words are allocated and before list_of divides by the width.
        if (width == 0 || width > kTupleMax) Reader::corrupt();
        std::vector<std::uint64_t> words(n * width);
        get_elements(in, tag, width, words, 0, n);
        return list_of(tag, width, words);
      }
      case kSeries: {
        const std::uint64_t id = in.varint(), j = in.varint();
        if (id >= log.series_.size() || j >= log.series_[id].entries.size()) Reader::corrupt();
        const EventLog::Series& s = log.series_[static_cast<std::size_t>(id)];
        // entry returns a reference into its cache that a later call may overwrite; list_of copies
        // the numbers out at once.
        return list_of(s.tag, s.width, entry(static_cast<std::size_t>(id), static_cast<std::size_t>(j)));
      }
      default:
        Reader::corrupt();
    }
  }

  MetaMap map(Reader& in) {
    const std::size_t n = in.count();
    MetaMap m;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t id = in.varint();
      if (id >= log.keys_.size()) Reader::corrupt();
      MetaValue v = value(in);
      m.emplace_hint(m.end(), log.keys_[static_cast<std::size_t>(id)], std::move(v));
    }
    return m;
  }

  // Entry j of a series: edited from the one the cursor decoded last when
  // that is the entry before, else from the whole entry it starts from.
  const std::vector<std::uint64_t>& entry(std::size_t id, std::size_t j) {
    auto* cache = &own;
    if (cursor) {
      // The log may hold series that the cursor has not met yet; their slots start with no decoded
      // entry.
      if (cursor->lists_.size() < log.series_.size()) cursor->lists_.resize(log.series_.size(), {kNone, {}});
      cache = &cursor->lists_[id];
    } else if (own_series != id) {
      own = {kNone, {}};
      own_series = id;
    }
    const EventLog::Series& s = log.series_[id];
    if (cache->first == j) return cache->second;
    std::size_t k = s.whole[j];
    // Continues from the cached entry when it lies between the whole entry and j. With whole
    // entries at 0 and 5 and j = 8, a cached 6 means decoding 7 and 8; a cached 3 is of no use,
    // and decoding starts at 5.
    if (k < j && cache->first != kNone && cache->first >= k && cache->first < j) k = cache->first + 1;
    for (; k <= j; ++k) {
      const EventLog::At at = s.entries[k];
      const auto& block = log.lists_.blocks[at.block];
      Reader in(block.data() + at.offset, block.data() + block.size());
      const std::uint8_t form = in.u8();
      const std::size_t n = element_count(in);
      // Decoded into new storage, because an edit still reads the entry before it from the cache.
      // The cache changes after the entry is complete, so a throw leaves it with a matching index
      // and list.
      std::vector<std::uint64_t> words(n * s.width);
      if (form == kWhole) {
        get_elements(in, s.tag, s.width, words, 0, n);
      } else if (form == kEdit && k > 0 && cache->first == k - 1) {
        get_edit(in, s.tag, s.width, words, cache->second);
      } else {
        Reader::corrupt();
      }
      cache->first = k;
      cache->second = std::move(words);
    }
    return cache->second;
  }

  static constexpr std::size_t kNone = SIZE_MAX;
  // The decoded entry when there is no cursor to keep it.
  std::pair<std::size_t, std::vector<std::uint64_t>> own{kNone, {}};
  std::size_t own_series = kNone;
};

// Zero is the prediction for everything at the start of a group, which makes its first record
// readable with no earlier one. pack and Cursor::next both call this at the same indexes.
void EventLog::State::reset(std::size_t layouts) {
  pos[0] = pos[1] = pos[2] = 0;
  heading = 0;
  step = ops_len = 0;
  kind = move_kind = 0;
  rows.assign(layouts, {});
}

// Ids are positions in keys_, given in order of first use. Packed records hold them, so keys must
// not be removed or reordered while records exist.
std::uint32_t EventLog::key_id(std::string_view key) {
  if (auto it = key_ids_.find(key); it != key_ids_.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(keys_.size());
  keys_.emplace_back(key);
  key_ids_.emplace(std::string(key), id);
  return id;
}

std::uint32_t EventLog::layout_id(const MetaLayout* layout) {
  // Layouts are told apart by address, not by content, and the log keeps the pointer to decode
  // with, so a layout must outlive the log's records that use it.
  for (std::size_t i = 0; i < layouts_.size(); ++i)
    if (layouts_[i] == layout) return static_cast<std::uint32_t>(i);
  layouts_.push_back(layout);
  // Keeps one row of last values per layout: pack indexes the rows with the new id right away, in
  // the middle of a group.
  state_.rows.emplace_back();
  return static_cast<std::uint32_t>(layouts_.size() - 1);
}

EventLog::EventLog(EventLog&& other) noexcept { *this = std::move(other); }

EventLog& EventLog::operator=(EventLog&& other) noexcept {
  // Without this, the closing clear() would empty the log on self-assignment.
  if (this == &other) return *this;
  records_ = std::move(other.records_);
  groups_ = std::move(other.groups_);
  packed_ = other.packed_;
  tail_ = std::move(other.tail_);
  keys_ = std::move(other.keys_);
  key_ids_ = std::move(other.key_ids_);
  layouts_ = std::move(other.layouts_);
  series_ = std::move(other.series_);
  lists_ = std::move(other.lists_);
  state_ = std::move(other.state_);
  scratch_ = std::move(other.scratch_);
  // The packed count was copied, not moved, and moved-from containers have no specified content;
  // clearing leaves `other` a valid empty log.
  other.clear();
  return *this;
}

void EventLog::push_back(TraceEventData event) {
  // Packed here and not on arrival, so changes made through back() up to this point are still
  // recorded. The order matters too, as the assignment overwrites the tail.
  if (tail_) pack(*tail_);
  tail_ = std::move(event);
}

// Requires a log that is not empty. After the next push_back the reference stands for the newer
// event.
TraceEventData& EventLog::back() { return *tail_; }
const TraceEventData& EventLog::back() const { return *tail_; }

// Records, tables and the predictor state go together, since ids in a record mean nothing without
// the tables, and the next event packed starts a new group at index 0.
void EventLog::clear() noexcept {
  records_.blocks.clear();
  series_.clear();
  lists_.blocks.clear();
  groups_.clear();
  packed_ = 0;
  tail_.reset();
  keys_.clear();
  key_ids_.clear();
  layouts_.clear();
  state_ = State{};
  scratch_.clear();
}

std::size_t EventLog::Store::bytes() const noexcept {
  std::size_t n = 0;
  for (const auto& b : blocks) n += b.size();
  return n;
}

EventLog::At EventLog::Store::append(const std::vector<std::uint8_t>& bytes) {
  // A block is not grown past what it reserved, and a record is not split: with 36 bytes of room
  // left, a record of 50 opens a new block. Cursor::next relies on finding each record whole in
  // one block.
  if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < bytes.size())
    blocks.emplace_back().reserve(std::max(kBlock, bytes.size()));
  auto& block = blocks.back();
  const At at{static_cast<std::uint32_t>(blocks.size() - 1), static_cast<std::uint32_t>(block.size())};
  block.insert(block.end(), bytes.begin(), bytes.end());
  return at;
}

std::size_t EventLog::packed_bytes() const noexcept {
  std::size_t n = records_.bytes() + lists_.bytes();
  // The unpacked last list of each series counts too. The key table, the indexes and the tail do
  // not.
  for (const Series& s : series_) n += s.last.size() * sizeof(std::uint64_t);
  return n;
}

void EventLog::pack(const TraceEventData& e) {
  // Every 64th record starts from a zeroed state, so reaching any one event takes the decoding of
  // at most 64.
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
    // The cheapest form is tried first. A stationary event matches its own position; a move from
    // (0, 0, 0) to (10, 0, 0) after an event that ended at (0, 0, 0) matches the last one. Neither
    // stores words for the previous position.
    if (px == bits(t.pos_x) && py == bits(t.pos_y) && pz == bits(t.pos_z)) {
      prev_mode = kPrevIsPos;
    } else if (px == st.pos[0] && py == st.pos[1] && pz == st.pos[2]) {
      prev_mode = kPrevIsLast;
    } else {
      prev_mode = kPrevCoded;
    }
  }
  std::uint8_t progress = kProgressNone;
  if (e.progress) {
    const auto& p = *e.progress;
    if (p.status) {
      progress = kProgressStatus;
    } else if (p.step_idx == std::uint64_t{st.step} + 1 && p.ops_len == std::uint64_t{st.ops_len} + 1) {
      progress = kProgressNext;
    } else {
      progress = kProgressCoded;
    }
  }
  flags |= static_cast<std::uint8_t>(progress << kProgressShift);
  if (e.kind == st.kind && e.move_kind == st.move_kind) flags |= kSameKinds;
  if (const auto* p = std::get_if<EventMeta::Packed>(&e.meta.v_)) {
    form = kMetaPacked;
    row = p;
  } else if (e.meta.has_value()) {
    form = kMetaMap;
  }
  flags |= static_cast<std::uint8_t>(prev_mode << kPrevShift);
  flags |= static_cast<std::uint8_t>(form << kMetaShift);
  // From the lowest bit: tool, two bits of progress, two of previous position, two of metadata
  // form, same kinds. A tool event with the next step, moving on from the last position, with
  // packed metadata and unchanged kinds gives 1 + 2 + 8 + 32 + 128 = 171.
  out.push_back(flags);
  if (!(flags & kSameKinds)) {
    out.push_back(e.kind);
    out.push_back(e.move_kind);
    st.kind = e.kind;
    st.move_kind = e.move_kind;
  }

  if (e.progress) {
    if (progress == kProgressStatus) out.push_back(e.progress->status);
    if (progress != kProgressNext) {
      // Signed differences, since either count may also fall; a step from 10 back to 8 is -2,
      // stored as the single byte 3.
      put_varint(out, zigzag(static_cast<std::int64_t>(e.progress->step_idx) - st.step));
      put_varint(out, zigzag(static_cast<std::int64_t>(e.progress->ops_len) - st.ops_len));
    }
    st.step = e.progress->step_idx;
    st.ops_len = e.progress->ops_len;
  }
  std::uint32_t layout = 0;
  if (row) {
    layout = layout_id(row->layout);
    put_varint(out, layout);
    const auto& keys = row->layout->keys;
    // U32 values are written before the floats because varints cannot stand between the paired
    // words of the XorWriter below.
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i].second == MetaLayout::Type::U32) put_varint(out, static_cast<std::uint32_t>(row->values[i]));
  }
  {
    // One writer serves the tool and the row, so a pair may span both. The block's end flushes it,
    // which must happen before any map bytes are added.
    XorWriter w(out);
    if (e.tool) {
      const auto& t = *e.tool;
      const std::uint64_t now[3] = {bits(t.pos_x), bits(t.pos_y), bits(t.pos_z)};
      for (int i = 0; i < 3; ++i) w.put(now[i] ^ st.pos[i]);
      if (prev_mode == kPrevCoded) {
        // Predicted from the last event's position, not from this event's own, and so before
        // st.pos is updated below.
        w.put(bits(t.prev_x) ^ st.pos[0]);
        w.put(bits(t.prev_y) ^ st.pos[1]);
        w.put(bits(t.prev_z) ^ st.pos[2]);
      }
      w.put(bits(t.heading) ^ heading_guess(t.pos_x, t.pos_y, t.prev_x, t.prev_y, st.heading));
      for (int i = 0; i < 3; ++i) st.pos[i] = now[i];
      st.heading = bits(t.heading);
    }
    if (row) {
      auto& last = st.rows[layout];
      const auto& keys = row->layout->keys;
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].second != MetaLayout::Type::F64) continue;
        const std::uint64_t b = bits(row->values[i]);
        // Each column is compared with its last value under the same layout in this group, even if
        // events with other layouts came between.
        w.put(b ^ last[i]);
        last[i] = b;
      }
    }
  }
  if (form == kMetaMap) {
    MetaPacker packer{*this};
    if (const auto* m = std::get_if<MetaMap>(&e.meta.v_)) {
      packer.map(out, *m);
    } else {
      const auto& w = *std::get<std::shared_ptr<const EventMeta::WithPoints>>(e.meta.v_);
      // The points are written as one more entry of the map, so the reader needs no separate form
      // for them.
      put_varint(out, w.map.size() + 1);
      bool done = false;
      for (const auto& [k, v] : w.map) {
        // Puts the points where their key sorts: with "a" and "z" in the map and the key "points",
        // they come out second. If no larger key exists, the step after the loop adds them at the
        // end.
        if (!done && w.key < k) {
          const std::uint32_t id = key_id(w.key);
          put_varint(out, id);
          packer.points(out, w.points, id);
          done = true;
        }
        const std::uint32_t id = key_id(k);
        put_varint(out, id);
        packer.value(out, v, id);
      }
      if (!done) {
        const std::uint32_t id = key_id(w.key);
        put_varint(out, id);
        packer.points(out, w.points, id);
      }
    }
  }

  const At at = records_.append(out);
  if (first) groups_.push_back(at);
  ++packed_;
}

EventLog::Cursor::Cursor(const EventLog& log, std::size_t index) : log_(&log) {
  // The unpacked tail and the end need no decoding, so such a cursor leaves its state untouched.
  if (index >= log.packed_) {
    index_ = index;
    return;
  }
  // Decoding starts at the group's first event: for index 130 that is 128, and events 128 and 129
  // are read and dropped to bring the state up to date.
  index_ = index - index % kGroup;
  while (index_ < index) next();
}

TraceEventData EventLog::Cursor::next() {
  const EventLog& log = *log_;
  if (index_ >= log.packed_) {
    if (index_ >= log.size()) throw lib::TolvikError(lib::ErrorKind::InternalError, "trace event index out of range");
    ++index_;
    // The tail is handed out as a copy and leaves the packed state alone.
    return *log.tail_;
  }
  if (index_ % kGroup == 0) {
    // At a group start the place comes from the index, not from where the last record ended, and
    // the state is zeroed as pack did it.
    at_ = log.groups_[index_ / kGroup];
    state_.reset(log.layouts_.size());
  }
  const auto& block = log.records_.blocks[at_.block];
  Reader in(block.data() + at_.offset, block.data() + block.size());
  State& st = state_;
  TraceEventData e;
  const std::uint8_t flags = in.u8();
  if (!(flags & kSameKinds)) {
    st.kind = in.u8();
    st.move_kind = in.u8();
  }
  e.kind = st.kind;
  e.move_kind = st.move_kind;
  const std::uint8_t progress = (flags >> kProgressShift) & 3, prev_mode = (flags >> kPrevShift) & 3,
                     form = (flags >> kMetaShift) & 3;
  if (progress != kProgressNone) {
    trace::ProgressSnapshot p;
    if (progress == kProgressStatus) p.status = in.u8();
    if (progress == kProgressNext) {
      p.step_idx = st.step + 1;
      p.ops_len = st.ops_len + 1;
    } else {
      p.step_idx = static_cast<std::uint32_t>(st.step + unzigzag(in.varint()));
      p.ops_len = static_cast<std::uint32_t>(st.ops_len + unzigzag(in.varint()));
    }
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
      if (layout->keys[i].second == MetaLayout::Type::U32)
        values[i] = static_cast<double>(static_cast<std::uint32_t>(in.varint()));
  }
  {
    XorReader r(in);
    if (flags & kHasTool) {
      trace::ToolSnapshot t;
      // Saved before the loop overwrites st.pos, because the previous position is predicted from
      // the last event's position.
      const std::uint64_t last[3] = {st.pos[0], st.pos[1], st.pos[2]};
      for (int i = 0; i < 3; ++i) st.pos[i] ^= r.get();
      t.pos_x = real(st.pos[0]), t.pos_y = real(st.pos[1]), t.pos_z = real(st.pos[2]);
      if (prev_mode == kPrevIsPos) {
        t.prev_x = t.pos_x, t.prev_y = t.pos_y, t.prev_z = t.pos_z;
      } else {
        std::uint64_t prev[3] = {last[0], last[1], last[2]};
        if (prev_mode == kPrevCoded)
          for (auto& p : prev) p ^= r.get();
        t.prev_x = real(prev[0]), t.prev_y = real(prev[1]), t.prev_z = real(prev[2]);
      }
      // Position and previous position must be complete by now, since the guess is made from them;
      // the old heading is read before the new one replaces it.
      st.heading = r.get() ^ heading_guess(t.pos_x, t.pos_y, t.prev_x, t.prev_y, st.heading);
      t.heading = real(st.heading);
      e.tool = t;
    }
    if (layout) {
      auto& last = st.rows[static_cast<std::size_t>(layout_index)];
      for (std::size_t i = 0; i < layout->keys.size(); ++i) {
        if (layout->keys[i].second != MetaLayout::Type::F64) continue;
        // The stored word is the difference, so the XOR turns the last value into this one, in the
        // state and for the event at once.
        last[i] ^= r.get();
        values[i] = real(last[i]);
      }
    }
  }
  if (layout) {
    e.meta = EventMeta(*layout, values);
  } else if (form == kMetaMap) {
    // Passing the cursor lets the lists it decoded earlier serve as the start for edits, so
    // reading in order applies about one edit per list.
    e.meta = EventMeta(MetaUnpacker{log, this}.map(in));
  }
  at_.offset = static_cast<std::uint32_t>(in.pos() - block.data());
  // A record that ended its block is followed by one at the start of the next block, as append
  // places them.
  if (at_.offset == block.size()) ++at_.block, at_.offset = 0;
  ++index_;
  return e;
}

TraceEventData EventLog::operator[](std::size_t i) const {
  if (i >= size()) throw lib::TolvikError(lib::ErrorKind::InternalError, "trace event index out of range");
  if (i == packed_) return *tail_;
  // Each call sets up a new cursor and may decode up to 64 events to return one; reading in order
  // is much cheaper through the iterators.
  return Cursor(*this, i).next();
}

// The cursor runs one event ahead: current_ holds the event at index_, and the cursor stands at
// the one after it.
EventLog::const_iterator::const_iterator(const EventLog& log, std::size_t index) : cursor_(log, index), index_(index) {
  if (!cursor_.done()) current_ = cursor_.next();
}

EventLog::const_iterator& EventLog::const_iterator::operator++() {
  ++index_;
  if (cursor_.done()) {
    // Past the last event there is nothing to hold; the index has still moved on to the end.
    current_.reset();
  } else {
    current_ = cursor_.next();
  }
  return *this;
}

EventLog::const_iterator EventLog::begin() const { return const_iterator(*this, 0); }
// Cheap to make: at this index the cursor decodes nothing.
EventLog::const_iterator EventLog::end() const { return const_iterator(*this, size()); }

}  // namespace tolvik::ops::assembly
