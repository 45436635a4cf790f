// The --heap option.
#include "tools/run/heap_option.h"

#include <charconv>

#include "sim/heap.h"

namespace dorvel::tools::run {

CLI::Option* AddHeapOption(CLI::App* app, std::string& value) {
  // The default in the help text is shown in K, by integer division of the heap's default size.
  return app
      ->add_option("--heap", value,
                   "size of the phone's heap for the program, in bytes or with K or M (default " +
                       std::to_string(sim::Heap::kDefaultBytes / 1024) + "K)")
      ->type_name("BYTES");
}

// The suffix is taken off before the digits are read: "256K" gives unit 1024 and number 256, so
// 262144 bytes. Lower-case "k" and "m" count too.
std::optional<std::size_t> ParseHeapSize(std::string_view text) {
  std::size_t unit = 1;
  if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) {
    unit = 1024;
    text.remove_suffix(1);
  } else if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) {
    unit = 1024 * 1024;
    text.remove_suffix(1);
  }
  std::size_t number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Refuses a bare "K" (nothing left after the suffix), trailing text such as "1.5M", a sign or
  // space (from_chars takes neither), and a number too large for size_t.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Comparing with the limit divided by the unit keeps the product from overflowing: "300M" is
  // refused because 300 > 256.
  if (number > kMaxHeapBytes / unit) return std::nullopt;
  const std::size_t bytes = number * unit;
  // "1000" is refused as below kMinHeapBytes; "1K" is exactly the minimum and passes.
  if (bytes < kMinHeapBytes) return std::nullopt;
  return bytes;
}

std::string HeapSizeError(std::string_view command, std::string_view text) {
  // Shifting the maximum right by 20 gives its size in MiB, 256, for the "M" form of the range.
  return std::string(command) + ": --heap takes " + std::to_string(kMinHeapBytes) + " to " +
         std::to_string(kMaxHeapBytes) + " bytes (or 1K to " +
         std::to_string(kMaxHeapBytes >> 20) + "M), not '" + std::string(text) + "'";
}

}  // namespace dorvel::tools::run
