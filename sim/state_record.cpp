// The state record of the trace: the program's state as the host sees it,
// read from the program's globals through the program's memory and layout,
// so that it reads the same from either program. Buffers the program failed
// to allocate show as null, and so does anything the program's pointers do
// not lead to.
#include <algorithm>
#include <cstring>

#include "service/state.h"
#include "settings/settings.h"
#include "sim/phone.h"
#include "sim/text.h"

namespace dorvel::sim {
namespace {

using Json = nlohmann::ordered_json;

// maxPredict as the program uses it (settings/settings.h): at most 3.
constexpr std::uint32_t kMaxPredictInUse = 3;

class StateReader {
 public:
  StateReader(Program& program, AddressSpace& memory)
      : program_(program), memory_(memory), pointer_size_(program.layout().pointer_size) {}

  std::optional<Address> Global(const char* name) { return program_.Global(name); }

  // The pointer a global of pointer type holds; 0 when it cannot be read.
  Address PointerOf(const char* name) {
    std::optional<Address> global = Global(name);
    if (!global) return 0;
    return memory_.LoadPointer(*global, pointer_size_).value_or(0);
  }
  Json Int(const char* name) {
    std::optional<Address> global = Global(name);
    std::optional<std::uint32_t> word = global ? memory_.LoadWord(*global) : std::nullopt;
    return word ? Json(static_cast<std::int32_t>(*word)) : Json(nullptr);
  }
  Json ByteAt(Address address) {
    std::optional<std::uint8_t> byte = memory_.LoadByte(address);
    return byte ? Json(*byte) : Json(nullptr);
  }
  Json Bytes(Address address, int count) {
    const std::byte* bytes = memory_.Bytes(address, static_cast<std::size_t>(count), Access::kRead);
    if (bytes == nullptr) return nullptr;
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(std::to_integer<int>(bytes[i]));
    return list;
  }
  // An 8-bit text in a buffer of `capacity` bytes; never read past it.
  Json TextIn(Address address, std::size_t capacity) {
    if (address == 0) return nullptr;
    const std::span<std::byte> extent = memory_.Extent(address, Access::kRead);
    if (extent.empty()) return nullptr;
    const auto* text = reinterpret_cast<const char*>(extent.data());
    return BytesAsUtf8(std::string_view(text, strnlen(text, std::min(capacity, extent.size()))));
  }
  Json Text(Address address) {
    std::optional<std::string_view> text = memory_.Text(address);
    return text ? Json(BytesAsUtf8(*text)) : Json(nullptr);
  }
  Json Wide(Address ws) {
    const ProgramLayout::WideStringFields& f = program_.layout().wide_string;
    const std::byte* header = memory_.Bytes(ws, f.size, Access::kRead);
    if (header == nullptr) return nullptr;
    Address body = 0;
    std::memcpy(&body, header + f.body, pointer_size_);
    std::uint16_t maxlen;
    std::memcpy(&maxlen, header + f.maxlen, sizeof maxlen);
    const std::byte* units = memory_.Bytes(body, 2 * (std::size_t{maxlen} + 1), Access::kRead);
    if (units == nullptr) return nullptr;
    std::vector<std::uint16_t> text(std::size_t{maxlen} + 1);
    std::memcpy(text.data(), units, 2 * text.size());
    const std::size_t length = std::min<std::size_t>(text[0], maxlen);
    return Utf16ToUtf8({text.data() + 1, length});
  }

 private:
  Program& program_;
  AddressSpace& memory_;
  unsigned pointer_size_;
};

}  // namespace

nlohmann::ordered_json Phone::StateRecord() const {
  StateReader state(*program_, *view_);
  const ProgramLayout& l = program_->layout();
  // Entries 0 to maxPredict + 1 of the day window, maxPredict as used.
  std::uint32_t max_predict = 0;
  if (std::optional<Address> settings = state.Global("settings"))
    max_predict = view_->LoadWord(*settings + offsetof(SettingsBlock, maxPredict)).value_or(0);
  const int window = static_cast<int>(std::min(max_predict, kMaxPredictInUse)) + 2;

  // Font slot 1: its folder is the path up to where the code digits go.
  Json font_folder = nullptr;
  Json fullfont = nullptr;
  const Address slots = state.PointerOf("fontPath");
  const Json max_font = state.Int("maxFontNum");
  if (slots != 0 && max_font.is_number() && max_font.get<int>() >= 1) {
    const Address slot = slots + l.font_slot.size;
    const Address path = view_->LoadPointer(slot + l.font_slot.path, l.pointer_size).value_or(0);
    const std::optional<std::uint8_t> code_offset = view_->LoadByte(slot + l.font_slot.code_offset);
    if (path != 0 && code_offset) {
      font_folder = state.TextIn(path, *code_offset);
      fullfont = state.ByteAt(slot + l.font_slot.fullfont);
    }
  }
  return Json{
      {"op", "state"},
      {"showAll", state.Int("showAll")},
      {"LNG_chngr", state.Int("LNG_chngr")},
      {"load_den", state.ByteAt(state.PointerOf("load_den"))},
      {"load_mesic", state.ByteAt(state.PointerOf("load_mesic"))},
      {"rmnd_den", state.ByteAt(state.PointerOf("rmnd_den"))},
      {"rmnd_mesic", state.ByteAt(state.PointerOf("rmnd_mesic"))},
      {"next_den", state.Bytes(state.PointerOf("next_den"), window)},
      {"next_mesic", state.Bytes(state.PointerOf("next_mesic"), window)},
      {"dnesni_jmeno", state.TextIn(state.PointerOf("dnesni_jmeno"), kJmenoSize)},
      {"dnesni_poznamka", state.TextIn(state.PointerOf("dnesni_poznamka"), kPoznamkaSize)},
      {"ws_jmeno", state.Wide(state.PointerOf("ws_jmeno"))},
      {"ws_poznamka", state.Wide(state.PointerOf("ws_poznamka"))},
      {"ws_vsechno", state.Wide(state.PointerOf("ws_vsechno"))},
      // png_jmeno has no fixed capacity; it is a terminated text.
      {"png_jmeno", state.Text(state.PointerOf("png_jmeno"))},
      {"successed_config_filename", state.Text(state.PointerOf("successed_config_filename"))},
      {"font_folder", font_folder},
      {"fullfont", fullfont},
      {"live_blocks", live_blocks()},
  };
}

std::optional<std::uint32_t> Phone::ProgramWord(std::string_view name, std::size_t offset) const {
  const std::optional<Address> global = program_->Global(name);
  if (!global) return std::nullopt;
  return view_->LoadWord(*global + offset);
}

std::optional<std::string> Phone::ProgramText(std::string_view name) const {
  const std::optional<Address> global = program_->Global(name);
  if (!global) return std::nullopt;
  const std::optional<Address> text = view_->LoadPointer(*global, layout().pointer_size);
  if (!text) return std::nullopt;
  std::optional<std::string_view> bytes = view_->Text(*text);
  if (!bytes) return std::nullopt;
  return std::string(*bytes);
}

}  // namespace dorvel::sim
