// Fixed-pitch font catalogue over the fonts installed on this machine.
#include "screen_fixture.h"

#include "shell/fontcat.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

// Queries the catalogue of fixed-pitch fonts under different code pages, weights and name filters,
// and checks the list the screen keeps for itself. The filters are the global strings
// Main.fontInclude and Main.fontExclude, which the fixture empties around each test. Query fetches
// a list and trims it to its entries, and Of picks those of one face. Results depend on the
// installed fonts, so the tests need DejaVu Sans Mono, Liberation Mono and Terminus.
class FontCatTest : public ::testing::Test {
protected:
  void SetUp() override {
    Main.fontInclude[0] = 0;
    Main.fontExclude[0] = 0;
  }
  void TearDown() override { SetUp(); }
  static std::vector<OT_FONTENTRY> Query(LONG cp, bool bold = false, LONG capacity = 512) {
    std::vector<OT_FONTENTRY> list((size_t)capacity);
    LONG n = ot_QueryFixedFonts(list.data(), capacity, nullptr, cp, bold);
    // The count must stay below the capacity, because the terminator needs a slot of its own; the
    // next line reads that slot.
    EXPECT_LT(n, capacity);
    EXPECT_EQ(list[(size_t)n].face[0], 0); // the terminator
    list.resize((size_t)n);
    return list;
  }
  static std::vector<OT_FONTENTRY> Of(const std::vector<OT_FONTENTRY>& l, const char* face) {
    std::vector<OT_FONTENTRY> r;
    for (const OT_FONTENTRY& e : l)
      if (std::strcmp(e.face, face) == 0) r.push_back(e);
    return r;
  }
};

TEST_F(FontCatTest, InstalledFacesAreListedWithSaneSizes) {
  auto list = Query(437);
  for (const char* face : {"DejaVu Sans Mono", "Liberation Mono", "Terminus"})
    EXPECT_FALSE(Of(list, face).empty()) << face;
  for (const OT_FONTENTRY& e : list) {
    EXPECT_GT(e.cellh, 4) << e.face;
    EXPECT_GT(e.cellw, 3) << e.face;
    EXPECT_TRUE(e.oemFit) << e.face; // asked for the OEM set
  }
  auto dv = Of(list, "DejaVu Sans Mono");
  EXPECT_LE(dv.size(), 23u);
  // Strictly rising heights also rule out the same size listed twice.
  for (size_t i = 1; i < dv.size(); i++) EXPECT_GT(dv[i].cellh, dv[i - 1].cellh);
  // a listed size loads as that size
  auto term = Of(list, "Terminus");
  ASSERT_FALSE(term.empty());
  OS_FONTPROBE p;
  ASSERT_TRUE(os_FontProbe("Terminus", term[0].cellh, 400, 437, &p));
  EXPECT_EQ(p.height, term[0].cellh);
  EXPECT_EQ(p.width, term[0].cellw);
}

TEST_F(FontCatTest, IncludeAndExcludeLists) {
  // Names match whatever their case, and a name that no font has is simply passed over.
  std::snprintf(Main.fontInclude, sizeof Main.fontInclude, "%s", "liberation mono|Nothing Here");
  auto list = Query(-1);
  ASSERT_FALSE(list.empty());
  for (const OT_FONTENTRY& e : list) EXPECT_STREQ(e.face, "Liberation Mono");
  std::snprintf(Main.fontExclude, sizeof Main.fontExclude, "%s", "Liberation Mono");
  // The face is now in both lists, and exclusion wins.
  EXPECT_TRUE(Query(-1).empty());
  Main.fontInclude[0] = 0;
  auto rest = Query(-1);
  EXPECT_TRUE(Of(rest, "Liberation Mono").empty());
  EXPECT_FALSE(Of(rest, "DejaVu Sans Mono").empty());
}

