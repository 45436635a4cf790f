// The program a simulated phone runs, as `dorvel run` and `dorvel view`
// choose it: the application linked into dorvel, or the phone image on the
// emulated core (--image FILE). Also the costs of an image's run, as
// `dorvel run --stats` writes them.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <variant>

#include <CLI/CLI.hpp>

#include "sim/program.h"

namespace dorvel::tools {

struct ImageChoice {
  std::string image;              // --image FILE; empty: the linked program
  std::string image_base;         // --image-base ADDRESS; empty: anywhere
  std::uint64_t max_instructions = 50'000'000;  // --max-instructions N
};

// Whether this dorvel can run the phone image (built with DORVEL_IMAGE_MODE).
bool ImageModeSupported();

// Adds --image to `app`; with `all`, also --image-base and
// --max-instructions. Returns the --image option.
CLI::Option* AddImageOptions(CLI::App& app, ImageChoice& choice, bool all);

// The program `choice` names, or the exit status to end with (2) after a
// message on standard error that starts with `command` ("dorvel run"):
// an image that cannot be read or is not a phone image, an address that
// cannot hold it, a dorvel without image mode. None for the linked program.
std::variant<std::unique_ptr<sim::Program>, int> MakeProgram(const ImageChoice& choice,
                                                             const char* command);

// Writes the costs of the image's run as JSON Lines: the image and where it
// was loaded; one record for the start, each message and the close (the
// instructions the image ran, services apart, the services it called, its
// stack's deepest point, the heap in use after it and at its peak); the
// instructions of each function over the run, the costliest first. False
// when `program` is not the phone image.
bool WriteImageStats(sim::Program& program, std::ostream& out);

}  // namespace dorvel::tools
