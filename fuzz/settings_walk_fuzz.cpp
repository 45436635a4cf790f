// The settings editor's walk and `set` on any bytes: every item the walk
// reports lies inside the file, every listing of it can be made, and an
// accepted assignment changes its own value's bytes and nothing else,
// leaves a value within bounds that reads back as it was given, and keeps a
// well-formed record well-formed.
//
// Input: the file's bytes, then (after the part separator) assignments
// ITEM=VALUE, one a line.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "settings/settings.h"
#include "tools/config/settings_walk.h"

namespace {

using namespace dorvel;
using namespace dorvel::tools::config;

void CheckItems(std::span<const unsigned char> bytes, const Walk& walk) {
  FUZZ_CHECK(walk.size == bytes.size());
  std::size_t previous_end = 0;
  for (const WalkItem& item : walk.items) {
    FUZZ_CHECK(item.header_offset >= previous_end);
    FUZZ_CHECK(item.header_offset + sizeof(CfgItemHeader) <= bytes.size());
    FUZZ_CHECK(item.label.size() <= kCfgLabelSize);
    if (item.type == kCfgLevel) {
      FUZZ_CHECK(item.value_size == 0);
    } else {
      FUZZ_CHECK(item.value_offset == item.header_offset + sizeof(CfgItemHeader));
      FUZZ_CHECK(item.value_offset + item.value_size <= bytes.size());
    }
    previous_end = item.value_offset + item.value_size;
    if (item.field != nullptr) FUZZ_CHECK(item.field->header_offset == item.header_offset);
    // Every listing the editor makes of an item.
    (void)TypeName(item.type);
    (void)ValueText(bytes, item);
    (void)BoundsProblem(bytes, item);
    (void)AllowedValues(bytes, item);
    (void)ItemTitle(item);
    for (const std::string& name : ChoiceNames(bytes, item))
      FUZZ_CHECK(name.size() <= kCfgChoiceNameSize);
  }
  if (walk.well_formed()) {
    FUZZ_CHECK(bytes.size() >= kSettingsSize);
    for (const WalkItem& item : walk.items) FUZZ_CHECK(item.field != nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts =
      fuzz::SplitParts(std::string_view(reinterpret_cast<const char*>(data), size), 2);
  const std::vector<unsigned char> bytes(parts[0].begin(), parts[0].end());
  const Walk walk = WalkRecord(bytes);
  CheckItems(bytes, walk);

  std::vector<unsigned char> edited = bytes;
  std::string_view lines = parts[1];
  for (int count = 0; !lines.empty() && count < 16; ++count) {
    const std::size_t end = lines.find('\n');
    const std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string error;
    const WalkItem* item = FindItem(walk, line.substr(0, eq), error);
    if (item == nullptr) {
      FUZZ_CHECK(!error.empty());
      continue;
    }
    const std::vector<unsigned char> before = edited;
    error = SetValue(edited, *item, line.substr(eq + 1));
    if (!error.empty()) {
      FUZZ_CHECK(edited == before);
      continue;
    }
    FUZZ_CHECK(item->type != kCfgLevel);
    for (std::size_t i = 0; i < edited.size(); ++i) {
      if (i >= item->value_offset && i < item->value_offset + item->value_size) continue;
      FUZZ_CHECK(edited[i] == before[i]);
    }
    FUZZ_CHECK(BoundsProblem(edited, *item).empty());
    // What is shown is what set takes back: the same bytes again.
    std::vector<unsigned char> again = edited;
    FUZZ_CHECK(SetValue(again, *item, ValueText(edited, *item)).empty());
    FUZZ_CHECK(again == edited);
  }
  if (walk.well_formed()) {
    const Walk after = WalkRecord(edited);
    FUZZ_CHECK(after.well_formed());
    FUZZ_CHECK(after.items.size() == walk.items.size());
  }
  return 0;
}
