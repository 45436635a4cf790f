// `dorvel config` end to end: the real command on settings files built in a
// temporary folder. The tests read the files back as the program would (a
// SettingsBlock at its fixed offsets) and check that refused edits leave
// every byte as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "support/phone_folder.h"
#include "support/settings_bytes.h"

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The file form of kDefaultSettings is the well-formed reference. The tests change single bytes of
// it, or compare against it whole.
std::string DefaultBytes() { return SettingsFileBytes(kDefaultSettings); }

// Copies at most kSettingsSize bytes into a zero-initialised block. Shorter input fails the
// EXPECT_GE, and its missing tail reads as zeros instead of running past the string.
SettingsBlock AsBlock(const std::string& bytes) {
  SettingsBlock block{};
  EXPECT_GE(bytes.size(), kSettingsSize);
  std::memcpy(&block, bytes.data(), std::min(bytes.size(), kSettingsSize));
  return block;
}

// Writes the value's four bytes in host byte order at the given offset, overwriting a header field
// or stored value in place.
void PutU32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
}

// Every test gets its own fixture and so a fresh PhoneFolder. Config passes that folder to
// RunDorvel, and File resolves names in the same folder, so tests hand the command bare names like
// "s.bcfg".
class ConfigTest : public ::testing::Test {
 protected:
  fs::path File(const std::string& name = "s.bcfg") const { return folder_.dir() / name; }
  void WriteSettings(const std::string& bytes, const std::string& name = "s.bcfg") const {
    WriteHostFile(File(name), bytes);
  }
  RunResult Config(std::vector<std::string> args) const {
    args.insert(args.begin(), "config");
    return RunDorvel(args, folder_.dir());
  }

  PhoneFolder folder_;
};

// ------------------------------------------------------------------ help --

TEST_F(ConfigTest, EverySubcommandHasHelp) {
  // "" stands for "config --help" itself. The *sub check skips pushing an empty word for it.
  for (const char* sub : {"", "show", "get", "set", "init", "check"}) {
    std::vector<std::string> args;
    if (*sub) args.push_back(sub);
    args.push_back("--help");
    RunResult r = Config(args);
    EXPECT_EQ(r.status, 0) << sub;
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << sub << ": " << r.out;
  }
}

