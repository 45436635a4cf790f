// The simulated phone's memory, wide-string and state-machine services: the
// block count that shows a closed program gave everything back, the
// one-shot allocation failure, the text services' limits, the CSM
// dispatcher's order of callbacks, a program that stopped getting nothing
// more, and what a screen observer is told.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "platform/firmware.h"
#include "sim/host_program.h"
#include "sim/phone.h"
#include "support/phone_folder.h"

namespace dorvel {
namespace {

using test::ParseTrace;

// ------------------------------------------------------------- memory ----

TEST(SimMemory, CountsTheBlocksTheProgramHolds) {
  sim::Phone phone;
  void* a = malloc(10);
  void* b = malloc(0);  // a block all the same
  WideString* ws = WsAlloc(5);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(phone.live_blocks(), 3);
  void* moved = realloc(a, 1000);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(phone.live_blocks(), 3);
  void* fresh = realloc(nullptr, 4);  // realloc of none allocates
  EXPECT_EQ(phone.live_blocks(), 4);
  free(moved);
  free(b);
  free(fresh);
  free(nullptr);
  WsFree(ws);
  WsFree(nullptr);
  EXPECT_EQ(phone.live_blocks(), 0);
  EXPECT_TRUE(phone.faults().empty());
}

TEST(SimMemory, FreeingWhatIsNotHeldIsAFaultNotACrash) {
  sim::Phone phone;
  char on_stack[4];
  void* block = malloc(4);
  free(block);
  free(block);  // twice
  free(on_stack);
  EXPECT_EQ(realloc(on_stack, 8), nullptr);
  WideString fake{};
  WsFree(&fake);
  EXPECT_EQ(phone.faults().size(), 4u);
  EXPECT_EQ(phone.live_blocks(), 0);
}

TEST(SimMemory, FailAllocFailsTheKthAllocationOnce) {
  for (long k = 1; k <= 4; ++k) {
    sim::Phone phone;
    phone.FailAllocation(k);
    // The allocations in order: malloc, WsAlloc, realloc of a block, malloc.
    void* first = malloc(8);
    WideString* ws = WsAlloc(3);
    void* grown = first != nullptr ? realloc(first, 64) : nullptr;
    void* last = malloc(8);
    EXPECT_EQ(first == nullptr, k == 1) << k;
    EXPECT_EQ(ws == nullptr, k == 2) << k;
    EXPECT_EQ(last == nullptr, k == 4) << k;
    if (k == 3) {
      // A failed realloc leaves the old block as it was, still held.
      EXPECT_EQ(grown, nullptr);
      EXPECT_EQ(phone.live_blocks(), 3);
      free(first);
    } else if (grown != nullptr) {
      free(grown);
    }
    // Once only: the next ones work again.
    void* after = malloc(1);
    EXPECT_NE(after, nullptr);
    free(after);
    free(last);
    WsFree(ws);
    EXPECT_EQ(phone.live_blocks(), 0) << k;
  }
}

TEST(SimMemory, ALaterFailAllocReplacesOneNotYetFired) {
  sim::Phone phone;
  phone.FailAllocation(1);
  phone.FailAllocation(2);
  void* a = malloc(1);
  void* b = malloc(1);
  void* c = malloc(1);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  free(a);
  free(c);
}

// The phone says whether the failure asked for is still to come, and the
// trace records the moment it fires: what a sweep of K = 1, 2, ... needs to
// know that it has tried every allocation.
TEST(SimMemory, TheInjectedFailureIsPendingUntilItFiresAndIsTraced) {
  sim::Phone phone;
  std::ostringstream trace;
  phone.SetTrace(&trace);
  EXPECT_FALSE(phone.allocation_failure_pending());
  phone.FailAllocation(2);
  EXPECT_TRUE(phone.allocation_failure_pending());
  void* a = malloc(1);
  EXPECT_TRUE(phone.allocation_failure_pending());
  EXPECT_TRUE(trace.str().empty());
  EXPECT_EQ(WsAlloc(4), nullptr);
  EXPECT_FALSE(phone.allocation_failure_pending());
  EXPECT_EQ(trace.str(), "{\"op\":\"alloc_failed\"}\n");
  phone.FailAllocation(5);
  free(a);
  phone.FailAllocation(0);
  EXPECT_FALSE(phone.allocation_failure_pending());
}

// Memory running out is the heap's own: its size is the phone's, the same
// for every build, and the failures it makes are not the injected ones.
TEST(SimMemory, TheHeapRunsOutAtItsSize) {
  sim::PhoneOptions options;
  options.heap_bytes = 4096;
  sim::Phone phone({}, options);
  std::ostringstream trace;
  phone.SetTrace(&trace);
  std::vector<void*> blocks;
  while (void* block = malloc(100)) blocks.push_back(block);
  // 8 + 128 + 8 bytes a block.
  EXPECT_EQ(blocks.size(), 4096u / 144);
  EXPECT_EQ(WsAlloc(30), nullptr);  // 8 + 64 + 8 bytes for its units; 64 are left
  EXPECT_EQ(realloc(blocks[0], 200), nullptr);
  EXPECT_EQ(phone.live_blocks(), static_cast<long>(blocks.size()));
  for (void* block : blocks) free(block);
  WideString* ws = WsAlloc(30);
  EXPECT_NE(ws, nullptr);
  WsFree(ws);
  EXPECT_TRUE(trace.str().empty()) << "no allocation was made to fail";
  EXPECT_TRUE(phone.faults().empty());
}

// A service handed a pointer that does not reach the program's memory far
// enough (a heap block too small, a freed block, a wide string it does not
// hold) reports a misuse and leaves the bytes around alone.
TEST(SimMemory, ServicesReachingOutsideTheProgramsBlocksAreMisuse) {
  struct Case {
    const char* what;
    std::function<void(char* block, char* freed)> call;  // block: 8 bytes
    const char* fault;
  };
  const Case cases[] = {
      {"strcpy past the end", [](char* b, char*) { strcpy(b, "123456789"); },
       "strcpy: the destination cannot be written"},
      {"strcat past the end",
       [](char* b, char*) {
         strcpy(b, "1234");
         strcat(b, "5678");
       },
       "strcat: the destination cannot be written"},
      {"strncpy's count past the end", [](char* b, char*) { strncpy(b, "ab", 9); },
       "strncpy: the destination cannot be written"},
      {"memcpy from a freed block", [](char* b, char* f) { memcpy(b, f, 4); },
       "memcpy: the source cannot be read"},
      {"memcpy past the end", [](char* b, char*) { memcpy(b, "0123456789", 9); },
       "memcpy: the destination cannot be written"},
      {"strlen of a text without its 0",
       [](char* b, char*) {
         memcpy(b, "12345678", 8);
         strlen(b);
       },
       "strlen: the text is not a terminated text"},
      {"ZeroFill past the end", [](char* b, char*) { ZeroFill(b, 9); },
       "ZeroFill: the block cannot be written"},
      {"WsToUtf8 with a limit past the end",
       [](char* b, char*) {
         WideString* ws = WsAlloc(4);
         WsToUtf8(ws, b, nullptr, 9);
         WsFree(ws);
       },
       "WsToUtf8: the output cannot be written"},
      {"ShowMessage of a freed text", [](char*, char* f) { ShowMessage(1, f); },
       "ShowMessage: the text is not a terminated text"},
      {"FileOpen of a freed path", [](char*, char* f) { FileOpen(f, kOpenRead, 0, nullptr); },
       "FileOpen: the path is not a terminated text"},
      {"a wide string freed",
       [](char*, char*) {
         WideString* ws = WsAlloc(4);
         WsFree(ws);
         WsAppendUnit(ws, 'a');
       },
       "WsAppendUnit: the wide string or its units are not the program's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Phone phone;
    char* block = static_cast<char*>(malloc(8));
    char* freed = static_cast<char*>(malloc(8));
    ASSERT_NE(block, nullptr);
    strcpy(freed, "gone");
    free(freed);
    c.call(block, freed);
    ASSERT_EQ(phone.faults().size(), 1u);
    EXPECT_NE(phone.faults()[0].find(c.fault), std::string::npos) << phone.faults()[0];
    free(block);  // nothing was written outside it: its guards are intact
    EXPECT_EQ(phone.faults().size(), 1u);
    EXPECT_EQ(phone.live_blocks(), 0);
  }
}

// The guard bytes around a block catch a program writing outside it itself,
// when the block is freed or, for one still held, when the program closes.
TEST(SimMemory, OverwrittenGuardsAreFoundOnFreeAndAtClose) {
  for (bool freed : {true, false}) {
    SCOPED_TRACE(freed ? "freed" : "held at close");
    sim::Phone phone;
    unsigned char data[40] = {};
    static const int kStates[1] = {-11};
    static std::uint16_t name_body[8];
    static CsmDescriptor desc = {nullptr, nullptr, {0, 0, 0, 0}, nullptr, 40, 1, kStates,
                                 {name_body, kWideMarker1, kWideMarker2, 0, 7, 0}};
    CsmCreate(&desc, data, 0);
    auto* block = static_cast<unsigned char*>(malloc(5));
    // The program's own store one past the end, as it would do it.
    volatile unsigned char* past = block + 5;
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(const_cast<unsigned char*>(past), 1);
#endif
    *past = 0;
    if (freed) free(block);
    phone.Close();
    ASSERT_EQ(phone.faults().size(), 1u);
    EXPECT_NE(phone.faults()[0].find(freed ? "free: the bytes around a heap block of 5 bytes"
                                           : "close: the bytes around a heap block of 5 bytes"),
              std::string::npos)
        << phone.faults()[0];
  }
}

// ------------------------------------------------------- wide strings ----

std::u16string Units(const WideString* ws) {
  return std::u16string(reinterpret_cast<const char16_t*>(ws->body + 1),
                        static_cast<std::size_t>(WsLength(ws)));
}

class SimWideTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (WideString* ws : owned_) WsFree(ws);
    EXPECT_EQ(phone_.live_blocks(), 0);
  }
  WideString* Alloc(int capacity) {
    WideString* ws = WsAlloc(capacity);
    owned_.push_back(ws);
    return ws;
  }

