#pragma once
// Viewports: how a viewBox is fitted into a viewport rectangle, as
// preserveAspectRatio says.
#include <optional>
#include <string_view>

#include "geo/matrix.hpp"

namespace tolvik::svg {

struct ViewBox {
  double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
};

// Four numbers separated by white space and/or commas, with a positive width
// and height; none otherwise (a viewBox that renderers ignore).
std::optional<ViewBox> parse_viewbox(std::string_view text);

// The map from viewBox coordinates to the viewport (x, y, w, h): uniform and
// aligned for the align values, stretched for "none", meet (the default) or
// slice.
geo::Matrix viewbox_transform(const ViewBox& vb, std::string_view preserve_aspect_ratio, double x, double y,
                              double w, double h);

}  // namespace tolvik::svg
