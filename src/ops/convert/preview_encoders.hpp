#pragma once
// The encoders of the preview outputs: vertex arrays, power texture, view
// bitmap and 3D scene. Each is an immutable parameter record.
#include <cstdint>
#include <string>
#include <utility>

#include "ops/convert/encoder.hpp"

namespace tolvik::ops::convert {

class VertexEncoder final : public Encoder {
 public:
  EncodeOutcome encode(const container::Ops& ops, Callbacks& callbacks) const override;
  std::string name() const override { return "vertex"; }
};

struct TextureSpec {
  std::pair<double, double> px_per_mm{1.0, 1.0};
  std::pair<double, double> origin_mm{0.0, 0.0};
  std::uint32_t width_px = 0;
  std::uint32_t height_px = 0;
};

class TextureEncoder final : public Encoder {
 public:
  explicit TextureEncoder(TextureSpec spec) : spec_(spec) {}
  EncodeOutcome encode(const container::Ops& ops, Callbacks& callbacks) const override;
  std::string name() const override { return "texture"; }

 private:
  TextureSpec spec_;
};

// Neither polls cancellation nor reports progress.
class ViewEncoder final : public Encoder {
 public:
  explicit ViewEncoder(ViewSpec spec) : spec_(std::move(spec)) {}
  EncodeOutcome encode(const container::Ops& ops, Callbacks& callbacks) const override;
  std::string name() const override { return "view"; }

 private:
  ViewSpec spec_;
};

class SceneEncoder final : public Encoder {
 public:
  explicit SceneEncoder(SceneSpec spec) : spec_(std::move(spec)) {}
  EncodeOutcome encode(const container::Ops& ops, Callbacks& callbacks) const override;
  std::string name() const override { return "scene3d"; }

 private:
  SceneSpec spec_;
};

}  // namespace tolvik::ops::convert
