/*
 * Turns grayscale into 0/1 images and removes small 8-connected components from them. Labelling
 * runs in two steps: first_pass hands out provisional labels and records in a DisjointSet which of
 * them belong together, then its callers reduce these to one number or one area per component. The
 * filters build on the resulting areas, and denoise_binary derives its minimum area from the image
 * itself. Buffers are tightly packed, with no stride, and input sizes must match width * height
 * exactly.
 */
#include "image/preprocess.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "lib/error.hpp"
#include "lib/prof.hpp"

namespace tolvik::image::preprocess {

namespace {

void require_size(std::size_t len, std::size_t width, std::size_t height, const char* message) {
  std::size_t n = 0;
  if (__builtin_mul_overflow(width, height, &n) || len != n) throw lib::ValueError(message);
}

// Four interleaved tables keep repeated codes from waiting on one counter.
void histogram(std::span<const std::uint8_t> v, std::uint64_t* hist) {
  // Counts are added to hist, so the caller must pass it zeroed.
  std::uint32_t h[4][256] = {};
  std::size_t i = 0;
  const std::size_t n = v.size();
  while (i < n) {
    // Flush before a 32-bit counter could overflow.
    const std::size_t stop = std::min(n, i + (std::size_t(1) << 30));
    for (; i + 4 <= stop; i += 4) {
      ++h[0][v[i]];
      ++h[1][v[i + 1]];
      ++h[2][v[i + 2]];
      ++h[3][v[i + 3]];
    }
    for (; i < stop; ++i) ++h[0][v[i]];
    for (int k = 0; k < 256; ++k) {
      hist[k] += std::uint64_t(h[0][k]) + h[1][k] + h[2][k] + h[3][k];
      h[0][k] = h[1][k] = h[2][k] = h[3][k] = 0;
    }
  }
}

bool any_foreground(std::span<const std::uint8_t> binary) {
  return std::any_of(binary.begin(), binary.end(), [](std::uint8_t v) { return v != 0; });
}

// 1 where the pixel's component has at least `min_area` pixels.
std::vector<std::uint8_t> keep_areas_at_least(const Components& c, std::size_t min_area) {
  // Slot 0 stands for the background and stays 0, which is why areas are shifted up by one.
  std::vector<std::uint8_t> keep(c.areas.size() + 1, 0);
  for (std::size_t i = 0; i < c.areas.size(); ++i) keep[i + 1] = c.areas[i] >= min_area;
  std::vector<std::uint8_t> out(c.labels.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = keep[c.labels[i]];
  return out;
}

}  // namespace

// Each element starts as its own root. The labelling code starts with a single entry, so that
// label 0 is taken by the background, and grows parent as it goes.
DisjointSet::DisjointSet(std::size_t n) : parent(n) {
  for (std::size_t i = 0; i < n; ++i) parent[i] = static_cast<std::uint32_t>(i);
}

// The first loop finds the root, the second points every node on the path straight at it. It is
// iterative, so long chains cost no stack; x must be an existing index.
std::uint32_t DisjointSet::find(std::uint32_t x) {
  std::uint32_t root = x;
  while (parent[root] != root) root = parent[root];
  while (parent[x] != root) {
    const std::uint32_t next = parent[x];
    parent[x] = root;
    x = next;
  }
  return root;
}

// Otsu's method: picks the level whose split maximises the variance between the two classes. The
// returned level belongs to the lower class, matching the <= test in grayscale_to_binary. For two
// pixels of 10 and two of 200, the split at 10 scores 2 * 2 * 190 * 190 = 144400 and 10 is
// returned. An image of a single level returns 0, since no split exists.
std::uint8_t otsu_threshold(std::span<const std::uint8_t> gray) {
  if (gray.empty()) return 128;
  std::uint64_t hist[256] = {};
  histogram(gray, hist);
  const double total = static_cast<double>(gray.size());
  double sum = 0.0;
  for (int k = 0; k < 256; ++k) sum += static_cast<double>(k) * static_cast<double>(hist[k]);
  double wb = 0.0, sb = 0.0, best = 0.0;
  int t = 0;
  for (int k = 0; k < 256; ++k) {
    if (hist[k] == 0) continue;
    wb += static_cast<double>(hist[k]);
    sb += static_cast<double>(k) * static_cast<double>(hist[k]);
    // Nothing is left above this level, and wf would be a zero divisor.
    if (wb == total) break;
    const double wf = total - wb;
    const double mb = sb / wb, mf = (sum - sb) / wf;
    const double v = wb * wf * (mb - mf) * (mb - mf);
    // The strict comparison keeps the lowest level among equal scores.
    if (v > best) {
      best = v;
      t = k;
    }
  }
  return static_cast<std::uint8_t>(t);
}

std::vector<std::uint8_t> grayscale_to_binary(std::span<const std::uint8_t> gray, std::size_t width, std::size_t height,
                                              std::uint8_t threshold, bool invert, bool auto_threshold) {
  std::vector<std::uint8_t> out(gray.size());
  grayscale_to_binary(gray, width, height, threshold, invert, auto_threshold, out);
  return out;
}

void grayscale_to_binary(std::span<const std::uint8_t> gray, std::size_t width, std::size_t height,
                         std::uint8_t threshold, bool invert, bool auto_threshold, std::span<std::uint8_t> out) {
  require_size(gray.size(), width, height, "gray buffer size mismatch");
  if (out.size() < gray.size()) throw lib::ValueError("output buffer shorter than width * height");
  // The caller's threshold is ignored when auto_threshold is set.
  const std::uint8_t t = auto_threshold ? otsu_threshold(gray) : threshold;
  const std::uint8_t* g = gray.data();
  std::uint8_t* o = out.data();
  const std::size_t n = gray.size();
  // A pixel equal to the threshold counts as dark: at t = 128 a grey of 128 gives 1, or 0 when
  // inverted.
  if (invert)
    for (std::size_t i = 0; i < n; ++i) o[i] = g[i] > t;
  else
    for (std::size_t i = 0; i < n; ++i) o[i] = g[i] <= t;
}

namespace {

// Labels and areas are 32-bit, and in the worst case there are as many as there are pixels, plus
// the background's 0.
void require_labelable(std::size_t n) {
  if (n >= std::numeric_limits<std::uint32_t>::max())
    throw lib::ValueError("image of " + std::to_string(n) + " pixels is too large to label");
}

// First labelling pass in raster order, keeping the labels of two rows only;
// sink(i, label) receives each foreground pixel's provisional label. A root is
// always its set's smallest label, so parent[l] <= l afterwards.
template <class Sink>
void first_pass(std::span<const std::uint8_t> binary, std::size_t width, std::size_t height, DisjointSet& ds,
                Sink sink) {
  // Hanging the larger root under the smaller keeps the order that the flattening loop at the end
  // and get_component_areas rely on.
  auto join = [&ds](std::uint32_t a, std::uint32_t b) {
    a = ds.find(a);
    b = ds.find(b);
    if (a < b)
      ds.parent[b] = a;
    else if (b < a)
      ds.parent[a] = b;
  };
  // The zeroed row above makes the first row see only background there.
  std::vector<std::uint32_t> above(width, 0), here(width, 0);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = binary.data() + y * width;
    const std::uint32_t* up = above.data();
    std::uint32_t* lrow = here.data();
    for (std::size_t x = 0; x < width; ++x) {
      if (row[x] == 0) {
        lrow[x] = 0;
        continue;
      }
      // Of the visited neighbours W, N, NW, NE, N touches the three others and
      // NW touches W: only NE can bring two components together.
      std::uint32_t l;
      if (up[x]) {
        l = up[x];
      } else {
        const std::uint32_t w = x > 0 ? lrow[x - 1] : 0;
        const std::uint32_t nw = x > 0 ? up[x - 1] : 0;
        const std::uint32_t ne = x + 1 < width ? up[x + 1] : 0;
        // NW and W touch each other and so already share a set; joining NE with one of them is
        // enough.
        if (ne) {
          if (nw)
            join(ne, nw);
          else if (w)
            join(ne, w);
          l = ne;
        } else if (nw) {
          l = nw;
        } else if (w) {
          l = w;
        } else {
          // The next free label is the size of parent, so the set must already hold entry 0.
          l = static_cast<std::uint32_t>(ds.parent.size());
          ds.parent.push_back(l);
        }
      }
      lrow[x] = l;
      sink(y * width + x, l);
    }
    // The swapped-in row holds stale labels, but each cell is rewritten before it is read.
    std::swap(above, here);
  }
  // Roots in one pass: parents are never larger than their children.
  for (std::size_t l = 1; l < ds.parent.size(); ++l) ds.parent[l] = ds.parent[ds.parent[l]];
}

}  // namespace

// Stores provisional labels in the output image, then replaces them in a second sweep that also
// counts the areas.
Components connected_components_8(std::span<const std::uint8_t> binary, std::size_t width, std::size_t height) {
  require_size(binary.size(), width, height, "binary buffer size mismatch");
  const std::size_t n = binary.size();
  require_labelable(n);
  Components c;
  c.labels.assign(n, 0);
  std::uint32_t* lab = c.labels.data();
  DisjointSet ds(1);
  first_pass(binary, width, height, ds, [lab](std::size_t i, std::uint32_t l) { lab[i] = l; });
  // Final labels in raster order of each component's first pixel.
  std::vector<std::uint32_t> final_of(ds.parent.size(), 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!lab[i]) continue;
    // first_pass leaves parent flattened, so one lookup gives the root. A zero here means the
    // component is met for the first time and takes the next number: roots 1 and 4 become 1 and 2.
    std::uint32_t& f = final_of[ds.parent[lab[i]]];
    if (!f) {
      c.areas.push_back(0);
      f = static_cast<std::uint32_t>(c.areas.size());
    }
    lab[i] = f;
    ++c.areas[f - 1];
  }
  return c;
}

