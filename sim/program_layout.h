// Where the fields of the records the firmware and the program share lie in
// the program's memory: the firmware's own records (CSM root, queue, CSMs,
// messages, date, wide strings) and the program's records that the trace's
// state record reads (font slots). The host build has its native layout
// (64-bit pointers on a 64-bit host), the phone image the phone's 32-bit
// one; the simulated phone places and reads every record through the layout
// of the program it runs.
//
// LayoutOfThisBuild() computes the layout of whatever compiler compiles it,
// from the declarations themselves: the host build takes it as its own, and
// the cross compiler, compiling the same function for the phone, gives the
// image's (the build stores that result as a table), so no offset is typed
// twice. The header is freestanding for that reason.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/firmware.h"
#include "render/render.h"

namespace dorvel::sim {

// Every member is a 32-bit word, so that a layout computed by one compiler
// reads the same as bytes on every host.
struct ProgramLayout {
  std::uint32_t pointer_size;

  struct WideStringFields {
    std::uint32_t size, body, marker1, marker2, reserved, maxlen, reserved2;
  } wide_string;
  struct CalendarDateFields {
    std::uint32_t size, year, month, day;
  } calendar_date;
  std::uint32_t clock_time_size;
  struct CsmDescriptorFields {
    std::uint32_t size, on_message, on_create, on_close, data_size, name;
  } csm_descriptor;
  struct CsmRecordFields {
    std::uint32_t size, gui_id;
  } csm_record;
  struct CsmQueueFields {
    std::uint32_t size, processing, first;
  } csm_queue;
  struct CsmRootFields {
    std::uint32_t size, idle_id, queue;
  } csm_root;
  struct CsmMessageFields {
    std::uint32_t size, code, data0;
  } csm_message;

  // The program's own records.
  struct FontSlotFields {
    std::uint32_t size, path, code_offset, fullfont;
  } font_slot;
  struct DimFields {
    std::uint32_t size, next;
  } dim;
};

static_assert(sizeof(ProgramLayout) % sizeof(std::uint32_t) == 0);
static_assert(alignof(ProgramLayout) == alignof(std::uint32_t));

constexpr ProgramLayout LayoutOfThisBuild() {
  ProgramLayout l{};
  l.pointer_size = sizeof(void*);
  l.wide_string = {sizeof(WideString),           offsetof(WideString, body),
                   offsetof(WideString, marker1), offsetof(WideString, marker2),
                   offsetof(WideString, reserved), offsetof(WideString, maxlen),
                   offsetof(WideString, reserved2)};
  l.calendar_date = {sizeof(CalendarDate), offsetof(CalendarDate, year),
                     offsetof(CalendarDate, month), offsetof(CalendarDate, day)};
  l.clock_time_size = sizeof(ClockTime);
  l.csm_descriptor = {sizeof(CsmDescriptor),
                      offsetof(CsmDescriptor, onMessage),
                      offsetof(CsmDescriptor, onCreate),
                      offsetof(CsmDescriptor, onClose),
                      offsetof(CsmDescriptor, data_size),
                      offsetof(CsmDescriptor, name)};
  l.csm_record = {sizeof(CsmRecord), offsetof(CsmRecord, gui_id)};
  l.csm_queue = {sizeof(CsmQueue), offsetof(CsmQueue, processing), offsetof(CsmQueue, first)};
  l.csm_root = {sizeof(CsmRootRecord), offsetof(CsmRootRecord, idle_id),
                offsetof(CsmRootRecord, queue)};
  l.csm_message = {sizeof(CsmMessage), offsetof(CsmMessage, code), offsetof(CsmMessage, data0)};
  l.font_slot = {sizeof(FontSlot), offsetof(FontSlot, path), offsetof(FontSlot, codeOffset),
                 offsetof(FontSlot, fullfont)};
  l.dim = {sizeof(Dim), offsetof(Dim, next)};
  return l;
}

}  // namespace dorvel::sim