TEST_F(ConfigTest, UsageErrorsExitTwoWithAMessage) {
  // Each line is a usage error: status 2, and standard error names "dorvel config" as the source.
  const std::vector<std::vector<std::string>> cases = {
      {},                       // no subcommand
      {"frobnicate"},           // unknown subcommand
      {"show"},                 // FILE missing
      {"get", "s.bcfg"},        // ITEM missing
      {"set", "s.bcfg"},        // assignments missing
      {"show", "s.bcfg", "--bogus"},
  };
  for (const auto& args : cases) {
    RunResult r = Config(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_NE(r.err.find("dorvel config"), std::string::npos) << r.err;
  }
}

// ------------------------------------------------------------------ init --

TEST_F(ConfigTest, InitWritesTheDefaultRecordAndRefusesToOverwrite) {
  // A fresh init writes exactly the default record, byte for byte.
  RunResult r = Config({"init", "s.bcfg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadHostFile(File()), DefaultBytes());

  // A record (here a short one) may be overwritten with --force; anything
  // else is not offered for overwriting.
  WriteSettings(DefaultBytes().substr(0, 100));
  r = Config({"init", "s.bcfg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("add --force to overwrite it"), std::string::npos) << r.err;
  WriteSettings("something else");
  r = Config({"init", "s.bcfg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("exists and is not a settings record"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_EQ(ReadHostFile(File()), "something else");

  // --force overwrites even the text that is not a record. The earlier message only omitted the
  // hint; it did not block overwriting.
  r = Config({"init", "s.bcfg", "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadHostFile(File()), DefaultBytes());
}

TEST_F(ConfigTest, InitIntoAMissingHostFolderFails) {
  // The missing folders are not created: the command fails with status 2 and leaves no "no"
  // directory behind.
  RunResult r = Config({"init", "no/such/folder/s.bcfg"});
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(fs::exists(folder_.dir() / "no"));
}

// ------------------------------------------------------------------ show --

TEST_F(ConfigTest, ShowJsonListsEveryItemOfTheDefaultRecord) {
  WriteSettings(DefaultBytes());
  RunResult r = Config({"show", "s.bcfg", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The default record is 1460 bytes and walks to 16 items.
  json j = json::parse(r.out);
  EXPECT_TRUE(j["well_formed"].get<bool>());
  EXPECT_EQ(j["size"], 1460);
  const json& items = j["items"];
  ASSERT_EQ(items.size(), 16u);

  // Every value named as the program names it, at its header's offset.
  const std::vector<std::pair<std::size_t, const char*>> names = {
      {offsetof(SettingsBlock, cfghdr0), "position"},
      {offsetof(SettingsBlock, cfghdr4), "cfgShowIn"},
      {offsetof(SettingsBlock, cfghdr5), "shwRmnd"},
      {offsetof(SettingsBlock, cfghdr6), "shwName"},
      {offsetof(SettingsBlock, cfghdr7), "maxPredict"},
      {offsetof(SettingsBlock, cfghdr8), "rlLoad"},
      {offsetof(SettingsBlock, cfghdr_TEXT_CFG_COLOR_LEVEL_B), nullptr},
      {offsetof(SettingsBlock, cfghdr81), "fontpath"},
      {offsetof(SettingsBlock, cfghdr87), "fontpath_rmd"},
      {offsetof(SettingsBlock, cfghdr82), "fullfont"},
      {offsetof(SettingsBlock, cfghdr83), "fontalign"},
      {offsetof(SettingsBlock, cfghdr86), "enaScroll"},
      {offsetof(SettingsBlock, cfghdr85), "fontspace"},
      {offsetof(SettingsBlock, cfghdr84), "linespace"},
      {offsetof(SettingsBlock, cfghdr_TEXT_CFG_COLOR_LEVEL_E), nullptr},
      {offsetof(SettingsBlock, cfghdr11), "cfgLngCodePage"},
  };
  // Items come in file order, which is not the numeric order of the header names (86 comes before
  // 85 and 84). The two nullptr entries are the level markers, checked by their type instead of by
  // name.
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(items[i]["offset"], names[i].first) << i;
    if (names[i].second) {
      EXPECT_EQ(items[i]["name"], names[i].second) << i;
      EXPECT_TRUE(items[i]["in_bounds"].get<bool>()) << i;
    } else {
      EXPECT_EQ(items[i]["type"], "level") << i;
    }
  }

  // The position is reported as four named coordinates, each bounded by 239.
  EXPECT_EQ(items[0]["value"], (json{{"x1", 5}, {"y1", 75}, {"x2", 130}, {"y2", 160}}));
  EXPECT_EQ(items[0]["max"], 239);
  // cfgShowIn holds index 2. The list marks only "All" as chosen.
  EXPECT_EQ(items[1]["choice"], "All");
  EXPECT_EQ(items[1]["choices"],
            (json::array({{{"index", 0}, {"name", "Locked"}, {"chosen", false}},
                          {{"index", 1}, {"name", "Unlocked"}, {"chosen", false}},
                          {{"index", 2}, {"name", "All"}, {"chosen", true}}})));
  // Item 4 is maxPredict: value 0 in the default, bounded 0 to 3, shown under its label.
  EXPECT_EQ(items[4]["label"], "Numbers of Next Namedays");
  EXPECT_EQ(items[4]["value"], 0);
  EXPECT_EQ(items[4]["max"], 3);
  // Item 6 opens the "Display conf" level. The items after it, such as fontpath at 7, carry that
  // level. cfgLngCodePage at 15 comes after the closing marker, so its level is null.
  EXPECT_EQ(items[6]["label"], "Display conf");
  EXPECT_TRUE(items[6]["opens"].get<bool>());
  EXPECT_EQ(items[7]["value"], "4:\\");
  EXPECT_EQ(items[7]["level"], "Display conf");
  EXPECT_EQ(items[15]["level"], nullptr);
  EXPECT_EQ(items[15]["choice"], "CZ/SK");
}

TEST_F(ConfigTest, ShowTextMarksTheChosenChoiceAndTheLevel) {
  WriteSettings(DefaultBytes());
  RunResult r = Config({"show", "s.bcfg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("well-formed"), std::string::npos);
  // In the text form, the chosen choice is shown as "[index name]". Items of a level are indented
  // under a "Label:" line, and ranges print as "min..max".
  EXPECT_NE(r.out.find("[2 All]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Display conf:\n  font path (fontpath)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0..3"), std::string::npos);
}

TEST_F(ConfigTest, ShowWorksOnAFileThatIsNotWellFormed) {
  std::string bytes = DefaultBytes();
  // This overwrites the start of shwName's header with kCfgNumber. The file now declares a number
  // where the program expects a choice, and that breaks the program's layout.
  PutU32(bytes, offsetof(SettingsBlock, cfghdr6), kCfgNumber);  // a choice turned number
  WriteSettings(bytes);
  // Listed all the same, with the status check gives the file.
  RunResult text = Config({"show", "s.bcfg"});
  // show still lists everything, but its status is 2, the same status check gives this file.
  EXPECT_EQ(text.status, 2);
  EXPECT_NE(text.out.find("not well-formed"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Show names"), std::string::npos) << text.out;
  EXPECT_EQ(Config({"check", "s.bcfg"}).status, 2);
  RunResult r = Config({"show", "s.bcfg", "--json"});
  ASSERT_EQ(r.status, 2) << r.err;
  json j = json::parse(r.out);
  EXPECT_FALSE(j["well_formed"].get<bool>());
  EXPECT_NE(j["problem"].get<std::string>().find("308"), std::string::npos) << j["problem"];
  // The walk follows the file's own headers: the item is shown as a number
  // without the program's name for it.
  ASSERT_GE(j["items"].size(), 4u);
  EXPECT_EQ(j["items"][3]["type"], "number");
  EXPECT_EQ(j["items"][3]["name"], nullptr);
}

// ------------------------------------------------------------- get / set --

TEST_F(ConfigTest, GetFindsItemsByLabelOrNameInAnyCase) {
  WriteSettings(DefaultBytes());
  // Lookup takes either the program's name or the file's label, in any letter case. The label must
  // be spelt as the file spells it ("Scrollling lines"). Choices come back as names, and position
  // as "x1,y1,x2,y2".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"maxPredict", "0"},
      {"NUMBERS OF NEXT NAMEDAYS", "0"},
      {"position", "5,75,130,160"},
      {"xyxy position", "5,75,130,160"},
      {"cfgShowIn", "All"},
      {"code page", "CZ/SK"},
      {"FontPath", "4:\\"},
      {"Scrollling lines", "Yes"},
  };
  for (const auto& [item, value] : cases) {
    RunResult r = Config({"get", "s.bcfg", item});
    EXPECT_EQ(r.status, 0) << item << ": " << r.err;
    EXPECT_EQ(r.out, value + "\n") << item;
  }
  // A name far from every item gets status 2 and the list of item names, but no guess.
  RunResult r = Config({"get", "s.bcfg", "no such item"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("maxPredict"), std::string::npos) << "lists the items: " << r.err;
  EXPECT_EQ(r.err.find("did you mean"), std::string::npos) << r.err;
  // A near miss gets the name as the file spells it.
  for (const auto& [typed, meant] : std::vector<std::pair<std::string, std::string>>{
           {"Scrolling lines", "Scrollling lines"}, {"maxPredikt", "maxPredict"},
           {"fontpath_rnd", "fontpath_rmd"}, {"Show name", "Show names"}}) {
    r = Config({"get", "s.bcfg", typed});
    EXPECT_EQ(r.status, 2) << typed;
    EXPECT_NE(r.err.find("no item \"" + typed + "\"; did you mean \"" + meant + "\"?"),
              std::string::npos)
        << r.err;
  }
  // A misspelt choice value is refused with status 1, not 2. The suggestion is the choice name
  // nearest to it.
  r = Config({"set", "s.bcfg", "Align=Centre"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("did you mean \"Center\"?"), std::string::npos) << r.err;
  // A level marker holds no value of its own, so get refuses it with status 1.
  r = Config({"get", "s.bcfg", "Display conf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("level"), std::string::npos) << r.err;
}

TEST_F(ConfigTest, SetChangesOnlyTheNamedValues) {
  WriteSettings(DefaultBytes());
  // Names and labels are mixed in one call. Choices can be given by name in any case ("ru/int") or
  // by index ("Align=2"). All eight are applied together.
  RunResult r = Config({"set", "s.bcfg", "maxPredict=3", "code page=ru/int", "Align=2",
                        "position=0,1,238,239", "fontpath=4:\\ZBin\\font\\", "Capital Font=no",
                        "Pixels between letters=10", "cfgShowIn=0"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string after = ReadHostFile(File());
  // set neither grows nor shrinks the record.
  ASSERT_EQ(after.size(), kSettingsSize);

  // The expected record is the default with only the named fields changed. Comparing every byte
  // proves that nothing else moved.
  SettingsBlock expected = kDefaultSettings;
  expected.maxPredict = 3;
  expected.cfgLngCodePage = 0;
  expected.fontalign = 2;
  expected.position = {0, 1, 238, 239};
  // The field is zeroed before the copy, so the expected bytes past the new text are zeros, as set
  // writes them.
  std::memset(expected.fontpath, 0, sizeof expected.fontpath);
  std::strcpy(expected.fontpath, "4:\\ZBin\\font\\");
  expected.fullfont = 1;
  expected.fontspace = 10;
  expected.cfgShowIn = 0;
  EXPECT_EQ(after, SettingsFileBytes(expected));
}

TEST_F(ConfigTest, ATextIsZeroFilledAfterItsEnd) {
  WriteSettings(DefaultBytes());
  // Set, and warned of (status 1): neither is a phone path.
  ASSERT_EQ(Config({"set", "s.bcfg", "fontpath=" + std::string(63, 'x')}).status, 1);
  RunResult r = Config({"set", "s.bcfg", "fontpath=ab"});
  ASSERT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("font path (fontpath): warning: \"ab\" is not a phone path"),
            std::string::npos)
      << r.err;
  SettingsBlock block = AsBlock(ReadHostFile(File()));
  EXPECT_STREQ(block.fontpath, "ab");
  // From index 2 to the end of the field every byte must be 0, so no x from the longer text
  // survives.
  for (int i = 2; i < kCfgTextSize; ++i) EXPECT_EQ(block.fontpath[i], 0) << i;
  // The empty text is allowed too, and warned of as well.
  r = Config({"set", "s.bcfg", "fontpath="});
  ASSERT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("font path (fontpath): warning: is empty"), std::string::npos) << r.err;
  EXPECT_EQ(AsBlock(ReadHostFile(File())).fontpath[0], 0);
}

TEST_F(ConfigTest, RefusedValuesLeaveTheFileUntouchedAndSayWhatIsAllowed) {
  struct Case {
    std::string assignment;
    std::string allowed;  // part of the message
    int status = 1;       // 2: no item named, a usage error
  };
  // Status 1 means a value was refused. Status 2 is used where no item is named or there is no
  // "=". Each expected text is part of what the message says is allowed. For example, 99999999999,
  // an empty value and "2x" all get the 0 to 3 range rather than a wrapped number.
  const std::vector<Case> cases = {
      {"maxPredict=4", "from 0 to 3"},
      {"maxPredict=-1", "from 0 to 3"},
      {"maxPredict=2x", "from 0 to 3"},
      {"maxPredict=", "from 0 to 3"},
      {"maxPredict=99999999999", "from 0 to 3"},
      {"linespace=11", "from 0 to 10"},
      {"Align=middle", "Left (0), Center (1), Right (2)"},
      {"Align=3", "Left (0), Center (1), Right (2)"},
      {"code page=2", "RU/Int (0), CZ/SK (1)"},
      {"position=1,2,3", "x1,y1,x2,y2"},
      {"position=1,2,3,4,5", "x1,y1,x2,y2"},
      {"position=1,2,3,240", "from 0 to 239"},
      {"position=-1,2,3,4", "from 0 to 239"},
      {"position=a,b,c,d", "from 0 to 239"},
      {"fontpath=" + std::string(64, 'x'), "at most 63 bytes"},
      {"fontpath=caf\xC3\xA9", "printable ASCII"},
      {"fontpath=tab\there", "printable ASCII"},
      {"Display conf=1", "level"},
      {"nonsense=1", "maxPredict", 2},
      {"no equals sign", "ITEM=VALUE", 2},
  };
  const std::string original = DefaultBytes();
  for (const Case& c : cases) {
    // The file is rewritten before every case, so each case starts from the default bytes.
    WriteSettings(original);
    // A valid assignment beside the bad one is not applied either.
    RunResult r = Config({"set", "s.bcfg", "shwName=no", c.assignment});
    EXPECT_EQ(r.status, c.status) << c.assignment;
    EXPECT_NE(r.err.find(c.allowed), std::string::npos) << c.assignment << ": " << r.err;
    EXPECT_EQ(ReadHostFile(File()), original) << c.assignment;
  }
}

TEST_F(ConfigTest, EditsAreRefusedOnFilesThatAreNotWellFormed) {
  std::vector<std::pair<std::string, std::string>> files;
  // The broken files cover several faults: 1459 bytes, one short of the 1460-byte record; an empty
  // file; a header with a different type; a header with type 77; a text header whose max is 70; a
  // code-page list of 3 choices; and a choice count of 0xFFFFFFFF.
  files.push_back({"short", DefaultBytes().substr(0, 1459)});
  files.push_back({"empty", ""});
  std::string changed_type = DefaultBytes();
  PutU32(changed_type, offsetof(SettingsBlock, cfghdr6), kCfgNumber);
  files.push_back({"changed type", changed_type});
  std::string unknown_type = DefaultBytes();
  PutU32(unknown_type, offsetof(SettingsBlock, cfghdr7), 77);
  files.push_back({"unknown type", unknown_type});
  std::string longer_text = DefaultBytes();
  PutU32(longer_text, offsetof(SettingsBlock, cfghdr81) + offsetof(CfgItemHeader, max), 70);
  files.push_back({"longer text", longer_text});
  std::string more_choices = DefaultBytes();
  PutU32(more_choices, offsetof(SettingsBlock, cfghdr11) + offsetof(CfgItemHeader, max), 3);
  files.push_back({"choice list past the end", more_choices});
  std::string huge = DefaultBytes();
  PutU32(huge, offsetof(SettingsBlock, cfghdr4) + offsetof(CfgItemHeader, max), 0xFFFFFFFF);
  files.push_back({"huge choice count", huge});

  for (const auto& [what, bytes] : files) {
    WriteSettings(bytes);
    // Every such file refuses set with status 2 and keeps its bytes. check and show also give
    // status 2.
    RunResult r = Config({"set", "s.bcfg", "maxPredict=1"});
    EXPECT_EQ(r.status, 2) << what;
    EXPECT_NE(r.err.find("not a well-formed"), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(ReadHostFile(File()), bytes) << what;
    r = Config({"check", "s.bcfg"});
    EXPECT_EQ(r.status, 2) << what;
    // Listed, with the status check gives.
    RunResult shown = Config({"show", "s.bcfg"});
    EXPECT_EQ(shown.status, 2) << what;
    EXPECT_NE(shown.out.find("not well-formed"), std::string::npos) << what << ": " << shown.out;
  }
}

TEST_F(ConfigTest, ALabelChangedByTheFileIsTheLabelToUse) {
  std::string bytes = DefaultBytes();
  // The label field inside maxPredict's header is zeroed across kCfgLabelSize and then given a new
  // text, so no tail of the old label remains.
  char* label = bytes.data() + offsetof(SettingsBlock, cfghdr7) + offsetof(CfgItemHeader, name);
  std::memset(label, 0, kCfgLabelSize);
  std::strcpy(label, "Days ahead");
  WriteSettings(bytes);
  // The file's label now finds the item, and the program's label no longer does. check still
  // passes, so the label text is not part of what makes a record well-formed.
  EXPECT_EQ(Config({"set", "s.bcfg", "days ahead=2"}).status, 0);
  EXPECT_EQ(AsBlock(ReadHostFile(File())).maxPredict, 2u);
  EXPECT_EQ(Config({"get", "s.bcfg", "Numbers of Next Namedays"}).status, 2);
  EXPECT_EQ(Config({"check", "s.bcfg"}).status, 0);
}

TEST_F(ConfigTest, SetKeepsBytesAfterTheRecordAndThePermissions) {
  // 540 extra bytes follow the record, and the file's mode is set to 0640. Both must survive a set
  // that changes only rlLoad to 1.
  std::string bytes = DefaultBytes() + std::string(540, '\x5A');
  WriteSettings(bytes);
  ASSERT_EQ(::chmod(File().c_str(), 0640), 0);
  ASSERT_EQ(Config({"set", "s.bcfg", "rlLoad=yes"}).status, 0);
  std::string after = ReadHostFile(File());
  PutU32(bytes, offsetof(SettingsBlock, rlLoad), 1);
  EXPECT_EQ(after, bytes);
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  // Masking with 07777 compares the permission, setuid, setgid and sticky bits only.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Nothing but the file is left in its folder (no temporary file).
  std::vector<std::string> names;
  // The phone root folder sits inside dir and is skipped. Any other extra entry would show a
  // leftover from writing.
  for (const auto& e : fs::directory_iterator(folder_.dir()))
    if (e.path() != folder_.root()) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"s.bcfg"});
}

// ----------------------------------------------------------------- check --

TEST_F(ConfigTest, CheckListsValuesOutOfBounds) {
  WriteSettings(DefaultBytes());
  RunResult r = Config({"check", "s.bcfg"});
  EXPECT_EQ(r.status, 0) << r.out;

  std::string bytes = DefaultBytes();
  // Four values are put out of bounds: maxPredict 9 (max 3), code page 5, fontpath_rmd filled with
  // 'A' and no terminating zero, and y2 = -1 (position's fourth two-byte coordinate, at +6).
  PutU32(bytes, offsetof(SettingsBlock, maxPredict), 9);
  PutU32(bytes, offsetof(SettingsBlock, cfgLngCodePage), 5);
  std::memset(bytes.data() + offsetof(SettingsBlock, fontpath_rmd), 'A', kCfgTextSize);
  const std::int16_t minus_one = -1;
  std::memcpy(bytes.data() + offsetof(SettingsBlock, position) + 6, &minus_one, 2);
  WriteSettings(bytes);
  r = Config({"check", "s.bcfg"});
  // check reports on standard output and gives 1 for out-of-bounds values, while the record stays
  // well-formed. Each bad item is named, and the untouched shwName is not.
  EXPECT_EQ(r.status, 1);
  for (const char* name : {"maxPredict", "cfgLngCodePage", "fontpath_rmd", "position"})
    EXPECT_NE(r.out.find(name), std::string::npos) << name << ": " << r.out;
  EXPECT_NE(r.out.find("terminating zero"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("y2 -1"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("shwName"), std::string::npos) << r.out;

  // Such a file can still be mended with set.
  ASSERT_EQ(Config({"set", "s.bcfg", "maxPredict=1", "code page=CZ/SK", "Remind font path=4:\\",
                    "position=5,75,130,160"})
                .status,
            0);
  EXPECT_EQ(Config({"check", "s.bcfg"}).status, 0);
}

TEST_F(ConfigTest, UnreadableFilesExitTwo) {
  EXPECT_EQ(Config({"check", "missing.bcfg"}).status, 2);
  EXPECT_EQ(Config({"show", "missing.bcfg"}).status, 2);
  EXPECT_EQ(Config({"get", "missing.bcfg", "maxPredict"}).status, 2);
  EXPECT_EQ(Config({"set", "missing.bcfg", "maxPredict=1"}).status, 2);
  // A failed set on a missing file does not create it.
  EXPECT_FALSE(fs::exists(File("missing.bcfg")));
  // "." is a directory, not a settings file, so check gives status 2.
  EXPECT_EQ(Config({"check", "."}).status, 2);
}

TEST_F(ConfigTest, AnyBytesAreReadSafely) {
  // Damaged records: random bytes, and the default record with random
  // headers, of several sizes. Every command answers with a defined status
  // and show always gives valid JSON.
  std::uint32_t seed = 12345;
  // A fixed-seed linear congruential generator. Each call returns bits 16 to 23 of the new seed,
  // so the same files are produced on every run.
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<unsigned char>(seed >> 16);
  };
  std::vector<std::string> files;
  // Random files of 0, 43, 1460 and 3000 bytes: empty, short, record-sized and longer than a
  // record.
  for (std::size_t size : {std::size_t{0}, std::size_t{43}, std::size_t{1460}, std::size_t{3000}}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(next());
    files.push_back(bytes);
  }
  for (int round = 0; round < 4; ++round) {
    std::string bytes = DefaultBytes();
    // Six random bytes get random values. The position is a 16-bit number reduced modulo the file
    // size.
    for (int k = 0; k < 6; ++k) bytes[(next() << 8 | next()) % bytes.size()] = static_cast<char>(next());
    // A header's type or max set to something odd.
    const std::size_t header = round == 0 ? 0 : round == 1 ? 52 : round == 2 ? 624 : 1348;
    // Rounds 0 and 2 write 0x7FFFFFFF 40 bytes into the chosen header. Rounds 1 and 3 write 2 at
    // the header's first word.
    PutU32(bytes, header + (round % 2 ? 0 : 40), round % 2 ? 2 : 0x7FFFFFFF);
    files.push_back(bytes);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    WriteSettings(files[i]);
    RunResult show = Config({"show", "s.bcfg", "--json"});
    // json::accept checks the text parses without throwing on failure.
    EXPECT_TRUE(json::accept(show.out)) << i;
    RunResult check = Config({"check", "s.bcfg"});
    EXPECT_TRUE(check.status >= 0 && check.status <= 2) << i << check.err;
    // show and check agree on whether the file is well-formed.
    EXPECT_EQ(show.status, check.status == 2 ? 2 : 0) << i << show.err;
    EXPECT_EQ(Config({"show", "s.bcfg"}).status, show.status) << i;
    RunResult set = Config({"set", "s.bcfg", "maxPredict=1"});
    EXPECT_TRUE(set.status >= 0 && set.status <= 2) << i << set.err;
    // Only a refused set must leave the file as it was. A successful one may rewrite it.
    if (set.status != 0) {
      EXPECT_EQ(ReadHostFile(File()), files[i]) << i;
    }
  }
}

// ----------------------------------------------------------- phone paths --

TEST_F(ConfigTest, RootAddressesPhonePathsByThePhonesRules) {
  const std::string root = folder_.root().string();
  folder_.MakeFolder("4:\\ZBin\\etc");
  // --root maps phone paths such as "4:\ZBin\..." into folder_.root(). The folder had to exist
  // first for init to succeed.
  RunResult r = Config({"init", "--root", root, "4:\\ZBin\\etc\\Dorvel_ex.bcfg"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(folder_.Read("4:\\ZBin\\etc\\Dorvel_ex.bcfg"), DefaultBytes());

  // Letter case is ignored, as on the phone's memory card.
  r = Config({"set", "--root", root, "4:\\zbin\\ETC\\dorvel_EX.bcfg", "maxPredict=2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(AsBlock(*folder_.Read("4:\\ZBin\\etc\\Dorvel_ex.bcfg")).maxPredict, 2u);
  // --root is also accepted before the subcommand.
  r = Config({"--root", root, "get", "4:\\ZBin\\etc\\Dorvel_ex.bcfg", "maxPredict"});
  EXPECT_EQ(r.out, "2\n") << r.err;

  // Paths that are not phone paths, or lead out of the folder, name nothing.
  for (const char* bad : {"ZBin\\etc\\Dorvel_ex.bcfg", "4:\\..\\..\\s.bcfg", "4:\\ZBin\\nope"}) {
    r = Config({"check", "--root", root, bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_FALSE(r.err.empty()) << bad;
  }
  EXPECT_EQ(Config({"check", "--root", "no-such-folder", "4:\\x"}).status, 2);
}

TEST_F(ConfigTest, StandardInputIsAFileToReadAndOutputToWrite) {
  // "-" makes init write the record to standard output.
  RunResult init = Config({"init", "-"});
  ASSERT_EQ(init.status, 0) << init.err;
  EXPECT_EQ(init.out, DefaultBytes());
  std::string bytes = DefaultBytes();
  PutU32(bytes, offsetof(SettingsBlock, maxPredict), 9);
  RunResult r = RunDorvel({"config", "get", "-", "maxPredict"}, folder_.dir(), bytes);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "9\n");
  r = RunDorvel({"config", "check", "-"}, folder_.dir(), bytes);
  // Reading from standard input, the file is named "<stdin>" in messages and JSON. The
  // out-of-bounds 9 gives check status 1, while show still returns 0.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("<stdin>: \"Numbers of Next Namedays\" (maxPredict): value 9"),
            std::string::npos)
      << r.out;
  r = RunDorvel({"config", "show", "-", "--json"}, folder_.dir(), bytes);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["file"], "<stdin>");
  // Standard input cannot be written back, so set refuses it with status 2.
  r = RunDorvel({"config", "set", "-", "maxPredict=1"}, folder_.dir(), bytes);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot be rewritten"), std::string::npos) << r.err;
}

TEST_F(ConfigTest, WithRootAndNoFileTheFileIsTheOneTheProgramLoads) {
  const std::string root = folder_.root().string();
  const char* drive4 = "4:\\ZBin\\etc\\Dorvel_ex.bcfg";
  const char* drive0 = "0:\\ZBin\\etc\\Dorvel_ex.bcfg";

  // No settings file and no folder for one: init makes drive 4's.
  RunResult r = Config({"show", "--root", root});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("has no settings file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("run: dorvel config init --root " + root + "\n"), std::string::npos) << r.err;
  ASSERT_EQ(Config({"init", "--root", root}).status, 0);
  ASSERT_EQ(folder_.Read(drive4), DefaultBytes());

  // Get, set, show and check all work on it.
  r = Config({"set", "--root", root, "maxPredict=2", "Align=Right"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(AsBlock(*folder_.Read(drive4)).maxPredict, 2u);
  EXPECT_EQ(AsBlock(*folder_.Read(drive4)).fontalign, 2u);
  r = Config({"get", "--root", root, "align"});
  EXPECT_EQ(r.out, "Right\n") << r.err;
  r = Config({"show", "--root", root});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(folder_.HostPath(drive4).string()), std::string::npos) << r.out;
  EXPECT_EQ(Config({"check", "--root", root}).status, 0);

  // Drive 0's file is the program's only when drive 4 has no folder for one.
  folder_.Write(drive0, DefaultBytes());
  EXPECT_EQ(Config({"set", "--root", root, "maxPredict=1"}).status, 0);
  EXPECT_EQ(AsBlock(*folder_.Read(drive4)).maxPredict, 1u);
  EXPECT_EQ(AsBlock(*folder_.Read(drive0)).maxPredict, 0u);
  fs::remove(folder_.HostPath(drive4));
  // With drive 4's folder still present but its file gone, the command refuses with status 2. It
  // does not fall back to drive 0, because the program would write its defaults to drive 4.
  r = Config({"get", "--root", root, "maxPredict"});
  EXPECT_EQ(r.status, 2) << "the program writes its defaults to drive 4 now";
  EXPECT_NE(r.err.find("writes its defaults to 4:\\ZBin\\etc\\Dorvel_ex.bcfg"),
            std::string::npos)
      << r.err;
  // Only once drive 4's whole ZBin folder is gone does drive 0's file become the one set edits.
  fs::remove_all(folder_.HostPath("4:\\ZBin"));
  EXPECT_EQ(Config({"set", "--root", root, "maxPredict=3"}).status, 0);
  EXPECT_EQ(AsBlock(*folder_.Read(drive0)).maxPredict, 3u);

  // A FILE given still wins; without --root it is required.
  r = Config({"get", "--root", root, drive0, "maxPredict"});
  EXPECT_EQ(r.out, "3\n") << r.err;
  // Without --root, the single word is taken as FILE, so the error is that ITEM is missing.
  r = Config({"get", "maxPredict"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("ITEM is missing"), std::string::npos) << r.err;
  r = Config({"show"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("FILE is missing"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace dorvel::test
