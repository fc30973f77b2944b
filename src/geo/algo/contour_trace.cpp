#include "geo/algo/contour_trace.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "lib/error.hpp"

namespace tolvik::geo::algo::trace {

namespace {

// Clockwise on screen (y downward), starting east.
constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};

struct Bits {
  std::vector<std::uint64_t> words;
  explicit Bits(std::size_t n) : words((n + 63) / 64, 0) {}
  bool get(std::size_t i) const { return (words[i >> 6] >> (i & 63)) & 1; }
  void set(std::size_t i) { words[i >> 6] |= std::uint64_t{1} << (i & 63); }
};

struct Tracer {
  const std::uint8_t* px;
  std::int64_t w, h;
  std::size_t max_steps;
  PixelLoops& out;
  std::int64_t offset[8];
  Bits visited;
  // A walk has followed the border between this pixel and the background
  // west of it. A pixel can lie on several borders (a wall one pixel wide
  // lies on the outline and on the ring round the hole behind it), so having
  // been visited does not tell whether the border to its west was traced.
  Bits west_traced;

  Tracer(const std::uint8_t* pixels, std::size_t width, std::size_t height, PixelLoops& loops)
      : px(pixels),
        w(static_cast<std::int64_t>(width)),
        h(static_cast<std::int64_t>(height)),
        max_steps(2 * width * height),
        out(loops),
        visited(width * height),
        west_traced(width * height) {
    for (int k = 0; k < 8; ++k) offset[k] = kDy[k] * w + kDx[k];
  }

  bool foreground(std::int64_t x, std::int64_t y) const {
    return x >= 0 && y >= 0 && x < w && y < h && px[y * w + x] != 0;
  }

  // Follows the border from (sx, sy), whose west neighbour is background.
  void walk(std::int64_t sx, std::int64_t sy) {
    const std::size_t first_at = out.xy.size();
    out.xy.push_back(static_cast<std::size_t>(sx));
    out.xy.push_back(static_cast<std::size_t>(sy));
    west_traced.set(static_cast<std::size_t>(sy * w + sx));
    std::int64_t cx = sx, cy = sy;
    int dir = 7;
    // A boundary may pass its start pixel more than once (a stroke hanging
    // from it, two lobes joined there): the loop is closed only when the walk
    // would leave the start pixel by its first step again.
    int first = -1;
    std::size_t points = 1;
    while (true) {
      const std::int64_t at = cy * w + cx;
      // Away from the image edge every neighbour is in the image.
      const bool inside = cx > 0 && cy > 0 && cx + 1 < w && cy + 1 < h;
      // A neighbour looked at and found background lies in the background
      // of this border; the pixel east of it, when it is a neighbour of the
      // current one and foreground, has this border to its west.
      auto mark_east_of = [&](int k) {
        const std::int64_t nx = cx + kDx[k], ny = cy + kDy[k];
        if (k >= 2 && k <= 6 && (inside ? px[at + offset[k] + 1] != 0 : foreground(nx + 1, ny)))
          west_traced.set(static_cast<std::size_t>(ny * w + nx + 1));
      };
      const int from = (dir + 6) & 7;
      int taken = -1;
      for (int j = 0, k = from; j < 8; ++j, k = (k + 1) & 7) {
        if (inside ? px[at + offset[k]] != 0 : foreground(cx + kDx[k], cy + kDy[k])) {
          taken = k;
          break;
        }
        mark_east_of(k);
      }
      // The neighbour before the first one looked at is passed over; when it
      // is background beside a background one looked at, it is of this
      // background too.
      const int skipped = (dir + 5) & 7;
      if (taken != from && !(inside ? px[at + offset[skipped]] != 0 : foreground(cx + kDx[skipped], cy + kDy[skipped])))
        mark_east_of(skipped);
      if (taken < 0) break;
      if (first < 0)
        first = taken;
      else if (cx == sx && cy == sy && taken == first)
        break;
      dir = taken;
      cx += kDx[taken];
      cy += kDy[taken];
      visited.set(static_cast<std::size_t>(cy * w + cx));
      out.xy.push_back(static_cast<std::size_t>(cx));
      out.xy.push_back(static_cast<std::size_t>(cy));
      if (points++ >= max_steps) break;
    }
    if (points > 2)
      out.loops.push_back({first_at / 2, points});
    else
      out.xy.resize(first_at);
  }

