#include "geo/algo/contour_trace.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include "lib/error.hpp"

namespace tolvik::geo::algo::trace {

namespace {

// Clockwise on screen (y downward), starting east.
constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// Per-pixel state in the framed image.
constexpr std::uint8_t kForeground = 1;
constexpr std::uint8_t kVisited = 2;
// A walk has followed the border between this pixel and the background west
// of it. A pixel can lie on several borders (a wall one pixel wide lies on the
// outline and on the ring round the hole behind it), so having been visited
// does not tell whether the border towards its west neighbour was traced.
constexpr std::uint8_t kWestTraced = 4;

struct Tracer {
  std::uint8_t* state;
  std::size_t offset[8];  // neighbour index steps, modulo 2^64
  std::size_t max_steps;
  PixelLoops& out;

  // Goes round the pixel edges between the foreground of s and the background
  // west of it, the foreground on the left, and marks every pixel with such
  // an edge to its west. True when none was marked before: no walk has
  // followed this border yet.
  bool mark_new_border(std::size_t s, std::size_t stride) {
    // East, south, west, north; the left of each is the one before it.
    const std::size_t step[4] = {1, stride, static_cast<std::size_t>(-1), static_cast<std::size_t>(0) - stride};
    bool fresh = true;
    std::size_t f = s;
    unsigned d = 1;
    do {
      if (d == 1) {
        if (state[f] & kWestTraced) fresh = false;
        state[f] |= kWestTraced;
      }
      const std::size_t ahead = f + step[d];
      const std::size_t ahead_right = ahead + step[(d + 1) & 3];
      if (state[ahead_right] & kForeground) {
        // Diagonal foreground stays joined: the background edge turns right.
        f = ahead_right;
        d = (d + 1) & 3;
      } else if (state[ahead] & kForeground) {
        f = ahead;
      } else {
        d = (d + 3) & 3;
      }
    } while (f != s || d != 1);
    return fresh;
  }

  // Follows the border from s, whose west neighbour is background, back to s.
  void walk(std::size_t s) {
    const std::size_t first_at = out.at.size();
    out.at.push_back(s);
    state[s] |= kWestTraced;
    std::size_t cur = s;
    int dir = 7;
    // A boundary may pass its start pixel more than once (a stroke hanging
    // from it, two lobes joined there): the loop is closed only when the walk
    // would leave the start pixel by its first step again.
    int first = -1;
    while (true) {
      const int from = (dir + 6) & 7;
      int taken = -1;
      for (int j = 0, k = from; j < 8; ++j, k = (k + 1) & 7) {
        const std::size_t q = cur + offset[k];
        if (state[q] & kForeground) {
          taken = k;
          break;
        }
        // A neighbour looked at and found background lies in the background
        // of this border; the pixel east of it, when it is a neighbour of
        // the current one and foreground, has this border to its west.
        if (k >= 2 && k <= 6 && (state[q + 1] & kForeground)) state[q + 1] |= kWestTraced;
      }
      if (taken < 0) break;
      if (first < 0)
        first = taken;
      else if (cur == s && taken == first)
        break;
      dir = taken;
      cur += offset[taken];
      state[cur] |= kVisited;
      out.at.push_back(cur);
      if (out.at.size() - first_at - 1 >= max_steps) break;
    }
    const std::size_t count = out.at.size() - first_at;
    if (count > 2)
      out.loops.push_back({first_at, count});
    else
      out.at.resize(first_at);
  }
};

}  // namespace

PixelLoops trace_pixel_loops(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height) {
  PixelLoops out;
  if (width == 0 || height == 0) return out;
  if (height > std::numeric_limits<std::size_t>::max() / width || pixels.size() < width * height)
    throw lib::ValueError("image buffer holds fewer than width * height bytes");
  // A frame of background round the image: every pixel has eight neighbours
  // to look at, and the image edge reads as background.
  const std::size_t stride = width + 2, rows = height + 2;
  out.stride = stride;
  std::unique_ptr<std::uint8_t[]> state(new std::uint8_t[stride * rows]);
  std::fill_n(state.get(), stride, 0);
  std::fill_n(state.get() + (rows - 1) * stride, stride, 0);
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* row = state.get() + (y + 1) * stride;
    const std::uint8_t* src = pixels.data() + y * width;
    row[0] = row[width + 1] = 0;
    for (std::size_t x = 0; x < width; ++x) row[x + 1] = src[x] != 0 ? kForeground : 0;
  }
  Tracer tracer{state.get(), {}, 2 * width * height, out};
  for (int k = 0; k < 8; ++k)
    tracer.offset[k] =
        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(kDy[k]) * static_cast<std::ptrdiff_t>(stride) + kDx[k]);

  // Borders start at a foreground pixel with background west of it, rows top
  // to bottom. A start already visited by an earlier walk is passed over; the
  // few whose west border no walk has followed yet are kept: each is the ring
  // round a hole behind a wall that other borders pass along.
  std::vector<std::size_t> passed;
  std::uint8_t* st = state.get();
  for (std::size_t y = 1; y <= height; ++y) {
    const std::size_t row = y * stride;
    for (std::size_t i = row + 1; i <= row + width; ++i) {
      const std::uint8_t s = st[i];
      if (!(s & kForeground) || (st[i - 1] & kForeground)) continue;
      if (!(s & kVisited))
        tracer.walk(i);
      else if (!(s & kWestTraced) && i > row + 1)
        passed.push_back(i);
    }
  }
  // Walks started later may have followed those borders since. The walks
  // mark only the borders' pixels they look past, so whether a border is new
  // is settled by going round its pixel edges.
  const std::size_t scanned = out.loops.size();
  for (std::size_t i : passed)
    if (!(st[i] & kWestTraced) && tracer.mark_new_border(i, stride)) tracer.walk(i);
  if (out.loops.size() > scanned)
    std::inplace_merge(out.loops.begin(), out.loops.begin() + static_cast<std::ptrdiff_t>(scanned), out.loops.end(),
                       [&](const PixelLoops::Loop& a, const PixelLoops::Loop& b) {
                         return out.at[a.first] < out.at[b.first];
                       });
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
      c.push_back({static_cast<double>(loops.x(i)), static_cast<double>(loops.y(i))});
  }
  return contours;
}

}  // namespace tolvik::geo::algo::trace