  sim::Phone phone_;
  std::vector<WideString*> owned_;
};

TEST_F(SimWideTest, AllocAppendTruncateKeepToTheCapacity) {
  WideString* ws = Alloc(3);
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(ws->maxlen, 3);
  EXPECT_EQ(ws->marker1, kWideMarker1);
  EXPECT_EQ(ws->marker2, kWideMarker2);
  EXPECT_EQ(WsLength(ws), 0);
  for (int unit : std::initializer_list<int>{'a', 0x10D, 0xFFFF, 'z'}) WsAppendUnit(ws, unit);
  EXPECT_EQ(Units(ws), (std::u16string{u'a', u'\u010D', u'\uFFFF'}));  // 'z' did not fit
  WsTruncate(ws, 1);
  EXPECT_EQ(Units(ws), u"a");
  WsTruncate(ws, 5);  // never lengthens
  EXPECT_EQ(WsLength(ws), 1);
  WsTruncate(ws, 0);
  EXPECT_EQ(WsLength(ws), 0);
  EXPECT_EQ(WsAlloc(-1), nullptr);
}

TEST_F(SimWideTest, FormatTakesWideAndEightBitTextsAndCaps) {
  WideString* name = Alloc(10);
  WsAppendUnit(name, 0x17D);  // Ž
  WsAppendUnit(name, 'x');
  WideString* ws = Alloc(12);
  EXPECT_EQ(WsFormat(ws, "Dorvel 0.59"), 11);
  EXPECT_EQ(Units(ws), u"Dorvel 0.59");
  // 8-bit bytes become the units of their values; "%w" copies the units.
  EXPECT_EQ(WsFormat(ws, "[%s|%w]", "a\xE8", name), 7);
  EXPECT_EQ(Units(ws), (std::u16string{u'[', u'a', u'\u00E8', u'|', u'\u017D', u'x', u']'}));
  // The content is cut at the capacity.
  EXPECT_EQ(WsFormat(ws, "%s%s", "0123456789", "abcdef"), 12);
  EXPECT_EQ(Units(ws), u"0123456789ab");
  // Formatting a string into itself reads the old content first.
  WsFormat(name, "%w%w", name, name);
  EXPECT_EQ(Units(name), u"\u017Dx\u017Dx");
  // Numbers as sprintf has them; "%%" is one '%'.
  EXPECT_EQ(WsFormat(ws, "%d%%|%03x", -7, 10), 7);
  EXPECT_EQ(Units(ws), u"-7%|00a");
  WsFormat(ws, "%s|%w", static_cast<const char*>(nullptr), static_cast<WideString*>(nullptr));
  EXPECT_EQ(Units(ws), u"|");
  EXPECT_TRUE(phone_.faults().empty());
}

TEST_F(SimWideTest, FormatsIntoAStaticHeader) {
  std::uint16_t body[140] = {};
  WideString header{body, kWideMarker1, kWideMarker2, 0, 139, 0};
  EXPECT_EQ(WsFormat(&header, "Dorvel 0.59"), 11);
  EXPECT_EQ(body[0], 11);
  EXPECT_EQ(body[1], 'D');
}

TEST_F(SimWideTest, ToUtf8StopsAtTheLastWholeCharacter) {
  WideString* ws = Alloc(10);
  // a (1 byte), é (2), € (3), U+1F600 as a surrogate pair (4): 10 bytes.
  for (int unit : std::initializer_list<int>{'a', 0xE9, 0x20AC, 0xD83D, 0xDE00}) WsAppendUnit(ws, unit);
  const std::string all = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  struct Case {
    int limit;
    std::size_t bytes;  // of `all` that fit with the terminating 0
  };
  for (Case c : {Case{11, 10}, Case{12, 10}, Case{10, 6}, Case{7, 6}, Case{6, 3}, Case{4, 3},
                 Case{3, 1}, Case{2, 1}, Case{1, 0}}) {
    char out[32];
    std::memset(out, 'X', sizeof out);
    int length = -1;
    EXPECT_EQ(WsToUtf8(ws, out, &length, c.limit), static_cast<int>(c.bytes)) << c.limit;
    EXPECT_EQ(length, static_cast<int>(c.bytes));
    EXPECT_EQ(std::string(out), all.substr(0, c.bytes)) << c.limit;
    EXPECT_EQ(out[c.bytes + 1], 'X') << "wrote past the text, limit " << c.limit;
  }
  char untouched = 'X';
  EXPECT_EQ(WsToUtf8(ws, &untouched, nullptr, 0), 0);  // no room even for the 0
  EXPECT_EQ(untouched, 'X');
}

TEST_F(SimWideTest, ToUtf8ReplacesLoneSurrogates) {
  WideString* ws = Alloc(4);
  for (int unit : std::initializer_list<int>{0xDC00, 'a', 0xD800}) WsAppendUnit(ws, unit);
  char out[16];
  int length = 0;
  WsToUtf8(ws, out, &length, 2 * WsLength(ws) + 1);
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)), "\xEF\xBF\xBD" "a");
  WsToUtf8(ws, out, &length, 16);
  EXPECT_EQ(std::string(out), "\xEF\xBF\xBD" "a\xEF\xBF\xBD");
}

