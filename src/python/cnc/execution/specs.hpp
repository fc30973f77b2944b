#pragma once
// tolvik.cnc.execution.specs at the binding layer: the Python records a host
// describes the CNC stages with, and their conversions to the core records.
#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cnc/execution/specs.hpp"
#include "pipeline/output.hpp"
#include "python/registry.hpp"

namespace tolvik::py::cnc_specs {

namespace nb = nanobind;
namespace core_specs = tolvik::cnc::execution::specs;

struct PyComputePayload {
  nb::object assembler;
  std::vector<nb::object> transformers;
  std::vector<std::string> state_source_keys;
  double power = 0.0;
  std::int32_t cut_speed = 0;
  std::optional<std::string> head_uid;
  std::optional<std::uint8_t> air_assist;
  bool profile = false;
  double wavelength_nm = 0.0;
  double max_power_watts = 0.0;
  std::pair<double, double> spot_size_mm{0.1, 0.1};
  double scan_speed_mm_per_s = 100.0;
  std::optional<std::uint8_t> power_mode;
};

struct PyMarker {
  core_specs::Marker marker;
  bool tag = true;
};

struct PyLinkMode {
  std::string tag = "none";
  double safe_z = 0.0;
};

struct PyAggregateInput {
  core_specs::AggregateInput input;
};

struct PyAggregateGroup {
  std::vector<PyMarker> start_markers;
  std::vector<PyAggregateInput> inputs;
  std::vector<PyMarker> end_markers;
  PyLinkMode link_mode;
  core_specs::AggregateGroup to_core() const;
};

struct PyAggregateSpec {
  std::vector<PyMarker> wrap_start;
  std::vector<PyAggregateGroup> groups;
  std::vector<PyMarker> wrap_end;
  core_specs::MachineParams machine;
  std::vector<nb::object> transformers;
  // The first transformer that fails to convert raises its error.
  core_specs::AggregateSpec to_core() const;
};

struct PyEncodeSpec {
  std::string source_key;
  nb::object encoder;
};

struct PyRotaryMappingSpec {
  core_specs::RotaryMappingSpec spec;
};

struct PyMachineTransformSpec {
  core_specs::MachineTransformSpec spec;  // rotary_mappings filled by to_core
  std::vector<nb::object> rotary_mappings;
  core_specs::MachineTransformSpec to_core() const;
};

struct PyAggregateOutput {
  std::optional<double> time_estimate;
  nb::object ops;
  std::size_t ops_len = 0;
  // From a node output that is a core AggregateOutput (panics otherwise).
  static nb::object from_arc(const pipeline::SharedOutput& output);
};

void register_specs(Module& execution);

}  // namespace tolvik::py::cnc_specs
