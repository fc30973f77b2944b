/*
 * Evolves layouts by repeated scoring, selection, crossover and mutation, with lower fitness
 * better. The constructor starts from a few fixed patterns and random layouts, then fills up with
 * mutated copies. The caller stores a score for each index with set_fitness before calling
 * generation, which ranks by those scores, keeps the best layout and replaces the others with
 * mutated children of rank-weighted parents. New layouts carry infinite fitness, so unscored ones
 * rank behind scored ones. The class draws its random numbers from the calling thread's generator,
 * while the free helpers take one as an argument.
 */
#include "geo/algo/nest2d/genetic.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "lib/error.hpp"

namespace tolvik::geo::algo::nest2d {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Chance per part and enabled flip axis; mutation_rate does not affect it.
constexpr double kFlipRate = 0.05;

// The float as Python prints it: shortest round trip, ".0" for integral values.
std::string py_float(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  // An integral value such as 2 prints as "2" and gains ".0"; exponent forms such as 1e+30 stay as
  // they are.
  if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
  if (std::isnan(v)) s = "nan";
  return s;
}

// One uniform 64-bit draw, success below q * 2^64; q is 0 or 1 without a draw.
bool bernoulli(double q, std::mt19937_64& rng) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(q >= 0.0 && q <= 1.0)) throw lib::ValueError("p=" + py_float(q) + " is outside range [0.0, 1.0]");
  if (q == 0.0) return false;
  if (q == 1.0) return true;
  return static_cast<double>(rng()) < q * 18446744073709551616.0;
}

// Keeps the top 53 bits, which a double holds exactly, so the result stays below 1. Converting all
// 64 bits could round up to 1.
double uniform01(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

double random_rotation(double step, std::uint64_t count, std::mt19937_64& rng) {
  // Must return before the distribution is built, since count - 1 would wrap. With count 36 and
  // step 10 the results run from 0 to 350.
  if (count == 0) return 0.0;
  std::uniform_int_distribution<std::uint64_t> k(0, count - 1);
  return static_cast<double>(k(rng)) * step;
}

// NaN ranks with +infinity, so the sort order stays a strict weak one.
double rank_key(double f) noexcept { return std::isnan(f) ? kInf : f; }

Individual plain(std::size_t n) {
  return {std::vector<double>(n, 0.0), std::vector<bool>(n, false), std::vector<bool>(n, false), kInf};
}

}  // namespace

std::mt19937_64& thread_rng() {
  // Two draws fill the high and low halves of the 64-bit seed.
  thread_local std::mt19937_64 rng([] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }());
  return rng;
}

Individual random_individual(double rotation_step, std::size_t num_parts, const GeneticConfig& config,
                             std::mt19937_64& rng) {
  Individual ind = plain(num_parts);
  for (std::size_t i = 0; i < num_parts; ++i) {
    ind.rotations[i] = random_rotation(rotation_step, config.rotation_count, rng);
    // The top bit serves as a fair coin. A disabled flip draws nothing, so the configuration
    // changes the sequence of random numbers.
    ind.flips_h[i] = config.flip_h && (rng() >> 63) != 0;
    ind.flips_v[i] = config.flip_v && (rng() >> 63) != 0;
  }
  return ind;
}

Individual mutate_internal(double rotation_step, const Individual& ind, const GeneticConfig& config,
                           std::size_t num_parts, std::mt19937_64& rng) {
  Individual out = ind;
  // The copied score belongs to the parent's layout, so it is cleared even if no part ends up
  // changed.
  out.fitness = kInf;
  if (num_parts == 0) return out;
  // Percent to probability: 30 becomes 0.3.
  const double p = config.mutation_rate * 0.01;
  for (std::size_t i = 0; i < num_parts; ++i) {
    if (config.rotation_count > 0 && bernoulli(p, rng))
      out.rotations[i] = random_rotation(rotation_step, config.rotation_count, rng);
    if (config.flip_h && bernoulli(kFlipRate, rng)) out.flips_h[i] = !out.flips_h[i];
    if (config.flip_v && bernoulli(kFlipRate, rng)) out.flips_v[i] = !out.flips_v[i];
  }
  return out;
}

// Expects index 0 to be the best, which generation ensures by sorting first. Leaving out one index
// closes the gap, so the candidates behind it move up a rank.
std::size_t random_weighted_individual(std::size_t n, std::mt19937_64& rng, std::optional<std::size_t> exclude) {
  std::vector<std::size_t> candidates;
  candidates.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (!exclude || *exclude != i) candidates.push_back(i);
  const std::size_t b = candidates.size();
  if (b == 0) return 0;
  const double u = uniform01(rng);
  // Weights fall from b to 1 and sum to b(b + 1) / 2. Four candidates get 0.4, 0.3, 0.2 and 0.1; a
  // draw of 0.75 passes 0.4 and 0.7 and picks the third, at 0.9.
  const std::uint64_t total = static_cast<std::uint64_t>(b) * (b + 1) / 2;
  double sum = 0.0;
  for (std::size_t k = 0; k < b; ++k) {
    sum += static_cast<double>(b - k) / static_cast<double>(total);
    if (u < sum) return candidates[k];
  }
  // Reached when rounding leaves the final sum slightly below 1 and the draw falls in that gap.
  return candidates.back();
}