// ----------------------------------------------------- state machines ----

struct Seen {
  std::vector<std::string> events;
  CsmRecord* created = nullptr;
  int last_code = 0;
  const void* last_data = nullptr;
  std::string last_text;  // the text last_data pointed to, during the call
  bool stop = false;      // the program stops for good once this call returns
};
Seen* g_seen = nullptr;

void Later() { g_seen->events.push_back("later"); }
void LockAndLeave() { SchedLock(); }

int OnMessage(CsmRecord* csm, const CsmMessage* msg) {
  g_seen->events.push_back("message");
  g_seen->last_code = msg->code;
  g_seen->last_data = msg->data0;
  g_seen->last_text = msg->data0 != nullptr ? static_cast<const char*>(msg->data0) : "";
  // While its message is processed, the queue marks this CSM.
  EXPECT_EQ(CsmRoot()->queue->processing, csm);
  RunLater(Later);
  if (msg->code == 99) SchedLock();  // leaves the lock held: a fault
  if (msg->code == 77) g_seen->stop = true;
  return 1;
}
void OnCreate(CsmRecord* csm) {
  g_seen->events.push_back("create");
  g_seen->created = csm;
}
void OnClose(CsmRecord*) {
  g_seen->events.push_back("close");
  RunLater(Later);
}

