#pragma once
// The documentation of the stub tree at run time: a table generated from the
// stubs at build time (scripts/gen_stub_docs.py), applied once the module tree
// is built, so that help() and __doc__ show the stubs' text and the stubs stay
// its one source.
#include <nanobind/nanobind.h>

#include <cstddef>

namespace tolvik::py {

struct StubDoc {
  const char* module;  // below the top package: "" or "geo.shape.polygon"
  const char* member;  // "offset_polygon", "Geometry", "Geometry.from_points"
  const char* doc;
};

extern const StubDoc kStubDocs[];
extern const std::size_t kStubDocCount;

// Gives every function, method, property and class of the table its text; an
// entry the module tree lacks is skipped (the stub tests report it).
void apply_stub_docs(nanobind::handle top);

}  // namespace tolvik::py
