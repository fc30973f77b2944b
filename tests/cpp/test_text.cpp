#include <gtest/gtest.h>

#include "geo/shape/text.hpp"

using namespace tolvik::geo::shape::text;

namespace {

FaceRecord face(std::vector<std::string> families, std::uint16_t weight = 400, FontStyle style = FontStyle::Normal,
                std::uint16_t stretch = 100) {
  FaceRecord f;
  f.families = std::move(families);
  f.weight = weight;
  f.style = style;
  f.stretch = stretch;
  return f;
}

FontConfig config(std::string family, bool bold = false, bool italic = false) {
  return {std::move(family), 10.0, bold, italic};
}

// Storage order: 0 Gamma, 1 Beta Light, 2 Beta Condensed, 3 Beta, 4 Beta Bold,
// 5 Beta Italic, 6 Arial, 7 Times New Roman, 8 Courier New.
FontDatabase sample() {
  FontDatabase db;
  db.faces = {
      face({"Gamma"}, 700, FontStyle::Italic),
      face({"Beta", "Beta Light"}, 300),
      face({"Beta", "Beta Condensed"}, 400, FontStyle::Normal, 75),
      face({"Beta"}, 400),
      face({"Beta"}, 700),
      face({"Beta"}, 400, FontStyle::Italic),
      face({"Arial"}),
      face({"Times New Roman"}),
      face({"Courier New"}),
  };
  return db;
}

}  // namespace

TEST(FaceChoice, BestMatchWithinTheNamedFamily) {
  const FontDatabase db = sample();
  EXPECT_EQ(choose_face(db, config("Beta")), 3u);
  EXPECT_EQ(choose_face(db, config("Beta", true)), 4u);
  EXPECT_EQ(choose_face(db, config("Beta", false, true)), 5u);
  EXPECT_EQ(choose_face(db, config("Beta", true, true)), 5u);  // style before weight
  EXPECT_EQ(choose_face(db, config("Beta Light", true)), 1u);  // the family's nearest face
  EXPECT_EQ(choose_face(db, config("Gamma")), 0u);             // a family's only face
}

TEST(FaceChoice, WeightOrderWithinOneStyle) {
  FontDatabase db;
  db.faces = {face({"W"}, 300), face({"W"}, 500), face({"W"}, 900), face({"W"}, 600)};
  EXPECT_EQ(choose_face(db, config("W")), 1u);        // 400: 500 before lighter
  EXPECT_EQ(choose_face(db, config("W", true)), 2u);  // 700: heavier before lighter
  db.faces = {face({"W"}, 300), face({"W"}, 600)};
  EXPECT_EQ(choose_face(db, config("W")), 0u);  // 400: lighter before above 500
}

TEST(FaceChoice, FallbacksInOrder) {
  FontDatabase db = sample();
  EXPECT_EQ(choose_face(db, config("beta")), 6u);        // case-sensitive, then sans-serif
  EXPECT_EQ(choose_face(db, config("sans-serif")), 6u);  // no face of that literal name
  db.sans_serif = "Missing";
  EXPECT_EQ(choose_face(db, config("Nope")), 7u);
  db.serif = "Missing";
  EXPECT_EQ(choose_face(db, config("Nope")), 8u);
  db.monospace = "Missing";
  EXPECT_EQ(choose_face(db, config("Nope")), 0u);  // the first face, whatever its style
  db.sans_serif = "Beta";
  EXPECT_EQ(choose_face(db, config("Nope", true)), 4u);
  EXPECT_EQ(choose_face(FontDatabase{}, config("Beta")), std::nullopt);
}

TEST(FaceChoice, NamedLiteralFamilyWinsOverGeneric) {
  FontDatabase db = sample();
  db.faces.push_back(face({"sans-serif"}));
  EXPECT_EQ(choose_face(db, config("sans-serif")), 9u);
}

TEST(FontData, ReadOncePerFace) {
  const FontDatabase& db = font_database();
  if (db.faces.empty()) GTEST_SKIP() << "no fonts installed";
  auto first = cached_font_data(0);
  auto second = cached_font_data(0);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->data, second->data);  // the same bytes, not a second read
  EXPECT_EQ(first->index, db.faces[0].index);
  EXPECT_FALSE(cached_font_data(static_cast<FaceId>(db.faces.size())));
}