std::uint16_t g_name_body[140];
const int kStates[1] = {-11};
CsmDescriptor g_desc = {OnMessage, OnCreate, {0, 0, 0, 0}, OnClose, 40, 1, kStates,
                        {g_name_body, kWideMarker1, kWideMarker2, 0, 139, 0}};

class SimCsmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = &seen_;
    phone_.SetTrace(&trace_);
    WsFormat(&g_desc.name, "Test %s", "CSM");
  }
  void TearDown() override { g_seen = nullptr; }

  sim::Phone phone_;
  std::ostringstream trace_;
  Seen seen_;
};

TEST_F(SimCsmTest, CreateNotesTheLockAndTheMarkedCsm) {
  CsmQueue* queue = CsmRoot()->queue;
  CsmRecord* loader = queue->processing;
  EXPECT_NE(loader, queue->first);
  unsigned char data[40] = {};
  // Outside the lock, with the loader marked.
  CsmCreate(&g_desc, data, 0);
  ASSERT_TRUE(phone_.program_created());
  phone_.Close();
  // Under the lock, with the first CSM marked.
  SchedLock();
  queue->processing = queue->first;
  CsmCreate(&g_desc, data, 0);
  queue->processing = loader;
  SchedUnlock();
  const auto creates = test::OpsNamed(ParseTrace(trace_.str()), "csm_create");
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(creates[0], (nlohmann::json{{"op", "csm_create"},
                                        {"name", "Test CSM"},
                                        {"locked", false},
                                        {"marked_first", false}}));
  EXPECT_EQ(creates[1]["locked"], true);
  EXPECT_EQ(creates[1]["marked_first"], true);
  EXPECT_TRUE(phone_.faults().empty());
}

