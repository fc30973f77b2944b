#include "geo/geometry.hpp"

#include <bit>
#include <cstring>

namespace tolvik::geo {

Geometry& Geometry::move_to(double x, double y, double z) {
  last_move_to = {x, y, z};
  commands.push_back(Command::move({x, y, z}));
  return *this;
}

Geometry& Geometry::line_to(double x, double y, double z) {
  commands.push_back(Command::line({x, y, z}));
  return *this;
}

Geometry& Geometry::arc_to(double x, double y, double i, double j, bool clockwise, double z) {
  uniform_scalable = false;
  commands.push_back(Command::arc({x, y, z}, {i, j, 0.0}, {0.0, 0.0, clockwise ? -1.0 : 1.0}));
  return *this;
}

Geometry& Geometry::arc_to_3d(Point3 end, Point3 center_offset, Point3 normal) {
  uniform_scalable = false;
  commands.push_back(Command::arc(end, center_offset, normal));
  return *this;
}

Geometry& Geometry::bezier_to(Point3 c1, Point3 c2, Point3 end) {
  commands.push_back(Command::bezier(c1, c2, end));
  return *this;
}

Geometry& Geometry::close_path() {
  commands.push_back(Command::line(last_move_to));
  return *this;
}

Geometry Geometry::from_points(const std::vector<Point3>& points, bool closed) {
  Geometry g;
  if (points.empty()) return g;
  g.commands.reserve(points.size() + 1);
  g.move_to(points[0].x, points[0].y, points[0].z);
  for (std::size_t i = 1; i < points.size(); ++i) g.line_to(points[i].x, points[i].y, points[i].z);
  if (closed && points.size() >= 2) g.line_to(points[0].x, points[0].y, points[0].z);
  return g;
}

std::vector<std::vector<Point3>> Geometry::segments() const {
  std::vector<std::vector<Point3>> out;
  std::vector<Point3> cur;
  Point3 prev;
  for (const Command& c : commands) {
    if (c.is_move()) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur = {c.end};
    } else {
      if (cur.empty()) cur.push_back(prev);
      cur.push_back(c.end);
    }
    prev = c.end;
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

bool operator==(const Geometry& a, const Geometry& b) {
  return a.commands == b.commands && a.last_move_to == b.last_move_to && a.uniform_scalable == b.uniform_scalable;
}

namespace {

// SipHash-1-3 with a zero 128-bit key.
class SipHash13 {
 public:
  void write_u64(std::uint64_t m) {
    compress(m);
    len_ += 8;
  }
  std::uint64_t finish() {
    std::uint64_t b = static_cast<std::uint64_t>(len_ & 0xff) << 56;
    compress(b);
    v2_ ^= 0xff;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0_ += v1_; v1_ = rotl(v1_, 13); v1_ ^= v0_; v0_ = rotl(v0_, 32);
    v2_ += v3_; v3_ = rotl(v3_, 16); v3_ ^= v2_;
    v0_ += v3_; v3_ = rotl(v3_, 21); v3_ ^= v0_;
    v2_ += v1_; v1_ = rotl(v1_, 17); v1_ ^= v2_; v2_ = rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }
  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t len_ = 0;
};

void write_point(SipHash13& h, Point3 p) {
  h.write_u64(std::bit_cast<std::uint64_t>(p.x));
  h.write_u64(std::bit_cast<std::uint64_t>(p.y));
  h.write_u64(std::bit_cast<std::uint64_t>(p.z));
}

}  // namespace

std::uint64_t geometry_hash(const std::vector<Command>& commands) {
  SipHash13 h;
  for (const Command& c : commands) {
    h.write_u64(static_cast<std::uint64_t>(c.kind));
    if (c.is_arc() || c.is_bezier()) {
      write_point(h, c.a);
      write_point(h, c.b);
    }
    write_point(h, c.end);
  }
  return h.finish();
}

}  // namespace tolvik::geo
