// The settings editor's reading of a settings file. The record describes
// itself: each item is a 44-byte header (type, label, min, max) followed by
// its value, a choice's value by its choice names. The editor walks those
// headers as any editor on the phone would, and compares the walk with the
// fixed layout of SettingsBlock, which is all the program itself reads: only
// a file whose walk puts every value where the program looks for it can be
// edited safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace dorvel::tools::config {

// The program's names for the pieces of its record: the header's field, the
// value's field and, for a choice, the field of its choice names. Offsets
// are SettingsBlock's (checked against offsetof where the table is defined).
struct FieldName {
  std::size_t header_offset;
  const char* header;
  std::size_t value_offset;  // 0 for a level header, which has no value
  const char* value;         // nullptr for a level header
  const char* choices;       // nullptr unless a choice
};

std::span<const FieldName> FieldNames();

// One header met by the walk, with where its value lies.
struct WalkItem {
  std::size_t header_offset = 0;
  std::uint32_t type = 0;
  std::string label;  // the label's bytes up to its zero (at most 32)
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  std::size_t value_offset = 0;
  std::size_t value_size = 0;  // 0 for a level header
  std::string level;           // label of the level it lies in, empty outside levels
  // The program's names, when the item lies where the program's layout has
  // an item of the same type and size; none otherwise.
  const FieldName* field = nullptr;
};

struct Walk {
  std::vector<WalkItem> items;
  std::size_t size = 0;  // bytes in the file
  // Empty for a well-formed file: the walk ends at byte 1460 and every item
  // lies where the program reads it, with the type and size it expects.
  // Otherwise the first reason why not.
  std::string problem;
  bool well_formed() const { return problem.empty(); }
};

// Walks the headers of `bytes` from offset 0 until the end of the record
// (1460 bytes), the end of the file, or a header the walk cannot follow.
Walk WalkRecord(std::span<const unsigned char> bytes);

const char* TypeName(std::uint32_t type);

std::uint32_t ReadU32(std::span<const unsigned char> bytes, std::size_t offset);
std::int16_t ReadI16(std::span<const unsigned char> bytes, std::size_t offset);
void WriteU32(std::span<unsigned char> bytes, std::size_t offset, std::uint32_t value);
void WriteI16(std::span<unsigned char> bytes, std::size_t offset, std::int16_t value);

// An 8-bit text field up to its zero byte (or the whole field).
std::string FieldText(std::span<const unsigned char> bytes, std::size_t offset, std::size_t size);
// 8-bit text for a terminal: printable ASCII as it is, every other byte as \xHH.
std::string Printable(std::string_view bytes);

// The choice names of a choice item (max names of 32 bytes after the value).
std::vector<std::string> ChoiceNames(std::span<const unsigned char> bytes, const WalkItem& item);

// Why the item's value lies outside its header's bounds, or empty when it
// lies within them. A text without its terminating zero counts as outside.
std::string BoundsProblem(std::span<const unsigned char> bytes, const WalkItem& item);

// What the item accepts, for messages and listings ("a whole number from 0
// to 3", "one of: No (0), Yes (1)", ...).
std::string AllowedValues(std::span<const unsigned char> bytes, const WalkItem& item);

// The value in the form `set` accepts: a number, a choice's name (its index
// when it has none), a text, or x1,y1,x2,y2.
std::string ValueText(std::span<const unsigned char> bytes, const WalkItem& item);

// The label and the value's name, for messages: "Show names" (shwName).
std::string ItemTitle(const WalkItem& item);

// Finds the item named by `key`: its label as the header gives it, or the
// value's name, letter case ignored either way. Level headers are found too
// (the caller refuses them). Returns nullptr with `error` set when no item
// or more than one matches.
const WalkItem* FindItem(const Walk& walk, std::string_view key, std::string& error);

// Checks `text` against the item's bounds and, when allowed, stores it in
// `bytes` (the value only; for a text the rest of its field is zero-filled).
// Returns an empty string on success, else a message saying what is allowed.
std::string SetValue(std::span<unsigned char> bytes, const WalkItem& item, std::string_view text);

// Why `set` would refuse `value` for the item `key` of a well-formed record
// (every one has the default record's headers), or empty when it takes it:
// for the commands that print a config set line to type.
std::string RefusalOf(std::string_view key, std::string_view value);

// Whether `bytes` begin as a settings record does (the first header is the
// default record's, type and label), damaged or not: a file that does not is
// something else saved in its place, which no command should overwrite.
bool LooksLikeSettings(std::span<const unsigned char> bytes);

// The built-in default record as bytes.
std::span<const unsigned char> DefaultRecord();

}  // namespace dorvel::tools::config
