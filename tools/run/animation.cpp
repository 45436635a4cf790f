// The animated WebP of `dorvel run --animation` (see animation.h). Built
// without libwebp (DORVEL_WEBP=OFF, as the build for the phone's processor
// is), every writer refuses with a message that says so.
#include "tools/run/animation.h"

#if DORVEL_WITH_WEBP
#include <webp/encode.h>
#include <webp/mux.h>
#endif

namespace dorvel::tools::run {

#if DORVEL_WITH_WEBP

struct AnimationWriter::Encoder {
  WebPAnimEncoder* anim = nullptr;
  WebPConfig config{};
  ~Encoder() {
    if (anim != nullptr) WebPAnimEncoderDelete(anim);
  }
};

bool AnimationSupported() { return true; }

AnimationWriter::AnimationWriter(int width, int height, int frame_ms)
    : encoder_(std::make_unique<Encoder>()), width_(width), height_(height), frame_ms_(frame_ms) {
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) return;
  options.anim_params.loop_count = 0;  // for ever
  // Every frame may be stored as a change of the one before; the screen of a
  // marquee changes in a few rows only.
  options.allow_mixed = 0;
  encoder_->anim = WebPAnimEncoderNew(width, height, &options);
  // Lossless, and the colours kept exactly; effort level 4 of 9 compresses
  // about as well as the highest at a fraction of the time for screens like
  // these (flat wallpaper, a few rows of text).
  if (!WebPConfigInit(&encoder_->config) || !WebPConfigLosslessPreset(&encoder_->config, 4)) {
    WebPAnimEncoderDelete(encoder_->anim);
    encoder_->anim = nullptr;
  }
  encoder_->config.exact = 1;
}

AnimationWriter::~AnimationWriter() = default;

bool AnimationWriter::Add(const sim::RgbaImage& frame, std::string* error) {
  if (encoder_->anim == nullptr) {
    *error = "the WebP encoder could not be set up";
    return false;
  }
  if (frame.width != width_ || frame.height != height_) {
    *error = "a frame of another size";
    return false;
  }
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) {
    *error = "the WebP encoder could not be set up";
    return false;
  }
  picture.use_argb = 1;
  picture.width = width_;
  picture.height = height_;
  const bool imported = WebPPictureImportRGBA(&picture, frame.pixels.data(), width_ * 4) != 0;
  const bool added =
      imported && WebPAnimEncoderAdd(encoder_->anim, &picture, frames_ * frame_ms_, &encoder_->config);
  WebPPictureFree(&picture);
  if (!added) {
    *error = imported ? WebPAnimEncoderGetError(encoder_->anim) : "out of memory";
    return false;
  }
  ++frames_;
  return true;
}

bool AnimationWriter::Finish(std::string* bytes, std::string* error) {
  if (encoder_->anim == nullptr || frames_ == 0) {
    *error = encoder_->anim == nullptr ? "the WebP encoder could not be set up" : "no frames";
    return false;
  }
  // The end time gives the last frame its duration.
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAdd(encoder_->anim, nullptr, frames_ * frame_ms_, nullptr) ||
      !WebPAnimEncoderAssemble(encoder_->anim, &data)) {
    *error = WebPAnimEncoderGetError(encoder_->anim);
    WebPDataClear(&data);
    return false;
  }
  bytes->assign(reinterpret_cast<const char*>(data.bytes), data.size);
  WebPDataClear(&data);
  return true;
}

#else  // no libwebp in this build

struct AnimationWriter::Encoder {};

bool AnimationSupported() { return false; }

AnimationWriter::AnimationWriter(int width, int height, int frame_ms)
    : width_(width), height_(height), frame_ms_(frame_ms) {}
AnimationWriter::~AnimationWriter() = default;

bool AnimationWriter::Add(const sim::RgbaImage&, std::string* error) {
  *error = "this dorvel was built without WebP (DORVEL_WEBP=OFF)";
  return false;
}

bool AnimationWriter::Finish(std::string*, std::string* error) {
  *error = "this dorvel was built without WebP (DORVEL_WEBP=OFF)";
  return false;
}

#endif

}  // namespace dorvel::tools::run
