// tolvik.geo.algo.nest2d: the package of the six nesting modules.
#include <string>
#include <vector>

#include "python/bind/module.hpp"
#include "python/geo/algo/nest2d/modules.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

// Builds the nest2d package from a table that pairs each submodule's name and docstring with the
// function that fills it, then attaches the package to the parent module it was given. There are
// no Python files behind these modules, so each is also entered in sys.modules under its full
// dotted name, where an import statement looks first. To add a submodule, write a fill function,
// declare it with the others and add a row.
void register_geo_algo_nest2d(Module& algo) {
  Module pkg = new_module("nest2d", "2D Nesting algorithms (NFP, IFP, placement).");
  struct Sub {
    const char* name;
    const char* doc;
    // A plain function pointer, so every fill function must have exactly this signature.
    void (*fill)(Module&);
  };
  const Sub subs[] = {
      {"nfp",
       "No-Fit Polygon calculation for nesting algorithms.\n\n"
       "Provides functions for computing No-Fit Polygons (NFP) using Minkowski\n"
       "sums, both for convex and general polygon pairs.\n",
       nest::fill_nfp},
      {"ifp",
       "Inner-Fit Polygon (IFP) calculation for nesting algorithms.\n\n"
       "Provides functions for computing Inner-Fit Polygons, which define the valid\n"
       "placement region for a part inside a bin.\n",
       nest::fill_ifp},
      {"placement",
       "Placement search for nesting algorithms.\n\n"
       "Provides candidate generation strategies (bottom-left, grid, perimeter),\n"
       "position search, and high-level nesting orchestration.\n",
       nest::fill_placement},
      {"gravity",
       "Gravity optimization for nesting layouts.\n\n"
       "Provides binary-search gravity sliding to tighten packing by sliding\n"
       "parts down and left as far as possible without overlapping.\n",
       nest::fill_gravity},
      {"genetic",
       "Genetic algorithm for nesting optimization.\n\n"
       "Provides a GeneticAlgorithm class that manages a population of\n"
       "placement configurations (rotations, flips) and evolves them\n"
       "via mutation, crossover, and selection.\n",
       nest::fill_genetic},
      {"collision",
       "Collision detection for nesting algorithms.\n\n"
       "Provides overlap checks with bounding-box, convex hull, and detailed\n"
       "polygon intersection, including hierarchical variants for performance.\n",
       nest::fill_collision},
  };
  std::vector<Module> made;
  for (const Sub& s : subs) {
    Module m = new_module(s.name, s.doc);
    // Filled before it is entered in sys.modules, so a lookup there finds the module with its
    // functions already in place.
    s.fill(m);
    // For the row "nfp" this gives "tolvik.geo.algo.nest2d.nfp". The prefix must match the name
    // used for the package itself at the end.
    const std::string dotted = std::string("tolvik.geo.algo.nest2d.") + s.name;
    enter_sys_modules(dotted.c_str(), m);
    made.push_back(m);
  }
  // A second pass, so the package receives its submodules only after all of them were filled
  // without an error.
  for (auto& m : made) add_submodule(pkg, m);
  add_submodule(algo, pkg);
  enter_sys_modules("tolvik.geo.algo.nest2d", pkg);
}

}  // namespace tolvik::py
