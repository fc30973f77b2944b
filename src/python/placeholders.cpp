// Weak placeholders for modules whose content is not built yet: each registers
// its module empty (with the child modules it will have) at its place in the
// tree, so the tree's shape, order and sys.modules keys hold from the start.
#include <initializer_list>
#include <string>

#include "python/bind/module.hpp"
#include "python/errors/errors.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

// Builds `dotted` empty under `parent`, with empty children named `children`.
Module placeholder(Module& parent, const char* dotted, std::initializer_list<const char*> children = {}) {
  std::string path = dotted;
  std::string leaf = path.substr(path.rfind('.') + 1);
  Module m = new_module(leaf.c_str());
  for (const char* c : children) {
    Module child = new_module(c);
    std::string child_path = path + "." + c;
    enter_sys_modules(child_path.c_str(), child);
    add_submodule(m, child);
  }
  add_submodule(parent, m);
  enter_sys_modules(dotted, m);
  return m;
}

void placeholder_fill(Module& m, const char* dotted) { enter_sys_modules(dotted, m); }

}  // namespace

#define TOLVIK_PLACEHOLDER(fn, dotted, ...) \
  __attribute__((weak)) void fn(Module& parent) { placeholder(parent, dotted, {__VA_ARGS__}); }






__attribute__((weak)) void fill_ops_types(Module& m) { placeholder_fill(m, "tolvik.ops.types"); }
__attribute__((weak)) void fill_ops_axis(Module& m) { placeholder_fill(m, "tolvik.ops.axis"); }
__attribute__((weak)) void fill_ops_state(Module& m) { placeholder_fill(m, "tolvik.ops.state"); }

}  // namespace tolvik::py

