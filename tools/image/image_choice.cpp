// Choosing the program of a simulated phone, and the image's costs.
#include "tools/image/image_choice.h"

#include <charconv>
#include <iostream>

#include <nlohmann/json.hpp>

#if DORVEL_WITH_IMAGE_MODE
#include "emu/image_program.h"
#endif

namespace dorvel::tools {
namespace {

// A 32-bit address, decimal or 0x hexadecimal.
std::optional<std::uint32_t> ParseAddress(const std::string& text) {
  // A "0x" or "0X" prefix is taken only when more characters follow it. The whole remaining text
  // must parse, so "0x1000" gives 4096, while "12k", "-8" and values above 32 bits give nothing.
  std::string_view digits = text;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
    return std::nullopt;
  return value;
}

}  // namespace

bool ImageModeSupported() {
#if DORVEL_WITH_IMAGE_MODE
  return true;
#else
  return false;
#endif
}

CLI::Option* AddImageOptions(CLI::App& app, ImageChoice& choice, bool all) {
  // The two extra options require --image, so CLI11 rejects them when they are given alone.
  CLI::Option* image =
      app.add_option("--image", choice.image,
                     "run the phone image FILE (dorvel.elf) on an emulated ARM926 core instead "
                     "of the program built into dorvel")
          ->type_name("FILE");
  if (all) {
    app.add_option("--image-base", choice.image_base,
                   "load the image at ADDRESS (decimal or 0x hex, a multiple of 8); default: "
                   "a different place on each run")
        ->type_name("ADDRESS")
        ->needs(image);
    app.add_option("--max-instructions", choice.max_instructions,
                   "instructions one call of the image may run before it counts as a fault "
                   "(default 50000000)")
        ->type_name("N")
        ->needs(image);
  }
  return image;
}

std::variant<std::unique_ptr<sim::Program>, int> MakeProgram(const ImageChoice& choice,
                                                             const char* command) {
  // A null pointer in the variant means the linked program, so callers must test it before use.
  if (choice.image.empty()) return std::unique_ptr<sim::Program>();
#if DORVEL_WITH_IMAGE_MODE
  emu::ImageOptions options;
  options.max_instructions = choice.max_instructions;
  // The limit is copied before it is checked, but a zero limit returns before `options` is used.
  if (choice.max_instructions == 0) {
    std::cerr << command << ": --max-instructions must be at least 1\n";
    return 2;
  }
  if (!choice.image_base.empty()) {
    const auto base = ParseAddress(choice.image_base);
    // Zero and addresses not aligned to 8 are refused. For example, "0x8004" is 32772, and 32772 %
    // 8 = 4.
    if (!base || *base % 8 != 0 || *base == 0) {
      std::cerr << command << ": --image-base '" << choice.image_base
                << "' is not an address: a nonzero multiple of 8, decimal or 0x hex\n";
      return 2;
    }
    options.base = *base;
  }
  // Both caught errors end with status 2 after their message. An invalid_argument from the loader
  // is reported as a problem with --image-base.
  try {
    return std::unique_ptr<sim::Program>(
        std::make_unique<emu::ImageProgram>(choice.image, options));
  } catch (const emu::ImageError& error) {
    std::cerr << command << ": --image '" << choice.image
              << "' is not a phone image the phone can load: " << error.what() << "\n";
  } catch (const std::invalid_argument& error) {
    std::cerr << command << ": --image-base: " << error.what() << "\n";
  }
  return 2;
#else
  (void)ParseAddress;
  std::cerr << command << ": --image: this dorvel was built without image mode "
                          "(DORVEL_IMAGE_MODE=OFF)\n";
  return 2;
#endif
}

bool WriteImageStats(sim::Program& program, std::ostream& out) {
#if DORVEL_WITH_IMAGE_MODE
  auto* image = dynamic_cast<emu::ImageProgram*>(&program);
  // Anything other than the phone image, such as the linked program, writes nothing and returns
  // false.
  if (image == nullptr) return false;
  using Json = nlohmann::ordered_json;
  out << Json{{"op", "image"}, {"file", image->name()}, {"load_address", image->base()}}.dump()
      << '\n';
  for (const emu::CallbackCost& cost : image->costs()) {
    Json record;
    switch (cost.callback) {
      // Every record gets an "op" from the callback. Only messages add a "code"; the cost fields
      // follow for all records.
      case sim::Callback::kMain: record["op"] = "start"; break;
      case sim::Callback::kMessage:
        record["op"] = "message";
        record["code"] = cost.message_code;
        break;
      case sim::Callback::kClose: record["op"] = "close"; break;
    }
    record["instructions"] = cost.instructions;
    // Starting from an empty object makes a call with no services print {} rather than null. The
    // functions array below works the same way, giving [].
    Json services = Json::object();
    for (const auto& [name, count] : cost.services) services[name] = count;
    record["services"] = std::move(services);
    record["stack_depth"] = cost.stack_depth;
    record["heap_in_use"] = cost.heap_in_use;
    record["heap_peak"] = cost.heap_peak;
    out << record.dump() << '\n';
  }
  Json functions = Json::array();
  for (const auto& [name, count] : image->FunctionCosts())
    functions.push_back(Json{{"name", name}, {"instructions", count}});
  out << Json{{"op", "functions"}, {"functions", std::move(functions)}}.dump() << '\n';
  return true;
#else
  (void)program;
  (void)out;
  return false;
#endif
}

}  // namespace dorvel::tools
