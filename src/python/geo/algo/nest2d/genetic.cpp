// tolvik.geo.algo.nest2d.genetic: the GeneticAlgorithm class.
#include "geo/algo/nest2d/genetic.hpp"

#include <nanobind/nanobind.h>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/geo/algo/nest2d/args.hpp"
#include "python/geo/algo/nest2d/modules.hpp"

namespace tolvik::py::nest {

namespace core_nest = geo::algo::nest2d;

namespace {

// Binds the core GeneticAlgorithm as a Python class whose population lives in the C++ object,
// while callers see individuals only as freshly built lists and tuples. Construction turns a dict
// into a GeneticConfig; absent keys keep that struct's defaults and unknown keys are ignored. A
// caller reads individuals by index, scores them outside, stores the scores with set_fitness and
// then calls generation, which sorts by those scores, so they should be set first. mate and mutate
// work on a const object and hand back their children without storing them.
core_nest::GeneticConfig to_config(nb::handle obj) {
  if (!PyDict_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "dict"));
  core_nest::GeneticConfig c;
  // PyDict_GetItemString gives a borrowed reference, or null for a missing key, and a null handle
  // tests false. {"population_size": 20} therefore sets one field and leaves the other four alone.
  // A key that is present with the value None is not null, so it still goes to its converter.
  auto get = [&](const char* key) -> nb::handle { return PyDict_GetItemString(obj.ptr(), key); };
  if (nb::handle v = get("rotation_count")) c.rotation_count = to_unsigned_int(v);
  // to_flag takes only real booleans, Python's or numpy's, so {"flip_h": 1} raises TypeError
  // instead of counting as true.
  if (nb::handle v = get("flip_h")) c.flip_h = to_flag(v);
  if (nb::handle v = get("flip_v")) c.flip_v = to_flag(v);
  if (nb::handle v = get("population_size")) c.population_size = to_unsigned_int(v);
  // No range is checked at this point; a rate outside [0, 100] shows up as a ValueError from
  // generation or mutate.
  if (nb::handle v = get("mutation_rate")) c.mutation_rate = to_float(v);
  return c;
}

nb::list bools_to_py(const std::vector<bool>& v) {
  nb::list out;
  // The copy by value suits std::vector<bool>, whose elements are packed bits reached through
  // proxies rather than plain bool objects.
  for (const bool b : v) out.append(nb::bool_(b));
  return out;
}

nb::list floats_to_py(const std::vector<double>& v) {
  nb::list out;
  for (const double d : v) out.append(d);
  return out;
}

// Leaves the fitness out, since mate and mutate return children that have not been scored.
// get_individual builds its own four-part tuple to include it.
nb::tuple config_to_py(const core_nest::Individual& ind) {
  return nb::make_tuple(floats_to_py(ind.rotations), bools_to_py(ind.flips_h), bools_to_py(ind.flips_v));
}

// Only converts the value and ties an error to the argument's name. The upper bound depends on the
// population, so the range check is left to the core call that receives the index.
std::size_t index_arg(const char* name, nb::handle obj) { return arg(name, to_unsigned_int, obj); }

}  // namespace

