// Shared set-up of the renderer's unit tests: a simulated phone over a
// temporary phone folder, glyph folders of solid PNGs of known sizes, and the
// draw and restore events the phone records, in a compact form that reads
// well in a table ("draw A 10 50", "restore 60 50 99 59").
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/firmware.h"
#include "render/render.h"
#include "service/state.h"
#include "sim/phone.h"
#include "support/phone_folder.h"

namespace dorvel::test {

// The glyph folder most tests use, as the settings would name it.
inline constexpr const char* kGlyphFolder = "4:\\F\\";

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    phone_ = std::make_unique<sim::Phone>(folder_.root());
    ResetProgramImage();
    phone_->SetTrace(&trace_);
    canvasdata = IdleCanvas();
  }

  void TearDown() override {
    phone_->FailAllocation(0);
    FontPathFree();
    EXPECT_EQ(phone_->live_blocks(), 0) << "the renderer kept blocks after FontPathFree";
    EXPECT_TRUE(phone_->faults().empty()) << "the phone saw faults of the program";
    phone_.reset();
  }

  // A w x h glyph image for `code` in the glyph folder `glyph_folder`.
  void Glyph(unsigned char code, int w, int h, std::string_view glyph_folder = kGlyphFolder) {
    const std::string name = std::string(glyph_folder) + std::to_string(code + 2048) + ".png";
    WriteSolidPng(folder_.HostPath(name), w, h, 0xFF, 0xFF, 0xFF);
  }
  void Glyphs(std::string_view codes, int w, int h, std::string_view glyph_folder = kGlyphFolder) {
    for (char c : codes) Glyph(static_cast<unsigned char>(c), w, h, glyph_folder);
  }
  // The font of the layout examples: every glyph 6 wide, FontH 10.
  void UniformFont(int fullfont = 1) {
    Glyphs("ABCDEFGHIJ0123456789", 6, 10);
    FontPathInit(1, kGlyphFolder, fullfont, 1);
  }

  // The draw and restore events since the last call, compact.
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const auto& record : ParseTrace(trace_.str())) {
      const std::string op = record.value("op", "");
      if (op == "draw") {
        out.push_back("draw " + GlyphName(record["path"].get<std::string>()) + " " +
                      std::to_string(record["x"].get<int>()) + " " +
                      std::to_string(record["y"].get<int>()));
      } else if (op == "restore") {
        out.push_back("restore " + std::to_string(record["x1"].get<int>()) + " " +
                      std::to_string(record["y1"].get<int>()) + " " +
                      std::to_string(record["x2"].get<int>()) + " " +
                      std::to_string(record["y2"].get<int>()));
      }
    }
    trace_.str({});
    return out;
  }

  // The record at (x, y), or none.
  static Dim* Record(int x, int y) {
    Dim* d = nullptr;
    GetDim(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), &d);
    return d;
  }

  static int RecordCount() {
    int n = 0;
    for (Dim* head : ycoord)
      for (Dim* d = head; d != nullptr; d = d->next) ++n;
    return n;
  }

  PhoneFolder folder_;
  std::ostringstream trace_;
  std::unique_ptr<sim::Phone> phone_;

 private:
  // "A" for the file of a printable code, "#NNN" for any other, the whole
  // path when it is not a glyph file.
  static std::string GlyphName(const std::string& path) {
    if (path.size() < 8 || path.compare(path.size() - 4, 4, ".png") != 0) return path;
    const int number = std::stoi(path.substr(path.size() - 8, 4));
    const int code = number - 2048;
    if (code > 0x20 && code < 0x7F) return std::string(1, static_cast<char>(code));
    return "#" + std::to_string(code);
  }
};

}  // namespace dorvel::test
