// The day-file scanner: one pass over the buffer, stopping at each event
// (see daytext/dayscan.h for the state table it follows).
#include "daytext/dayscan.h"

namespace dorvel {
namespace {

constexpr int kDayClamp = 31;    // a day of 32 or more counts as 31
constexpr int kMonthClamp = 12;  // a month of 13 or more counts as 12

void ClearEvent(DayScanEvent* ev, int kind) {
  *ev = DayScanEvent{};
  ev->kind = kind;
}

// One more digit of D or M. The counter is clamped after every digit, so it
// never exceeds 31 or 12 before the next multiplication: 40 is 31, 015 is
// 12, 0005 is 5.
void AddDigit(int* counter, int* digits, bool* clamped, int clamp, unsigned b) {
  *counter = *counter * 10 + static_cast<int>(b - '0');
  if (*counter >= clamp + 1) {
    *counter = clamp;
    *clamped = true;
  }
  ++*digits;
}

// A comment or entry line ends at the control byte at `at`: the event spans
// the line from its first byte, its text runs from `text_start` up to `at`.
// The scan goes on after a line end and stops for good at the buffer's 0.
void EndLine(DayScan* scan, DayScanEvent* ev, int kind, int at, int text_start) {
  ClearEvent(ev, kind);
  ev->offset = scan->start;
  ev->start = scan->start;
  ev->end = at;
  ev->text_start = text_start;
  ev->text_length = at - text_start;
  if (scan->buffer[at] == 0) {
    scan->state = kDayScanEnd;
  } else {
    scan->pos = at + 1;
    scan->state = kDayScanLineStart;
  }
}

}  // namespace

void DayScanInit(DayScan* scan, const char* buffer) {
  *scan = DayScan{};
  scan->buffer = reinterpret_cast<const unsigned char*>(buffer);
  scan->state = kDayScanLineStart;
}

int DayScanNext(DayScan* scan, DayScanEvent* event) {
  const unsigned char* buf = scan->buffer;
  for (;;) {
    const int at = scan->pos;
    const unsigned b = buf[at];
    switch (scan->state) {
      case kDayScanLineStart:
        // The byte is only looked at here; the next state consumes it.
        scan->start = at;
        if (b == ';') {
          scan->state = kDayScanComment;
          scan->pos = at + 1;  // the ';' itself is skipped as comment text
        } else {
          scan->day = 0;
          scan->month = 0;
          scan->day_digits = 0;
          scan->month_digits = 0;
          scan->day_clamped = false;
          scan->month_clamped = false;
          scan->state = kDayScanDay;
        }
        break;

      case kDayScanComment:
        if (b >= 0x20) {
          scan->pos = at + 1;
          break;
        }
        EndLine(scan, event, kDayEventComment, at, scan->start + 1);
        return event->kind;

      case kDayScanDay:
      case kDayScanMonth: {
        const bool in_day = scan->state == kDayScanDay;
        if (b == 0) {
          scan->state = kDayScanEnd;
          break;
        }
        if (b >= '0' && b <= '9') {
          if (in_day) {
            AddDigit(&scan->day, &scan->day_digits, &scan->day_clamped, kDayClamp, b);
          } else {
            AddDigit(&scan->month, &scan->month_digits, &scan->month_clamped, kMonthClamp, b);
          }
          scan->pos = at + 1;
          break;
        }
        if (in_day && b == '.') {
          scan->state = kDayScanMonth;
          scan->pos = at + 1;
          break;
        }
        if (!in_day && b == ':') {
          scan->state = kDayScanText;
          scan->pos = at + 1;
          scan->text_start = at + 1;
          break;
        }
        ClearEvent(event, kDayEventDropped);
        event->offset = at;
        event->start = scan->start;
        scan->day = 0;
        scan->month = 0;
        scan->pos = at + 1;
        scan->state = kDayScanLineStart;
        return event->kind;
      }

      case kDayScanText:
        if (b >= 0x20) {
          scan->pos = at + 1;
          break;
        }
        EndLine(scan, event, kDayEventEntry, at, scan->text_start);
        event->day = scan->day;
        event->month = scan->month;
        event->day_digits = scan->day_digits;
        event->month_digits = scan->month_digits;
        event->day_clamped = scan->day_clamped;
        event->month_clamped = scan->month_clamped;
        return event->kind;

      default:  // kDayScanEnd: stays at the 0 byte
        ClearEvent(event, kDayEventEnd);
        event->offset = at;
        event->start = at;
        event->end = at;
        return event->kind;
    }
  }
}

}  // namespace dorvel