void fill_genetic(Module& m) {
  nb::class_<core_nest::GeneticAlgorithm>(m, "GeneticAlgorithm")
      .def(
          "__init__",
          [](core_nest::GeneticAlgorithm* self, nb::handle num_parts, nb::handle config) {
            // Converted before config is looked at, so a bad num_parts is reported first.
            const std::size_t n = arg("num_parts", to_unsigned_int, num_parts);
            // A bad value inside the dict raises its own error, not one naming `config`.
            if (!PyDict_Check(config.ptr()))
              arg("config", [](nb::handle o) { raise_type_error(not_instance_message(o, "dict")); }, config);
            // nanobind passes __init__ uninitialised storage, hence the placement new. The dict is
            // fully converted before the constructor starts, so a bad entry throws without leaving
            // a half-built object.
            new (self) core_nest::GeneticAlgorithm(n, to_config(config));
          },
          nb::arg("num_parts").none(), nb::arg("config").none(), nb::sig("def __init__(self, num_parts, config)"))
      .def("__len__", [](const core_nest::GeneticAlgorithm& ga) { return ga.population().size(); })
      .def(
          "get_individual",
          [](const core_nest::GeneticAlgorithm& ga, nb::handle idx) {
            const core_nest::Individual& ind = ga.at(index_arg("idx", idx));
            // The lists are new Python objects. Changing them does not alter the population;
            // set_fitness is the way to write a score back.
            return nb::make_tuple(floats_to_py(ind.rotations), bools_to_py(ind.flips_h), bools_to_py(ind.flips_v),
                                  ind.fitness);
          },
          nb::arg("idx").none(), nb::sig("def get_individual(self, idx)"),
          "Returns (rotations, flips_h, flips_v, fitness) for individual at idx.\n\n"
          ":param idx: Index into the population.\n"
          ":returns: Tuple of (list[float], list[bool], list[bool], float).\n"
          ":raises IndexError: idx is out of range.\n"
          ":complexity: O(1)")
      .def(
          "get_fitness",
          [](const core_nest::GeneticAlgorithm& ga, nb::handle idx) { return ga.at(index_arg("idx", idx)).fitness; },
          nb::arg("idx").none(), nb::sig("def get_fitness(self, idx)"),
          "Returns the fitness of individual at idx.\n\n"
          ":param idx: Index into the population.\n"
          ":returns: The fitness; infinity until it is set.\n"
          ":raises IndexError: idx is out of range.\n"
          ":complexity: O(1)")
      .def(
          "set_fitness",
          [](core_nest::GeneticAlgorithm& ga, nb::handle idx, nb::handle fitness) {
            // Both values are converted before the core checks the index, so an unconvertible
            // fitness is reported even when idx is also out of range.
            const std::size_t i = index_arg("idx", idx);
            ga.set_fitness(i, arg("fitness", to_float, fitness));
          },
          nb::arg("idx").none(), nb::arg("fitness").none(), nb::sig("def set_fitness(self, idx, fitness)"),
          "Set the fitness for individual at idx.\n\n"
          ":param idx: Index into the population.\n"
          ":param fitness: Score of the individual's layout; lower is better.\n"
          ":raises IndexError: idx is out of range.\n"
          ":complexity: O(1)")
      .def("generation", &core_nest::GeneticAlgorithm::generation, nb::sig("def generation(self)"),
           "Evolve one generation.\n\n"
           "Sorts by fitness, keeps the best and fills the rest with mutated children\n"
           "of rank-weighted parents.\n\n"
           ":raises ValueError: mutation_rate lies outside [0, 100].\n"
           ":complexity: O(p * n) where p = population size, n = num_parts")
      .def(
          "mate",
          [](const core_nest::GeneticAlgorithm& ga, nb::handle male_idx, nb::handle female_idx) {
            const std::size_t a = index_arg("male_idx", male_idx);
            const std::size_t b = index_arg("female_idx", female_idx);
            // The parents are read through a const object and stay as they are. The two children
            // exist only in the returned list and do not join the population.
            auto [c1, c2] = ga.mate(a, b);
            nb::list out;
            out.append(config_to_py(c1));
            out.append(config_to_py(c2));
            return out;
          },
          nb::arg("male_idx").none(), nb::arg("female_idx").none(), nb::sig("def mate(self, male_idx, female_idx)"),
          "Mate two individuals and return the two children.\n\n"
          ":param male_idx: Index of the first parent.\n"
          ":param female_idx: Index of the second parent.\n"
          ":returns: Two (rotations, flips_h, flips_v) tuples.\n"
          ":raises IndexError: An index is out of range.\n"
          ":complexity: O(n) where n = num_parts")
      .def(
          "mutate",
          [](const core_nest::GeneticAlgorithm& ga, nb::handle idx) {
            // The result is a separate individual, so the one stored at idx keeps its genes and
            // its fitness.
            return config_to_py(ga.mutate(index_arg("idx", idx)));
          },
          nb::arg("idx").none(), nb::sig("def mutate(self, idx)"),
          "Mutate and return a copy of individual at idx.\n\n"
          ":param idx: Index into the population.\n"
          ":returns: A (rotations, flips_h, flips_v) tuple.\n"
          ":raises IndexError: idx is out of range.\n"
          ":raises ValueError: mutation_rate lies outside [0, 100].\n"
          ":complexity: O(n) where n = num_parts");
  added_class(m, "GeneticAlgorithm");
}

}  // namespace tolvik::py::nest
