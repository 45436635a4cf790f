// The settings editor and the program together: a settings file changed with
// `dorvel config set` and announced with a reconfigure message naming it
// changes what the running program reads and draws; without the message the
// program goes on with what it loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/phone_folder.h"

namespace dorvel::test {
namespace {

using nlohmann::json;

constexpr char kSettings[] = "4:\\ZBin\\etc\\Dorvel_ex.bcfg";

// The records of `trace` after the n-th record named `op` (n from 0) and
// before the next record named `until`.
std::vector<json> Between(const std::vector<json>& trace, const std::string& op, int n,
                          const std::string& until) {
  std::vector<json> out;
  int seen = -1;
  bool inside = false;
  for (const json& record : trace) {
    if (inside && record["op"] == until) break;
    if (inside) out.push_back(record);
    if (record["op"] == op && ++seen == n) inside = true;
  }
  return out;
}

TEST(ConfigReconfig, ASetFileAnnouncedByReconfigChangesWhatIsDrawn) {
  PhoneFolder phone;
  const std::string glyph = SolidPngBytes(4, 6, 255, 255, 255);
  for (int code = 0x20; code <= 0xFF; ++code)
    phone.Write("4:\\F\\" + std::to_string(code + 2048) + ".png", glyph);
  // CZ/SK bytes: Kazimír, Miroslav.
  phone.Write("4:\\ZBin\\etc\\jmena.cfg", "5.3:Kazim\xEDr\n6.3:Miroslav\n");
  // RU/Int reads its own names file (code page 866 bytes: Казимир).
  phone.Write("4:\\ZBin\\etc\\namedays.cfg", "5.3:\x8A\xA0\xA7\xA8\xAC\xA8\xE0\n6.3:Miroslav\n");
  const std::string root = phone.root().string();

  ASSERT_EQ(RunDorvel({"config", "init", "--root", root, kSettings}, phone.dir()).status, 0);
  RunResult set = RunDorvel(
      {"config", "set", "--root", root, kSettings, "fontpath=4:\\F\\", "position=10,20,200,160"},
      phone.dir());
  // A folder with an image for every code holds images that only RU/Int
  // draws: config set says at once what check says of it, and sets the
  // values all the same.
  ASSERT_EQ(set.status, 1) << set.err;
  EXPECT_NE(set.err.find("looks made for RU/Int"), std::string::npos) << set.err;

  // The edited copy that replaces the file while the program runs.
  WriteHostFile(phone.dir() / "edited.bcfg", *phone.Read(kSettings));
  set = RunDorvel({"config", "set", "edited.bcfg", "position=30,100,200,160", "maxPredict=1",
                   "Code Page=RU/Int"},
                  phone.dir());
  ASSERT_EQ(set.status, 0) << set.err;

  RunResult run = RunScenario(phone,
                              "date 2025-03-05\n"
                              "start\n"
                              "tick\n"
                              "state\n"
                              "put 4:\\ZBin\\etc\\Dorvel_ex.bcfg edited.bcfg\n"
                              "tick\n"
                              "state\n"
                              "reconfig 4:\\ZBin\\etc\\Dorvel_ex.bcfg\n"
                              "state\n"
                              "close\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<json> states = OpsNamed(run.trace, "state");
  ASSERT_EQ(states.size(), 3u);

  // Loaded at start-up: one day, CZ/SK.
  EXPECT_EQ(states[0]["next_den"], json::array({5, 6}));
  EXPECT_EQ(states[0]["LNG_chngr"], 128);
  EXPECT_EQ(TraceBytes(states[0]["dnesni_jmeno"]), "Kazim\xEDr");
  // The file changed, but nobody told the program: nothing changes.
  EXPECT_EQ(states[1]["next_den"], states[0]["next_den"]);
  EXPECT_EQ(states[1]["LNG_chngr"], 128);
  // After the reconfigure message: the next day too, and the RU/Int half.
  EXPECT_EQ(states[2]["next_den"], json::array({5, 6, 7}));
  EXPECT_EQ(states[2]["LNG_chngr"], 0);
  EXPECT_EQ(states[2]["ws_jmeno"], "\u041A\u0430\u0437\u0438\u043C\u0438\u0440\n  +Miroslav");

  // What was drawn: at the old anchor before, at the new one after, and the
  // second line holds tomorrow's name behind its plus sign.
  auto draws_after = [&](int message) {
    std::vector<json> draws;
    for (const json& r : Between(run.trace, "message", message, "state"))
      if (r["op"] == "draw") draws.push_back(r);
    return draws;
  };
  const std::vector<json> before = draws_after(1);  // the tick after the put
  const std::vector<json> after = draws_after(2);   // the reconfigure message
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(before.front()["x"], 10);
  EXPECT_EQ(before.front()["y"], 20);
  EXPECT_EQ(after.front()["x"], 30);
  EXPECT_EQ(after.front()["y"], 100);
  const std::string plus = "4:\\F\\" + std::to_string('+' + 2048) + ".png";
  EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                          [&](const json& d) { return d["path"] == plus && d["y"] > 100; }));
  EXPECT_FALSE(std::any_of(before.begin(), before.end(),
                           [&](const json& d) { return d["path"] == plus; }));
}

}  // namespace
}  // namespace dorvel::test