TEST_F(FontCatTest, BoldScalableEntriesCarryAStar) {
  std::snprintf(Main.fontInclude, sizeof Main.fontInclude, "%s", "DejaVu Sans Mono|Terminus");
  auto list = Query(850, true);
  // The star is part of the face name, so the plain name finds nothing in a bold list.
  EXPECT_FALSE(Of(list, "DejaVu Sans Mono*").empty());
  EXPECT_TRUE(Of(list, "DejaVu Sans Mono").empty());
  EXPECT_FALSE(Of(list, "Terminus").empty()); // bitmap faces are not made bold
}

TEST_F(FontCatTest, CapacityStopsTheList) {
  auto list = Query(-1, false, 4);
  // Four slots give three entries and the terminator; a single slot, as below, has room for the
  // terminator only.
  EXPECT_EQ(list.size(), 3u);
  OT_FONTENTRY one[1];
  EXPECT_EQ(ot_QueryFixedFonts(one, 1, nullptr, -1, FALSE), 0);
  EXPECT_EQ(one[0].face[0], 0);
}

TEST_F(FontCatTest, FaceListsIgnoreCase) {
  EXPECT_TRUE(ot_ListHasFace("A|terminus|B", "Terminus"));
  // Whole names between the bars are compared, so a name that merely begins alike does not count.
  EXPECT_FALSE(ot_ListHasFace("A|terminus2", "Terminus"));
  EXPECT_FALSE(ot_ListHasFace("", "Terminus"));
  EXPECT_TRUE(ot_ListHasFace("x||Terminus", "TERMINUS"));
}

TEST_F(FontCatTest, ScreenKeepsItsListPerCodePage) {
  Main.hwndTerm = nullptr;
  ASSERT_EQ(vio_Init(80, 24), 0);
  const OT_FONTENTRY* t1 = nullptr;
  LONG n1 = vio_QueryFonts(&t1);
  EXPECT_GT(n1, 0);
  EXPECT_TRUE(vio.fontsBuilt);
  // The impossible width marks the kept list: it survives a second query and vanishes once the
  // code page changes, which shows a rebuild.
  vio.fonts[0].cellw = 999; // a kept list is not rebuilt
  const OT_FONTENTRY* t2 = nullptr;
  vio_QueryFonts(&t2);
  EXPECT_EQ(t2[0].cellw, 999);
  vio_SetCodePage(1251);
  vio_QueryFonts(&t2);
  EXPECT_NE(t2[0].cellw, 999);
  // a face the machine does not have falls back to a listed one
  EXPECT_EQ(vio_SetFont("No Such Face Anywhere  8 X 16"), 0);
  EXPECT_GT(vio.cellw, 0);
  vio_Cleanup();
}

TEST_F(FontCatTest, OemListLeavesOutFacesWithoutTheOemSet) {
  auto any = Query(-1);
  std::set<std::string> oem;
  // Face and height together form the key, as one face appears once per size.
  for (const OT_FONTENTRY& e : Query(437)) oem.insert(std::string(e.face) + " " + std::to_string(e.cellh));
  int ansiOnly = 0;
  for (const OT_FONTENTRY& e : any) {
    // Entries that fit the OEM set may be in both lists; only the others must be absent from the
    // 437 list.
    if (e.oemFit) continue;
    ansiOnly++;
    EXPECT_EQ(oem.count(std::string(e.face) + " " + std::to_string(e.cellh)), 0u) << e.face;
  }
  if (ansiOnly == 0) GTEST_SKIP() << "every fixed-pitch face here covers the OEM set";
}

TEST_F(FontCatTest, NoFontsEndsTheProgramWith99) {
  // This style starts the test binary afresh for the child, which avoids forking a process that
  // may already run threads. The filter set inside the block changes only the child's copy of
  // Main.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::snprintf(Main.fontInclude, sizeof Main.fontInclude, "%s", "No Such Face At All");
        Main.hwndTerm = nullptr;
        vio_Init(80, 24);
        vio_QueryFonts(nullptr);
      },
      ::testing::ExitedWithCode(99), "");
}