  // Goes round the pixel edges between the foreground at (sx, sy) and the
  // background west of it, the foreground on the left, and marks every pixel
  // with such an edge to its west. True when none was marked before: no walk
  // has followed this border yet.
  bool mark_new_border(std::int64_t sx, std::int64_t sy) {
    // East, south, west, north; the left of each is the one before it.
    constexpr int ex[4] = {1, 0, -1, 0}, ey[4] = {0, 1, 0, -1};
    bool fresh = true;
    std::int64_t fx = sx, fy = sy;
    unsigned d = 1;
    do {
      if (d == 1) {
        const auto i = static_cast<std::size_t>(fy * w + fx);
        if (west_traced.get(i)) fresh = false;
        west_traced.set(i);
      }
      const unsigned r = (d + 1) & 3;
      const std::int64_t ax = fx + ex[d], ay = fy + ey[d];
      if (foreground(ax + ex[r], ay + ey[r])) {
        // Diagonal foreground stays joined: the background edge turns right.
        fx = ax + ex[r], fy = ay + ey[r], d = r;
      } else if (foreground(ax, ay)) {
        fx = ax, fy = ay;
      } else {
        d = (d + 3) & 3;
      }
    } while (fx != sx || fy != sy || d != 1);
    return fresh;
  }
};

// Bit 7 of each byte set where the byte is non-zero.
inline std::uint64_t nonzero_bytes(std::uint64_t v) {
  constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
  return (((v & low7) + low7) | v) & ~low7;
}

}  // namespace

PixelLoops trace_pixel_loops(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height) {
  PixelLoops out;
  if (width == 0 || height == 0) return out;
  if (height > std::numeric_limits<std::size_t>::max() / width || pixels.size() < width * height)
    throw lib::ValueError("image buffer holds fewer than width * height bytes");
  Tracer tracer(pixels.data(), width, height, out);

  // Borders start at a foreground pixel with background (or the image edge)
  // west of it, rows top to bottom. A start already visited by an earlier
  // walk is passed over; those whose west border no walk has followed yet are
  // kept: each is on the ring round a hole behind a wall other borders pass.
  std::vector<std::size_t> passed;
  auto start = [&](std::size_t x, std::size_t y) {
    const std::size_t i = y * width + x;
    if (!tracer.visited.get(i))
      tracer.walk(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
    else if (x > 0 && !tracer.west_traced.get(i))
      passed.push_back(i);
  };
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels.data() + y * width;
    // Eight pixels at a time: the starts are where a non-zero byte follows a
    // zero one.
    std::uint64_t before = 0;  // bit 7 set when the pixel before is foreground
    std::size_t x = 0;
    for (; x + 8 <= width; x += 8) {
      std::uint64_t v;
      std::memcpy(&v, row + x, 8);
      if constexpr (std::endian::native != std::endian::little) v = __builtin_bswap64(v);
      const std::uint64_t nz = nonzero_bytes(v);
      std::uint64_t starts = nz & ~((nz << 8) | before);
      before = nz >> 56;
      while (starts) {
        start(x + static_cast<std::size_t>(std::countr_zero(starts) >> 3), y);
        starts &= starts - 1;
      }
    }
    for (; x < width; ++x)
      if (row[x] != 0 && (x == 0 || row[x - 1] == 0)) start(x, y);
  }
  // Walks started later may have followed those borders since. The walks
  // mark only the border pixels they look past, so whether a border is new
  // is settled by going round its pixel edges.
  const std::size_t scanned = out.loops.size();
  for (std::size_t i : passed) {
    const auto x = static_cast<std::int64_t>(i % width), y = static_cast<std::int64_t>(i / width);
    if (!tracer.west_traced.get(i) && tracer.mark_new_border(x, y)) tracer.walk(x, y);
  }
  if (out.loops.size() > scanned) {
    auto start_index = [&](const PixelLoops::Loop& l) { return out.xy[2 * l.first + 1] * width + out.xy[2 * l.first]; };
    std::inplace_merge(out.loops.begin(), out.loops.begin() + static_cast<std::ptrdiff_t>(scanned), out.loops.end(),
                       [&](const PixelLoops::Loop& a, const PixelLoops::Loop& b) {
                         return start_index(a) < start_index(b);
                       });
  }
  return out;
}

std::vector<Polygon> find_external_contours(std::span<const std::uint8_t> pixels, std::size_t width,
                                            std::size_t height) {
  const PixelLoops loops = trace_pixel_loops(pixels, width, height);
  std::vector<Polygon> contours;
  contours.reserve(loops.loops.size());
  for (const auto& l : loops.loops) {
    Polygon& c = contours.emplace_back();
    c.reserve(l.count);
    for (std::size_t i = l.first; i < l.first + l.count; ++i)
      c.push_back({static_cast<double>(loops.xy[2 * i]), static_cast<double>(loops.xy[2 * i + 1])});
  }
  return contours;
}

}  // namespace tolvik::geo::algo::trace
