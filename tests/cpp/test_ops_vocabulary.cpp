/*
 * Pins the small value types of the ops layer: conversions between enum values, names and numeric
 * codes, which state changes are allowed during a rapid move, and the text and bit handling of
 * axis masks. A lookup by name gives an empty result on a miss, while the lookup by code throws.
 * The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/error.hpp"
#include "ops/axis.hpp"
#include "ops/enums.hpp"
#include "ops/state.hpp"

using namespace tolvik::ops;

TEST(OpsVocabulary, FromNameIsExact) {
  ASSERT_EQ(command_type_from_name("DWELL"), CommandType::Dwell);
  EXPECT_EQ(category(CommandType::Dwell), CommandCategory::State);
  for (const char* bad : {"MoveTo", "move_to", "MOVE_TO ", "", "1"}) EXPECT_FALSE(command_type_from_name(bad)) << bad;
  for (CommandType t : kAllCommandTypes) EXPECT_EQ(command_type_from_name(display_name(t)), t);
  EXPECT_EQ(section_type_from_name("RASTER_FILL"), SectionType::RasterFill);
  EXPECT_FALSE(section_type_from_name("RasterFill"));
}

TEST(OpsVocabulary, TryFromPrimitive) {
  for (int code : {0, 8, 13, 99, 110, 255}) {
    try {
      try_from_primitive(static_cast<std::uint8_t>(code));
      // FAIL records the failure and returns from the test, so the catch below cannot take it for
      // the expected error.
      FAIL() << code;
    } catch (const tolvik::lib::ValueError& e) {
      EXPECT_EQ(std::string(e.what()),
                "No discriminant in enum `CommandType` matches the value `" + std::to_string(code) + "`");
    }
  }
  EXPECT_EQ(try_from_primitive(109), CommandType::StateBlockEnd);
  int count = 0;
  // Sweeps the whole byte range, each hit adding 1, so a code accepted without a matching change
  // to kCommandTypeCount fails here.
  for (int code = 0; code < 256; ++code) count += is_command_type(static_cast<std::uint8_t>(code));
  EXPECT_EQ(count, kCommandTypeCount);
}

TEST(OpsVocabulary, CategoriesAndNames) {
  for (int code = 100; code <= 109; ++code)
    EXPECT_EQ(category(static_cast<CommandType>(code)), CommandCategory::Marker);
  EXPECT_EQ(category(CommandType::ScanLine), CommandCategory::Moving);
  EXPECT_STREQ(variant_name(CommandType::QuadraticBezierTo), "QuadraticBezierTo");
  EXPECT_STREQ(variant_name(RasterMode::Dither), "Dither");
  EXPECT_FALSE(try_raster_mode(0));
}

TEST(OpsState, DefaultAndRapidChange) {
  State s;
  EXPECT_EQ(s.power, 0.0);
  EXPECT_FALSE(s.feed_rate || s.active_head_uid || s.spindle_rpm || s.coolant || s.power_mode);
  State hot;
  hot.power = 1.0;
  // A difference in power alone does not block the change; a difference in coolant does.
  EXPECT_TRUE(s.allow_rapid_change(hot));
  hot.coolant = CoolantMode::Flood;
  EXPECT_FALSE(s.allow_rapid_change(hot));
}

TEST(OpsAxis, DebugText) {
  EXPECT_EQ((Axis::X() | Axis::Z()).debug(), "Axis(X | Z)");
  EXPECT_EQ(Axis{0}.debug(), "Axis(0x0)");
  // 129 is 0x01 | 0x80: the known bit prints by name and the leftover bit as hex.
  EXPECT_EQ(Axis{129}.debug(), "Axis(X | 0x80)");
  EXPECT_EQ(Axis{128}.label(), "Axis(0x80)");
  // The single test goes by the number of bits set, not by names, so 128 passes although it yields
  // no axis.
  EXPECT_TRUE(Axis{128}.is_single());
  EXPECT_TRUE(Axis{128}.single_axes().empty());
  // The complement stays within the low seven bits, 127, and leaves 0x80 clear.
  EXPECT_EQ((~Axis{0}).bits, 127);
  EXPECT_THROW((Axis::X() | Axis::Y()).assert_single_axis(), tolvik::lib::TolvikError);
}