std::vector<std::uint32_t> get_component_areas(std::span<const std::uint8_t> binary, std::size_t width,
                                               std::size_t height) {
  require_size(binary.size(), width, height, "binary buffer size mismatch");
  if (!any_foreground(binary)) return {};
  require_labelable(binary.size());
  // Sorted areas do not depend on the final numbering: count per provisional
  // label, then per root, without a label image.
  DisjointSet ds(1);
  std::vector<std::uint32_t> count(1, 0);
  first_pass(binary, width, height, ds, [&count](std::size_t, std::uint32_t l) {
    if (l >= count.size()) count.resize(l + 1, 0);
    ++count[l];
  });
  count.resize(ds.parent.size(), 0);
  std::vector<std::uint32_t> areas;
  // Going downwards, a root comes after all labels that point to it, so its count is complete when
  // pushed. With counts 4, 2, 5 for labels 1 to 3 and 3 under 1, label 3 raises count[1] to 9,
  // then 2 and 9 are pushed.
  for (std::size_t l = ds.parent.size(); l-- > 1;) {
    const std::uint32_t r = ds.parent[l];
    if (r != l) {
      count[r] += count[l];
    } else {
      areas.push_back(count[l]);
    }
  }
  std::sort(areas.begin(), areas.end());
  return areas;
}

