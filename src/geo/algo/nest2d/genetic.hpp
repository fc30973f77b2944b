#pragma once
// A population of nesting configurations (a rotation and two flips per part)
// that the host scores and evolves one generation at a time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace tolvik::geo::algo::nest2d {

struct Individual {
  std::vector<double> rotations;
  std::vector<bool> flips_h;
  std::vector<bool> flips_v;
  double fitness = 0.0;
};

struct GeneticConfig {
  std::uint64_t rotation_count = 36;
  bool flip_h = false;
  bool flip_v = false;
  std::uint64_t population_size = 10;
  double mutation_rate = 30.0;  // percent per part
};

// Limits on the caller's sizes, refused with lib::ValueError at construction.
inline constexpr std::uint64_t kMaxGeneticParts = 100'000;
inline constexpr std::uint64_t kMaxPopulation = 10'000;

// The calling thread's generator, seeded once from std::random_device.
std::mt19937_64& thread_rng();

Individual random_individual(double rotation_step, std::size_t num_parts, const GeneticConfig& config,
                             std::mt19937_64& rng);
// Throws lib::ValueError "p={} is outside range [0.0, 1.0]" for a rate
// outside [0, 100] once a part's rotation is to be mutated.
Individual mutate_internal(double rotation_step, const Individual& ind, const GeneticConfig& config,
                           std::size_t num_parts, std::mt19937_64& rng);
// Rank-weighted pick among 0..n-1 without `exclude`; 0 when none is left.
std::size_t random_weighted_individual(std::size_t n, std::mt19937_64& rng,
                                       std::optional<std::size_t> exclude = std::nullopt);

class GeneticAlgorithm {
 public:
  GeneticAlgorithm(std::size_t num_parts, const GeneticConfig& config);

  const std::vector<Individual>& population() const noexcept { return population_; }
  std::size_t num_parts() const noexcept { return num_parts_; }
  // Indices at or beyond the population length throw std::out_of_range.
  const Individual& at(std::size_t idx) const;
  void set_fitness(std::size_t idx, double fitness);
  void generation();
  std::pair<Individual, Individual> mate(std::size_t male_idx, std::size_t female_idx) const;
  Individual mutate(std::size_t idx) const;

 private:
  std::vector<Individual> population_;
  GeneticConfig config_;
  std::size_t num_parts_ = 0;
  double rotation_step_ = 0.0;
};

}  // namespace tolvik::geo::algo::nest2d
