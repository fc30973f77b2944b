// The encoder as the pipeline drives it (progress, cancellation, the context
// text) and the JSON reader's syntax errors, which a Python dict cannot reach.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ops/callbacks.hpp"
#include "ops/container/ops.hpp"
#include "ops/convert/gcode.hpp"

using namespace tolvik::ops;
using namespace tolvik::ops::convert;

namespace {

// Stands in for the pipeline's callbacks: it keeps every progress report and can cancel at one
// chosen poll. The default of -1 never matches, since polls counts up from 0.
struct Recorder final : Callbacks {
  std::vector<std::pair<double, std::string>> progress;
  int polls = 0;
  int cancel_at_poll = -1;  // the poll (0-based) that answers true
  // The message arrives as a view, so it is copied to outlive the call.
  void report_progress(double f, std::string_view m) override { progress.emplace_back(f, std::string(m)); }
  // The post-increment compares the old count, which makes cancel_at_poll zero-based while polls
  // ends up as the number of calls.
  bool is_cancelled() override { return polls++ == cancel_at_poll; }
};

container::Ops lines(int n) {
  container::Ops ops;
  // Command k goes to x = k with Y and Z fixed at 0, so the index of a command can be read from
  // its X.
  for (int k = 0; k < n; ++k) ops.line_to(k, 0.0, 0.0);
  return ops;
}

// Folds success and failure into one string, so that a table of cases can compare both in the same
// way.
std::string context_error(const std::string& json) {
  EncodeContext c;
  std::string error;
  return read_encode_context(json, c, error) ? "ok" : error;
}

}  // namespace

TEST(GcodeSpecEncoder, ReportsProgressAndReturnsMachineCode) {
  // An empty JSON list is a valid context: fields left out of the list form keep their defaults.
  GcodeSpecEncoder enc(GcodeDialectSpec{}, "[]");
  EXPECT_EQ(enc.name(), "gcode");
  Recorder cb;
  EncodeOutcome out = enc.encode(lines(2), cb);
  ASSERT_TRUE(out.output);
  const auto& mc = std::get<MachineCode>(*out.output);
  // The second move writes X alone because Y and Z have not changed since the first.
  EXPECT_EQ(mc.code.text, "G1 F0\nG1 X0 Y0 Z0\nG1 X1\n");
  std::vector<std::pair<double, std::string>> expected = {
      {0.0, "gcode: parse context"}, {0.5, "gcode: encode"}, {1.0, "gcode: done"}};
  EXPECT_EQ(cb.progress, expected);
  // Two commands give a single poll, the one at command 0.
  EXPECT_EQ(cb.polls, 1);
}

TEST(GcodeSpecEncoder, CancellationIsPolledEveryThousandCommands) {
  GcodeSpecEncoder enc(GcodeDialectSpec{}, "{}");
  Recorder before;
  before.cancel_at_poll = 0;
  EncodeOutcome out = enc.encode(lines(5), before);
  EXPECT_FALSE(out.output);
  EXPECT_EQ(out.error, "cancelled");
  Recorder during;
  // Polls fall at commands 0, 1000 and 2000. The third, number 2, answers true, which leaves polls
  // at 3.
  during.cancel_at_poll = 2;  // at command 2000
  out = enc.encode(lines(2500), during);
  EXPECT_EQ(out.error, "cancelled");
  EXPECT_EQ(during.polls, 3);
  Recorder empty;
  // Set to cancel at the very first poll, but with no commands there is no poll, so the encoding
  // succeeds.
  empty.cancel_at_poll = 0;
  EXPECT_TRUE(enc.encode(container::Ops(), empty).output);
  EXPECT_EQ(empty.polls, 0);
}

TEST(GcodeSpecEncoder, BadContextFailsBeforeEncoding) {
  // The constructor accepts this text; the type error only comes back from encode(), in the
  // outcome. Its column 20 is the position of the value 1.
  GcodeSpecEncoder enc(GcodeDialectSpec{}, "{\"heads\": [{\"uid\": 1}]}");
  Recorder cb;
  EncodeOutcome out = enc.encode(lines(1), cb);
  EXPECT_EQ(out.error, "failed to deserialise encode context: invalid type: integer `1`, expected a string at line 1 "
                       "column 20");
  EXPECT_EQ(cb.polls, 0);
}

TEST(EncodeContextReader, SyntaxAndRecordErrors) {
  // Columns count from 1 and name the last character read. Empty input therefore gives column 0,
  // and so does a raw newline inside a string, which already belongs to the next line. The list
  // form takes twelve fields, so a thirteenth element counts as trailing characters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n\n  ]", "trailing characters at line 3 column 3"},
      {"[3, 0, 1, \"\", [], \"\", {}, {}, {}, {}, {}, true, 1]", "trailing characters at line 1 column 49"},
      {"{\"heads\": [[\"a\", 1, 2]], \"heads\": []}", "duplicate field `heads` at line 1 column 32"},
      {"{\"macros\": {\"all_macros\": {\"m\": [\"m\", [], true], \"m\": {\"name\": \"x\", \"code\": [], \"name\": \"y\"}}}}",
       "duplicate field `name` at line 1 column 86"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\": 1 \"b\": 2}", "expected `,` or `}` at line 1 column 9"},
      {"{\"a\": [1 2]}", "expected `,` or `]` at line 1 column 10"},
      {"{\"a\": 1,}", "trailing comma at line 1 column 9"},
      {"{1: 2}", "key must be a string at line 1 column 2"},
      {"{\"a\": tru}", "expected ident at line 1 column 10"},
      {"{\"a\": \"x\ny\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{\"a\": \"\\q\"}", "invalid escape at line 1 column 9"},
      {"{\"a\": \"\\ud800\"}", "lone leading surrogate in hex escape at line 1 column 13"},
      {"{\"a\": -}", "invalid number at line 1 column 8"},
      {"{\"a\": 1e999}", "number out of range at line 1 column 11"},
      {"{\"a\": \"abc", "EOF while parsing a string at line 1 column 10"},
      {"[\"x\"]", "invalid type: string \"x\", expected u8 at line 1 column 4"},
      {"\"x\"", "invalid type: string \"x\", expected struct EncodeContext at line 1 column 3"},
  };
  for (const auto& [json, message] : cases) EXPECT_EQ(context_error(json), message) << json;
  // The list form may stop early, here after five fields, and white space around the value is
  // allowed.
  EXPECT_EQ(context_error(" [3, 0, 1, \"h\", [[\"h\", 1, 2]]] \n"), "ok");
  // Unknown keys are skipped, though their strings must still be valid: this one holds a complete
  // surrogate pair. A repeated key is accepted in a map such as path_vars, unlike a repeated field
  // of a record.
  EXPECT_EQ(context_error("{\"x\": \"\\ud83d\\ude00 \\u00e9\", \"path_vars\": {\"a\": \"1\", \"a\": \"2\"}}"), "ok");
}

// In the pipeline the non-finite coordinate fails the node with its message.
TEST(GcodeSpecEncoder, NonFiniteCoordinateFailsTheEncoding) {
  GcodeSpecEncoder enc(GcodeDialectSpec{}, "{}");
  container::Ops ops = lines(2);
  // lines(2) holds commands 0 and 1, so this one is number 2 in the message.
  ops.line_to(0.0, std::numeric_limits<double>::quiet_NaN(), 0.0);
  Recorder cb;
  EncodeOutcome out = enc.encode(ops, cb);
  EXPECT_FALSE(out.output);
  EXPECT_EQ(out.error, "command 2 (LineTo): Y is NaN; a G-code program takes finite coordinates only");
}