std::vector<std::uint8_t> filter_components(std::span<const std::uint8_t> binary, std::size_t width, std::size_t height,
                                            std::size_t min_area) {
  require_size(binary.size(), width, height, "binary buffer size mismatch");
  // These shortcuts copy the input unchanged, including values other than 0 and 1, while the
  // filtering path writes only 0 and 1.
  if (min_area <= 1 || !any_foreground(binary)) return {binary.begin(), binary.end()};
  return keep_areas_at_least(connected_components_8(binary, width, height), min_area);
}

std::vector<std::uint8_t> denoise_binary(std::span<const std::uint8_t> binary, std::size_t width, std::size_t height) {
  require_size(binary.size(), width, height, "binary buffer size mismatch");
  if (!any_foreground(binary)) return {binary.begin(), binary.end()};
  Components c = connected_components_8(binary, width, height);
  // A lone component is kept whatever its size.
  if (c.areas.size() == 1) return {binary.begin(), binary.end()};
  // Sorting works on a copy because keep_areas_at_least looks areas up by label.
  std::vector<std::uint32_t> sorted = c.areas;
  std::sort(sorted.begin(), sorted.end());
  return keep_areas_at_least(c, compute_adaptive_threshold(sorted));
}

// Places the cut just above the component size that precedes the widest gap between distinct
// sizes. Sizes 1, 2, 3, 50 and 400 have gaps 1, 1, 47 and 350, so the result is 51.
std::uint32_t compute_adaptive_threshold(std::span<const std::uint32_t> areas) {
  TOLVIK_PROF("tolvik::image::preprocess::compute_adaptive_threshold");
  if (areas.empty()) return 0;
  std::map<std::uint32_t, std::size_t> counts;
  for (std::uint32_t a : areas) ++counts[a];
  const bool noisy =
      std::any_of(counts.begin(), counts.end(), [](const auto& e) { return e.first <= 10 || e.second >= 10; });
  // Without signs of noise, or with a single distinct size, there is no gap to use; 2 drops
  // one-pixel components only.
  if (!noisy || counts.size() < 2) return 2;
  std::uint32_t below = 0, gap = 0;
  bool first = true;
  for (auto it = counts.begin(), next = std::next(it); next != counts.end(); ++it, ++next) {
    const std::uint32_t g = next->first - it->first;
    // On equal gaps the first one wins, giving the smaller threshold.
    if (first || g > gap) {
      gap = g;
      below = it->first;
      first = false;
    }
  }
  // Sizes 5, 300 and 900 would give 301, which the clamp lowers to 100, so components of 100
  // pixels or more survive denoising.
  return std::clamp<std::uint64_t>(std::uint64_t(below) + 1, 2, 100);
}

}  // namespace tolvik::image::preprocess