TEST_F(SimCsmTest, MessagesReachTheProgramAndRunLaterWaitsForTheReturn) {
  unsigned char data[40] = {};
  const int id = CsmCreate(&g_desc, data, 0);
  ASSERT_NE(seen_.created, nullptr);
  EXPECT_EQ(CsmFind(id), seen_.created);
  const char text[] = "4:\\ZBin\\etc\\Dorvel_ex.bcfg";
  phone_.Deliver(0xDEAF, text);
  EXPECT_EQ(seen_.last_code, 0xDEAF);
  // The sender's text, as a copy in the firmware's memory.
  EXPECT_NE(seen_.last_data, static_cast<const void*>(text));
  EXPECT_EQ(seen_.last_text, text);
  phone_.Deliver(2);
  EXPECT_EQ(seen_.last_data, nullptr);
  phone_.Close();
  phone_.Deliver(1, nullptr);  // nobody to deliver to any more
  EXPECT_EQ(seen_.events, (std::vector<std::string>{"create", "message", "later", "message",
                                                    "later", "close", "later"}));
  EXPECT_EQ(test::OpSequence(ParseTrace(trace_.str())),
            (std::vector<std::string>{"csm_create", "message", "message", "csm_close", "message"}));
  EXPECT_EQ(CsmFind(id), nullptr);
}

TEST_F(SimCsmTest, UnbalancedSchedulerLockIsAFault) {
  unsigned char data[40] = {};
  CsmCreate(&g_desc, data, 0);
  phone_.Deliver(99, nullptr);
  ASSERT_EQ(phone_.faults().size(), 1u);
  SchedUnlock();  // without a lock
  EXPECT_EQ(phone_.faults().size(), 2u);
  RunLater(LockAndLeave);
  phone_.Deliver(1, nullptr);
  EXPECT_EQ(phone_.faults().size(), 3u);
}

