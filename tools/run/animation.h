// Animated previews of a run: the screen after every message, gathered into
// one lossless animated WebP (libwebp's animation encoder), a format that
// browsers show. Debian's libpng cannot write animated PNG, so WebP it is.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "sim/png_codec.h"

namespace dorvel::tools::run {

// Messages a second in an animation by default: the rate at which dorvel
// view delivers them, so that both show a marquee at the same speed.
inline constexpr double kDefaultRate = 4;

// Whether this build can write animations (CMake option DORVEL_WEBP).
bool AnimationSupported();

// Collects frames of one size and encodes them as they come; the file is
// assembled at the end. Each frame lasts `frame_ms` milliseconds; the
// animation loops for ever. A frame equal to the one before costs nothing:
// the encoder lengthens the earlier one.
class AnimationWriter {
 public:
  AnimationWriter(int width, int height, int frame_ms);
  ~AnimationWriter();
  AnimationWriter(const AnimationWriter&) = delete;
  AnimationWriter& operator=(const AnimationWriter&) = delete;

  // Adds one frame (straight RGBA, the writer's size). False, with the
  // reason in *error, when the encoder refuses it.
  bool Add(const sim::RgbaImage& frame, std::string* error);
  int frames() const { return frames_; }
  // Ends the animation: the WebP file in *bytes. False, with the reason in
  // *error, when there are no frames or the encoder fails.
  bool Finish(std::string* bytes, std::string* error);

 private:
  struct Encoder;
  std::unique_ptr<Encoder> encoder_;
  int width_, height_, frame_ms_;
  int frames_ = 0;
};

}  // namespace dorvel::tools::run
