// Field records: the renderer's only memory of the screen. Glyphs are drawn
// straight onto the idle screen with no copy of the pixels beneath, so each
// anchor at which a line was drawn keeps the box it covered; the background
// is repainted over that box before the anchor is drawn again or cleared.
#include "platform/firmware.h"
#include "render/geometry.h"
#include "render/render.h"
#include "service/state.h"

namespace dorvel {

// Bucket heads by anchor y; each chain runs from the oldest record to the
// newest. Records are allocated one at a time when an anchor is first drawn
// and released all together by FreeDynVar.
Dim* ycoord[kScreenRows] = {};

void FillDim(Dim* d, std::int16_t x) {
  d->x = x;
  d->width = 0;
  d->height = 0;
  d->align = 0;
  d->lines = 0;
  d->scroll = 0;
  d->next = nullptr;
}

namespace {

Dim* NewDim(std::int16_t x) {
  Dim* d = static_cast<Dim*>(malloc(sizeof(Dim)));
  if (d != nullptr) FillDim(d, x);
  return d;
}

}  // namespace

// When memory is short no record can be made: FindDim then answers -1, as
// for a row off the screen, so the line at that anchor is neither drawn nor
// recorded. Drawing it without a record would leave pixels that no later
// draw could take away.
int FindDim(std::int16_t x, std::int16_t y, Dim** out) {
  if (y >= kScreenRows || y < 0) return -1;
  Dim* d = ycoord[y];
  if (d == nullptr) {
    d = NewDim(x);
    if (d == nullptr) return -1;
    ycoord[y] = d;
    *out = d;
    return 0;
  }
  while (d->x != x && d->next != nullptr) d = d->next;
  if (d->x == x) {
    *out = d;
    return 0;
  }
  Dim* fresh = NewDim(x);
  if (fresh == nullptr) return -1;
  d->next = fresh;
  *out = fresh;
  return 0;
}

void GetDim(std::int16_t x, std::int16_t y, Dim** out) {
  *out = nullptr;
  if (y >= kScreenRows || y < 0) return;
  for (Dim* d = ycoord[y]; d != nullptr; d = d->next) {
    if (d->x == x) {
      *out = d;
      return;
    }
  }
}

// Called only while no record exists (at the first font set-up, and after
// FontPathFree has released everything), so the heads are dropped without
// releasing anything. If the table cannot be allocated fontPath stays none:
// every font then measures 0 and draws nothing, and the next set-up tries
// again.
void InitDynVar() {
  ZeroFill(ycoord, static_cast<int>(sizeof(ycoord)));
  fontSlotCount = 0;
  if (maxFontNum < 0) return;
  const std::size_t slots = static_cast<std::size_t>(maxFontNum) + 1;
  fontPath = static_cast<FontSlot*>(malloc(slots * sizeof(FontSlot)));
  if (fontPath == nullptr) return;
  ZeroFill(fontPath, static_cast<int>(slots * sizeof(FontSlot)));
  fontSlotCount = static_cast<int>(slots);
}

// Releases the tail first: each pass walks to the last record of the chain,
// so nothing is ever released while a record still points to it.
void FreeDim(Dim* d) {
  while (d->next != nullptr) {
    Dim* before_last = d;
    while (before_last->next->next != nullptr) before_last = before_last->next;
    free(before_last->next);
    before_last->next = nullptr;
  }
  free(d);
}

void FreeDynVar() {
  for (Dim*& head : ycoord) {
    if (head != nullptr) {
      FreeDim(head);
      head = nullptr;
    }
  }
}

// The old box is placed by the alignment it was drawn with (the record's
// align), not by the caller's: after a change of alignment the caller's code
// would put the repaint beside the old text and leave that text on the
// screen. The align argument is kept for the callers' sake only.
void ClearField(int x, int y, int /*align: the record's own is used*/) {
  Dim* d = nullptr;
  GetDim(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), &d);
  if (d == nullptr) return;
  if (d->width != 0) {
    const int left = AlignedLeft(x, d->width, d->align);
    CanvasRestore(canvasdata, left, y, Add32(left, d->width - 1), Add32(y, d->height - 1), 1);
  }
  d->width = 0;
  d->align = 0;
  d->lines = 0;
  d->scroll = 0;
}

}  // namespace dorvel