GeneticAlgorithm::GeneticAlgorithm(std::size_t num_parts, const GeneticConfig& config)
    : config_(config), num_parts_(num_parts) {
  // Both limits are checked before any layout is allocated.
  lib::require_count_at_most(static_cast<double>(num_parts), static_cast<double>(kMaxGeneticParts), "num_parts");
  lib::require_count_at_most(static_cast<double>(config.population_size), static_cast<double>(kMaxPopulation),
                             "population_size");
  const std::uint64_t r = config.rotation_count;
  rotation_step_ = r == 0 ? 0.0 : 360.0 / static_cast<double>(r);
  const double s = rotation_step_;
  const std::size_t n = num_parts;
  auto& rng = thread_rng();

  population_.push_back(plain(n));
  Individual seed1 = plain(n);
  if (r != 0) {
    // About half a turn: 36 rotations give a step of 10 and an angle of 180. With one rotation r /
    // 2 would be 0, so one full step of 360 is used. Every third part stays at 0.
    const double a = s * static_cast<double>(r == 1 ? 1 : r / 2);
    for (std::size_t i = 0; i < n; ++i) seed1.rotations[i] = i % 3 == 0 ? 0.0 : a;
  }
  population_.push_back(std::move(seed1));
  Individual seed2 = plain(n);
  if (r != 0)
    for (std::size_t i = 0; i < n; i += 2) seed2.rotations[i] = s;
  population_.push_back(std::move(seed2));
  population_.push_back(random_individual(s, n, config_, rng));
  if (config_.population_size > 4) population_.push_back(random_individual(s, n, config_, rng));
  if (config_.flip_h) {
    Individual f = plain(n);
    f.flips_h.assign(n, true);
    population_.push_back(std::move(f));
  }
  if (config_.flip_v) {
    Individual f = plain(n);
    f.flips_v.assign(n, true);
    population_.push_back(std::move(f));
  }
  if (config_.flip_h && config_.flip_v) {
    Individual f = plain(n);
    f.flips_h.assign(n, true);
    f.flips_v.assign(n, true);
    population_.push_back(std::move(f));
  }
  // The starting layouts are not trimmed, so the population can exceed population_size: a size of
  // 4 with both flips enabled yields 7.
  while (population_.size() < config_.population_size) {
    std::uniform_int_distribution<std::size_t> pick(0, population_.size() - 1);
    const Individual& parent = population_[pick(rng)];
    // The child is finished before push_back, which may reallocate the population and leave parent
    // dangling.
    Individual child = mutate_internal(s, parent, config_, n, rng);
    population_.push_back(std::move(child));
  }
}

const Individual& GeneticAlgorithm::at(std::size_t idx) const {
  if (idx >= population_.size())
    throw std::out_of_range("index " + std::to_string(idx) + " is out of range for a population of " +
                            std::to_string(population_.size()));
  return population_[idx];
}

void GeneticAlgorithm::set_fitness(std::size_t idx, double fitness) {
  // Called for its range check, which throws before anything is written.
  at(idx);
  population_[idx].fitness = fitness;
}

std::pair<Individual, Individual> GeneticAlgorithm::mate(std::size_t male_idx, std::size_t female_idx) const {
  const Individual& male = at(male_idx);
  const Individual& female = at(female_idx);
  const std::size_t n = num_parts_;
  // No cut can split fewer than two parts, so the parents come back as copies with their fitness.
  if (n < 2) return {male, female};
  // A cut from 1 to n - 1 gives each child parts from both parents. With n = 5 and c = 2, the
  // first child takes parts 0 and 1 from the male and 2 to 4 from the female.
  std::uniform_int_distribution<std::size_t> cut_dist(1, n - 1);
  const std::size_t c = cut_dist(thread_rng());
  auto cross = [&](const Individual& first, const Individual& second) {
    Individual child = second;
    std::copy_n(first.rotations.begin(), c, child.rotations.begin());
    std::copy_n(first.flips_h.begin(), c, child.flips_h.begin());
    std::copy_n(first.flips_v.begin(), c, child.flips_v.begin());
    child.fitness = kInf;
    return child;
  };
  return {cross(male, female), cross(female, male)};
}

Individual GeneticAlgorithm::mutate(std::size_t idx) const {
  return mutate_internal(rotation_step_, at(idx), config_, num_parts_, thread_rng());
}

void GeneticAlgorithm::generation() {
  // Stable, so layouts with equal scores keep their order from one generation to the next.
  std::stable_sort(population_.begin(), population_.end(),
                   [](const Individual& a, const Individual& b) { return rank_key(a.fitness) < rank_key(b.fitness); });
  const std::size_t m = population_.size();
  auto& rng = thread_rng();
  std::vector<Individual> next;
  next.reserve(m);
  // The best layout passes on unchanged with its score, so the best fitness cannot get worse
  // through breeding.
  next.push_back(population_.front());
  while (next.size() < m) {
    const std::size_t male = random_weighted_individual(m, rng);
    // Excluding the male makes the parents two different entries; the constructor's minimum of
    // four layouts leaves candidates.
    const std::size_t female = random_weighted_individual(m, rng, male);
    auto [c1, c2] = mate(male, female);
    next.push_back(mutate_internal(rotation_step_, c1, config_, num_parts_, rng));
    // Children come in pairs, so with m = 10 the last pair would make 11; the check drops the
    // surplus one.
    if (next.size() < m) next.push_back(mutate_internal(rotation_step_, c2, config_, num_parts_, rng));
  }
  // Replaced only at the end, because mate reads its parents from population_ throughout the loop.
  population_ = std::move(next);
}

}  // namespace tolvik::geo::algo::nest2d
