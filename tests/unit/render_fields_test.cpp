// Field records: find-or-create by anchor, chains in order of creation, the
// box a clear repaints (placed by the alignment the record was drawn with),
// release of the whole table, and what happens when no record can be had.
#include <gtest/gtest.h>

#include "render_fixture.h"

namespace dorvel {
namespace {

using FieldRecords = test::RenderTest;

Dim* const kUnwritten = reinterpret_cast<Dim*>(0x1);

TEST_F(FieldRecords, FindDimCreatesOnceThenFindsTheSameRecord) {
  Dim* first = nullptr;
  ASSERT_EQ(FindDim(10, 319, &first), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->x, 10);
  EXPECT_EQ(first->width, 0);
  EXPECT_EQ(first->height, 0);
  EXPECT_EQ(first->align, 0);
  EXPECT_EQ(first->lines, 0);
  EXPECT_EQ(first->scroll, 0);
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(ycoord[319], first);

  Dim* again = nullptr;
  ASSERT_EQ(FindDim(10, 319, &again), 0);
  EXPECT_EQ(again, first);
  EXPECT_EQ(RecordCount(), 1);
  EXPECT_EQ(phone_->live_blocks(), 1);
}

TEST_F(FieldRecords, RowsOutsideTheScreenHaveNoRecord) {
  for (std::int16_t y : {std::int16_t{320}, std::int16_t{-1}, std::int16_t{32767},
                         std::int16_t{-32768}}) {
    Dim* out = kUnwritten;
    EXPECT_EQ(FindDim(10, y, &out), -1) << y;
    EXPECT_EQ(out, kUnwritten) << "out must stay unwritten, y " << y;
    GetDim(10, y, &out);
    EXPECT_EQ(out, nullptr) << y;
  }
  EXPECT_EQ(RecordCount(), 0);
  EXPECT_EQ(phone_->live_blocks(), 0);
}

TEST_F(FieldRecords, ChainKeepsOrderOfCreationAndEachKeyFindsItsOwn) {
  Dim *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(FindDim(30, 50, &a), 0);
  ASSERT_EQ(FindDim(10, 50, &b), 0);
  ASSERT_EQ(FindDim(-20, 50, &c), 0);
  EXPECT_EQ(ycoord[50], a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(c->next, nullptr);

  // Finding an older key again neither moves nor duplicates it.
  Dim* found = nullptr;
  ASSERT_EQ(FindDim(10, 50, &found), 0);
  EXPECT_EQ(found, b);
  EXPECT_EQ(RecordCount(), 3);

  for (auto [x, want] : {std::pair{30, a}, {10, b}, {-20, c}}) {
    Dim* got = nullptr;
    GetDim(static_cast<std::int16_t>(x), 50, &got);
    EXPECT_EQ(got, want) << x;
  }
  // Same x on another row is another key.
  Dim* other_row = nullptr;
  GetDim(10, 51, &other_row);
  EXPECT_EQ(other_row, nullptr);
}

TEST_F(FieldRecords, GetDimOfAnUndrawnKeyChangesNothing) {
  Dim* a = nullptr;
  ASSERT_EQ(FindDim(10, 50, &a), 0);
  Dim* out = kUnwritten;
  GetDim(11, 50, &out);
  EXPECT_EQ(out, nullptr);
  GetDim(10, 0, &out);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(RecordCount(), 1);
  EXPECT_EQ(a->next, nullptr);
}

TEST_F(FieldRecords, FillDimZeroesEverythingButTheKey) {
  Dim d{1, 2, 3, 4, 5, 6, &d};
  FillDim(&d, -7);
  EXPECT_EQ(d.x, -7);
  EXPECT_EQ(d.width, 0);
  EXPECT_EQ(d.height, 0);
  EXPECT_EQ(d.align, 0);
  EXPECT_EQ(d.lines, 0);
  EXPECT_EQ(d.scroll, 0);
  EXPECT_EQ(d.next, nullptr);
}

// A record with a 40 x 12 (or 41 x 12) box at anchor (100, 50), drawn with
// the given alignment: the clear repaints exactly that box.
struct ClearCase {
  int width;
  std::uint8_t recorded_align;
  const char* restore;
};

void PrintTo(const ClearCase& c, std::ostream* out) {
  *out << "width " << c.width << " align " << int{c.recorded_align};
}

class ClearFieldBox : public test::RenderTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(ClearFieldBox, RepaintsTheBoxWhereItWasDrawn) {
  const ClearCase& c = GetParam();
  Dim* d = nullptr;
  ASSERT_EQ(FindDim(100, 50, &d), 0);
  d->width = static_cast<std::int16_t>(c.width);
  d->height = 12;
  d->align = c.recorded_align;
  d->lines = 3;
  d->scroll = 5;
  // The caller's alignment differs on purpose: it must not move the box.
  ClearField(100, 50, (c.recorded_align + 1) % 3);
  EXPECT_EQ(Events(), std::vector<std::string>{c.restore});
  EXPECT_EQ(d->width, 0);
  EXPECT_EQ(d->align, 0);
  EXPECT_EQ(d->lines, 0);
  EXPECT_EQ(d->scroll, 0);
  EXPECT_EQ(d->height, 12);

  // A cleared record is not cleared again.
  ClearField(100, 50, c.recorded_align);
  EXPECT_TRUE(Events().empty());
}

INSTANTIATE_TEST_SUITE_P(Alignments, ClearFieldBox,
                         ::testing::Values(ClearCase{40, 0, "restore 100 50 139 61"},
                                           ClearCase{40, 1, "restore 80 50 119 61"},
                                           ClearCase{40, 2, "restore 60 50 99 61"},
                                           ClearCase{40, 3, "restore 0 50 39 61"},
                                           ClearCase{41, 1, "restore 80 50 120 61"},
                                           ClearCase{41, 2, "restore 59 50 99 61"}));

TEST_F(FieldRecords, ClearFieldOfAnEmptyRecordRepaintsNothingButResetsIt) {
  Dim* d = nullptr;
  ASSERT_EQ(FindDim(100, 50, &d), 0);
  d->height = 12;
  d->align = 2;
  d->lines = 2;
  d->scroll = 4;
  ClearField(100, 50, 0);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(d->lines, 0);
  EXPECT_EQ(d->scroll, 0);
  EXPECT_EQ(d->align, 0);
  EXPECT_EQ(d->height, 12);
}

TEST_F(FieldRecords, ClearFieldWithoutARecordDoesNothing) {
  ClearField(100, 50, 0);
  ClearField(100, 320, 0);
  ClearField(100, -5, 0);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(RecordCount(), 0);
}

TEST_F(FieldRecords, FreeDynVarForgetsEveryRecord) {
  Dim* d = nullptr;
  for (auto [x, y] : {std::pair{10, 0}, {20, 0}, {30, 0}, {10, 319}, {5, 160}}) {
    ASSERT_EQ(FindDim(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), &d), 0);
    d->width = 9;
    d->height = 9;
  }
  EXPECT_EQ(phone_->live_blocks(), 5);
  FreeDynVar();
  EXPECT_EQ(phone_->live_blocks(), 0);
  for (Dim* head : ycoord) EXPECT_EQ(head, nullptr);

  // Nothing to clear any more, and the next find makes a fresh record.
  ClearField(10, 0, 0);
  EXPECT_TRUE(Events().empty());
  ASSERT_EQ(FindDim(10, 0, &d), 0);
  EXPECT_EQ(d->width, 0);
  EXPECT_EQ(d->height, 0);
}

TEST_F(FieldRecords, FreeDimReleasesTheWholeChainFromItsHead) {
  Dim* d = nullptr;
  for (int x = 0; x < 5; ++x) ASSERT_EQ(FindDim(static_cast<std::int16_t>(x), 7, &d), 0);
  ASSERT_EQ(FindDim(0, 8, &d), 0);
  FreeDim(ycoord[7]);
  ycoord[7] = nullptr;
  EXPECT_EQ(phone_->live_blocks(), 1);  // only the record of row 8
}

// When memory is short no record is made: the anchor answers -1 like a row
// off the screen, nothing is linked, and the next try succeeds.
TEST_F(FieldRecords, FindDimWithoutMemoryMakesNoRecord) {
  phone_->FailAllocation(1);
  Dim* out = kUnwritten;
  EXPECT_EQ(FindDim(10, 50, &out), -1);
  EXPECT_EQ(out, kUnwritten);
  EXPECT_EQ(ycoord[50], nullptr);

  Dim* head = nullptr;
  ASSERT_EQ(FindDim(10, 50, &head), 0);
  phone_->FailAllocation(1);
  EXPECT_EQ(FindDim(20, 50, &out), -1);
  EXPECT_EQ(out, kUnwritten);
  EXPECT_EQ(head->next, nullptr);

  ASSERT_EQ(FindDim(20, 50, &out), 0);
  EXPECT_EQ(head->next, out);
  EXPECT_EQ(RecordCount(), 2);
}

TEST_F(FieldRecords, InitDynVarMakesAZeroedFontTableOfMaxPlusOneSlots) {
  maxFontNum = 3;
  InitDynVar();
  ASSERT_NE(fontPath, nullptr);
  EXPECT_EQ(phone_->live_blocks(), 1);
  for (int i = 0; i <= 3; ++i) {
    EXPECT_EQ(fontPath[i].path, nullptr);
    EXPECT_EQ(fontPath[i].codeOffset, 0);
    EXPECT_EQ(fontPath[i].fullfont, 0);
  }
}

TEST_F(FieldRecords, InitDynVarWithoutMemoryLeavesNoTable) {
  maxFontNum = 1;
  phone_->FailAllocation(1);
  InitDynVar();
  EXPECT_EQ(fontPath, nullptr);
  EXPECT_EQ(phone_->live_blocks(), 0);
}

}  // namespace
}  // namespace dorvel