TEST_F(SimCsmTest, IdleScreenStatesAnswerFindAndTopQueries) {
  CsmRootRecord* root = CsmRoot();
  CsmRecord* idle = CsmFind(root->idle_id);
  ASSERT_NE(idle, nullptr);
  EXPECT_NE(GuiOnTop(idle->gui_id), 0);
  EXPECT_EQ(GuiOnTop(idle->gui_id + 1), 0);
  EXPECT_EQ(root->queue->first, idle);
  phone_.SetIdleState(sim::IdleState::kHidden);
  EXPECT_EQ(CsmFind(root->idle_id), idle);
  EXPECT_EQ(GuiOnTop(idle->gui_id), 0);
  phone_.SetIdleState(sim::IdleState::kNone);
  EXPECT_EQ(CsmFind(root->idle_id), nullptr);
  phone_.SetIdleState(sim::IdleState::kTop);
  EXPECT_NE(GuiOnTop(idle->gui_id), 0);

  EXPECT_NE(KeypadUnlocked(), 0);
  phone_.SetKeypadLocked(true);
  EXPECT_EQ(KeypadUnlocked(), 0);
  EXPECT_NE(DrawGateQuery(), 0);
  phone_.SetDrawGate(false);
  EXPECT_EQ(DrawGateQuery(), 0);
}

TEST_F(SimCsmTest, ReleaseRoutineRecordsTheImageOnceAndFreesBlocks) {
  ReleaseRoutine release = FreeRoutineAddress();
  void* block = malloc(3);
  release(block);  // an ordinary block goes back like free
  EXPECT_EQ(phone_.live_blocks(), 0);
  release(ELF_BEGIN);
  EXPECT_TRUE(phone_.image_released());
  release(ELF_BEGIN);
  EXPECT_EQ(phone_.faults().size(), 1u);
  EXPECT_EQ(test::OpsNamed(ParseTrace(trace_.str()), "image_released").size(), 1u);
}

TEST_F(SimCsmTest, DateAndMessageBox) {
  phone_.SetDate(2024, 2, 29);
  CalendarDate date{};
  ClockTime time{};
  DateTimeNow(&date, &time);
  EXPECT_EQ(date.year, 2024u);
  EXPECT_EQ(date.month, 2);
  EXPECT_EQ(date.day, 29);
  ShowMessage(1, "Dorvel config updated!\xE8");
  const auto shown = test::OpsNamed(ParseTrace(trace_.str()), "show_message");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(test::TraceBytes(shown[0]["text"]), "Dorvel config updated!\xE8");
}

// The host build's program, but one that stops for good in the callback
// that set Seen::stop, as the phone image stops at a fault.
class StoppingProgram final : public sim::Program {
 public:
  void Attach(sim::Phone& phone) override { host_.Attach(phone); }
  const sim::ProgramLayout& layout() const override { return host_.layout(); }
  sim::AddressSpace& memory() override { return host_.memory(); }
  sim::MappedRegion Map(std::size_t bytes, std::string_view what) override {
    return host_.Map(bytes, what);
  }
  bool Start() override { return host_.Start(); }
  std::optional<std::uint32_t> Call(sim::Address routine, sim::RoutineType type,
                                    std::span<const sim::Address> args) override {
    std::optional<std::uint32_t> result = host_.Call(routine, type, args);
    if (g_seen->stop) stopped_ = true;
    return stopped_ ? std::nullopt : result;
  }
  bool stopped() const override { return stopped_; }
  std::optional<sim::Address> Global(std::string_view name) override { return host_.Global(name); }
  sim::Address ImageBegin() override { return host_.ImageBegin(); }
  sim::Address ReleaseRoutine() override { return host_.ReleaseRoutine(); }

 private:
  sim::HostProgram host_;
  bool stopped_ = false;
};

