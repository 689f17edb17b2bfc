/*
 * Tests the owning array ObjectFactoryT with an element type that counts its living instances. The
 * fixture expects that count to be zero after each test, so a leak or a double delete shows even
 * where the body doesn't look. Ids joins the ids in order, which lets one comparison cover order
 * and content after an edit. The container owns what it is handed, and only Take gives an object
 * back to the caller.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/ObjectFactoryT.h"

namespace {

// Counts live instances so that leaks and double deletes show.
struct Tracked {
  static int live;
  int id = -1;
  Tracked() { ++live; }
  explicit Tracked(int i) : id(i) { ++live; }
  ~Tracked() { --live; }
};
int Tracked::live = 0;

std::string Ids(const ObjectFactoryT<Tracked>& f) {
  std::string out;
  for (int32_t i = 0; i < f.Count(); ++i) out += std::to_string(f[i]->id) + " ";
  return out;
}

class ObjectFactoryTest : public testing::Test {
 protected:
  // The locals of the test body are gone by now, so containers declared there have already deleted
  // their objects.
  void TearDown() override { EXPECT_EQ(Tracked::live, 0); }
};

}  // namespace

TEST_F(ObjectFactoryTest, ResizeRules) {
  {
    ObjectFactoryT<Tracked> f;
    EXPECT_TRUE(f.Resize(3));
    EXPECT_EQ(f.Count(), 3);
    EXPECT_EQ(Tracked::live, 3);
    f[0]->id = 10;
    // Resizing must not move the objects: this pointer stays valid as the array grows to 5 and
    // shrinks to 1.
    Tracked* kept = f[0];
    EXPECT_TRUE(f.Resize(3));  // same count: untouched
    EXPECT_EQ(f[0], kept);
    EXPECT_TRUE(f.Resize(5));
    EXPECT_EQ(f[0], kept);
    EXPECT_EQ(f[4]->id, -1);
    EXPECT_TRUE(f.Resize(1));
    EXPECT_EQ(Tracked::live, 1);
    EXPECT_EQ(f[0], kept);
    EXPECT_TRUE(f.Resize(-4));
    EXPECT_EQ(f.Count(), 0);
    EXPECT_EQ(Tracked::live, 0);
    f.Resize(2);
  }
  EXPECT_EQ(Tracked::live, 0);  // the destructor deletes what is left
}

TEST_F(ObjectFactoryTest, EditsKeepOrderAndOwnership) {
  ObjectFactoryT<Tracked> f;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.Add(new Tracked(i)), i);
  EXPECT_EQ(f.Add(nullptr), -1);
  f.Delete(1);
  EXPECT_EQ(Ids(f), "0 2 3 4 ");
  Tracked* taken = f.Take(0);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->id, 0);
  delete taken;
  EXPECT_EQ(Ids(f), "2 3 4 ");
  f.Swap(0, 2);
  EXPECT_EQ(Ids(f), "4 3 2 ");
  EXPECT_TRUE(f.Set(1, new Tracked(7)));
  EXPECT_EQ(Ids(f), "4 7 2 ");
  EXPECT_TRUE(f.Insert(0, new Tracked(8)));
  // An index equal to Count appends; 4 is accepted here with four elements in place.
  EXPECT_TRUE(f.Insert(4, new Tracked(9)));
  EXPECT_EQ(Ids(f), "8 4 7 2 9 ");
  EXPECT_EQ(f.IndexOf(f[3]), 3);
  // Five and not six, since Set deleted the object it replaced.
  EXPECT_EQ(Tracked::live, 5);

  // Out of range: lookups yield nullptr, edits change nothing, handed objects are deleted.
  EXPECT_EQ(f[-1], nullptr);
  EXPECT_EQ(f.At(5), nullptr);
  EXPECT_EQ(f.Take(5), nullptr);
  f.Delete(-1);
  f.Swap(0, 5);
  EXPECT_FALSE(f.Set(5, new Tracked(1)));
  EXPECT_FALSE(f.Insert(7, new Tracked(1)));
  EXPECT_EQ(Ids(f), "8 4 7 2 9 ");
  EXPECT_EQ(Tracked::live, 5);

  ObjectFactoryT<Tracked> moved(std::move(f));
  EXPECT_EQ(f.Count(), 0);
  EXPECT_EQ(Ids(moved), "8 4 7 2 9 ");
  moved.Clear();
  EXPECT_EQ(Tracked::live, 0);
}