// Once the program stopped, the phone calls it no more and the trace ends
// with the message it stopped in: no record of a message or a close it does
// not get, nor of the routines it left.
TEST(SimStoppedProgram, GetsNothingMoreAndTheTraceSaysNothingMore) {
  Seen seen;
  g_seen = &seen;
  std::ostringstream trace;
  {
    sim::Phone phone({}, {}, std::make_unique<StoppingProgram>());
    phone.SetTrace(&trace);
    WsFormat(&g_desc.name, "Test %s", "CSM");
    unsigned char data[40] = {};
    CsmCreate(&g_desc, data, 0);
    phone.Deliver(1);
    phone.Deliver(77);  // stops in it
    ASSERT_TRUE(phone.program_stopped());
    phone.Deliver(1);
    EXPECT_TRUE(phone.Deliver(0xDEAF, "4:\\ZBin\\etc\\Dorvel_ex.bcfg"));
    phone.Close();
    EXPECT_TRUE(phone.faults().empty());
  }
  g_seen = nullptr;
  EXPECT_EQ(seen.events, (std::vector<std::string>{"create", "message", "later", "message"}));
  EXPECT_EQ(test::OpSequence(ParseTrace(trace.str())),
            (std::vector<std::string>{"csm_create", "message", "message"}));
}

// An observer hears of the background fetch, every draw (with the image, or
// none for a missing file), every restore of the idle screen (as it
// happened: clipped, none when nothing of it was on the screen), every
// repaint, every message box and the end of each callback, in the order
// they happen, and the trace is the same with or without it.
class Listener : public sim::ScreenObserver {
 public:
  void CanvasFetched() override { events.push_back("canvas"); }
  void ImageDrawn(int x, int y, const char* path, const sim::RgbaImage* image) override {
    events.push_back("draw " + std::to_string(x) + "," + std::to_string(y) + " " + path +
                     (image != nullptr ? " " + std::to_string(image->width) : " none"));
  }
  void Restored(int x1, int y1, int x2, int y2) override {
    events.push_back("restore " + std::to_string(x1) + "," + std::to_string(y1) + " " +
                     std::to_string(x2) + "," + std::to_string(y2));
  }
  void Repainted() override { events.push_back("repaint"); }
  void MessageShown(const char* text) override { events.push_back(std::string("box ") + text); }
  void CallbackReturned(Callback which) override {
    events.push_back(which == Callback::kMessage ? "message returned" : "close returned");
  }
  std::vector<std::string> events;
};

TEST(SimObserver, HearsWhatTheProgramShowsAndLeavesTheTraceAlone) {
  Seen seen;
  g_seen = &seen;
  test::PhoneFolder folder;
  test::WriteSolidPng(folder.root() / "4" / "a.png", 3, 2, 255, 255, 255);
  std::string traces[2];
  for (int watched = 0; watched < 2; ++watched) {
    std::ostringstream trace;
    Listener listener;
    {
      sim::Phone phone(folder.root());
      phone.SetTrace(&trace);
      if (watched) phone.SetObserver(&listener);
      unsigned char data[40] = {};
      CsmCreate(&g_desc, data, 0);
      phone.Deliver(1, nullptr);
      const Canvas canvas = IdleCanvas();
      ImageDraw(5, 6, "4:\\a.png");
      ImageDraw(-1, 0, "4:\\missing.png");
      CanvasRestore(canvas, -5, 10, 300, 12, 1);  // told clipped to the screen
      CanvasRestore(canvas, 300, 10, 400, 12, 1);  // nothing of it on the screen
      int other = 0;
      CanvasRestore(&other, 0, 0, 10, 10, 1);  // not the idle screen: nothing restored
      ShowMessage(1, "hello");
      phone.SetIdleState(sim::IdleState::kHidden);
      phone.SetIdleState(sim::IdleState::kTop);  // back on top: repainted
      phone.Close();
    }
    traces[watched] = trace.str();
    if (!watched) continue;
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"message returned", "canvas", "draw 5,6 4:\\a.png 3",
                                        "draw -1,0 4:\\missing.png none", "restore 0,10 239,12",
                                        "box hello", "repaint", "close returned"}));
  }
  EXPECT_EQ(traces[0], traces[1]);
  g_seen = nullptr;
}

}  // namespace
}  // namespace dorvel
