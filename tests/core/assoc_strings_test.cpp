#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "core/MAssocStrings.h"
#include "core/stream_test_util.h"
#include "support/TempDir.h"

using testutil::Bytes;
using testutil::Concat;
using testutil::Int32Le;

namespace {

Bytes Form(const MAssocStrings& store) {
  MStream out;
  EXPECT_TRUE(store.Write(out));
  return testutil::Contents(out);
}

Bytes StringForm(const MString& s) {
  MStream out;
  EXPECT_TRUE(s.Write(out));
  return testutil::Contents(out);
}

bool ReadForm(MAssocStrings& store, const Bytes& bytes) {
  MStream in;
  testutil::Fill(in, bytes);
  return store.Read(in);
}

// The entries as "index:key=value" lines, in store order.
std::string Dump(const MAssocStrings& store) {
  std::string out;
  for (int32_t i = 0; i < store.Count(); ++i) {
    const MAssocStrings::StrStr* e = store.Entry(i);
    out += std::to_string(e->index) + ":" + e->key.Utf8() + "=" + e->value.Utf8() + "\n";
  }
  return out;
}

}  // namespace

TEST(MAssocStringsTest, GetCreatesTheMissingKey) {
  MAssocStrings store;
  EXPECT_EQ(store.Get(u"A").Length(), 0);
  EXPECT_EQ(store.Count(), 1);
  EXPECT_EQ(Form(store), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x41, 0, 0, 0, 0, 0, 0, 0}));
  store.Get(u"A") = u"x";
  EXPECT_EQ(store.Count(), 1);
  EXPECT_TRUE(store.Get(u"A").Equals(u"x"));
}

TEST(MAssocStringsTest, SettingsExampleLayout) {
  MAssocStrings store;
  store.Get(u"RecentCount") = MString::FromInt64(3);
  Bytes key = {0x18, 0, 0, 0};
  for (char c : std::string("RecentCount")) {
    key.push_back(static_cast<uint8_t>(c));
    key.push_back(0);
  }
  key.push_back(0);
  key.push_back(0);
  Bytes expected = Concat({{1, 0, 0, 0}, {0, 0, 0, 0}, key, {4, 0, 0, 0, 0x33, 0, 0, 0}});
  EXPECT_EQ(Form(store), expected);
  MAssocStrings back;
  ASSERT_TRUE(ReadForm(back, expected));
  EXPECT_EQ(back.Get(u"RecentCount").ToInt(), 3);
}

TEST(MAssocStringsTest, IndexedKeysAndCase) {
  MAssocStrings store;
  store.Get(u"RecentFile", 2) = u"two";
  store.Get(u"RecentFile", 3) = u"three";
  store.Get(u"PatName") = u"Иванов";
  store.Get(u"patname") = u"other";
  EXPECT_EQ(store.Count(), 4);
  EXPECT_TRUE(store.Get(u"RecentFile", 3).Equals(u"three"));
  EXPECT_TRUE(store.Get(u"RecentFile").Equals(u"two"));  // first in order, whatever its index
  EXPECT_TRUE(store.Get(u"PatName").Equals(u"Иванов"));
  EXPECT_TRUE(store.Has(u"RecentFile", 2));
  EXPECT_FALSE(store.Has(u"RecentFile", 0));
  EXPECT_FALSE(store.Has(u"recentfile", 2));
  EXPECT_EQ(store.Count(), 4);  // Has creates nothing
  store.Get(u"RecentFile", 0);
  EXPECT_EQ(store.Count(), 5);
  EXPECT_EQ(Dump(store), "2:RecentFile=two\n3:RecentFile=three\n0:PatName=Иванов\n0:patname=other\n0:RecentFile=\n");
}

TEST(MAssocStringsTest, RemoveMovesTheLastEntryIntoThePlace) {
  MAssocStrings store;
  store.Get(u"a") = u"1";
  store.Get(u"b") = u"2";
  store.Get(u"c") = u"3";
  store.Remove(u"a", 0);
  EXPECT_EQ(Dump(store), "0:c=3\n0:b=2\n");
  store.Remove(u"b", 1);  // no such index
  store.Remove(u"zz", 0);
  EXPECT_EQ(store.Count(), 2);
  store.Remove(u"b", 0);
  store.Remove(u"c", 0);
  EXPECT_EQ(store.Count(), 0);
  store.Remove(u"c", 0);
}

TEST(MAssocStringsTest, FindValue) {
  MAssocStrings store;
  store.Get(u"RecentFile", 0) = u"/a.pwv";
  store.Get(u"RecentFile", 1) = u"/b.pwv";
  store.Get(u"Other", 7) = u"/b.pwv";
  MString key;
  int32_t index = -1;
  EXPECT_TRUE(store.FindValue(u"/b.pwv", &key, &index));
  EXPECT_TRUE(key.Equals(u"RecentFile"));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(store.FindValue(u"/a.pwv", nullptr, nullptr));
  key = u"kept";
  EXPECT_FALSE(store.FindValue(u"/c.pwv", &key, &index));
  EXPECT_TRUE(key.Equals(u"kept"));
  EXPECT_EQ(index, 1);
}

TEST(MAssocStringsTest, BinaryFormRoundTrip) {
  MAssocStrings store;
  store.Get(u"PatName") = u"Петров П.";
  store.Get(u"PatAge") = u"54";
  store.Get(u"RecentFile", 12) = u"/home/u/запись.pwv";
  store.Get(u"Empty");
  store.Get(u"Neg", -5) = u"x";
  MAssocStrings back;
  back.Get(u"stale") = u"gone";
  ASSERT_TRUE(ReadForm(back, Form(store)));
  EXPECT_EQ(Dump(back), Dump(store));
  testutil::TrickleStream slow(Form(store));
  MAssocStrings slowBack;
  ASSERT_TRUE(slowBack.Read(slow));
  EXPECT_EQ(Dump(slowBack), Dump(store));
}

TEST(MAssocStringsTest, ReadChecksTheCount) {
  MAssocStrings store;
  store.Get(u"keep") = u"me";
  const Bytes refused[] = {{}, {1, 0, 0}, Int32Le(100000), Int32Le(-1), Int32Le(INT32_MAX)};
  for (const Bytes& bytes : refused) {
    SCOPED_TRACE(bytes.size());
    EXPECT_FALSE(ReadForm(store, bytes));
    EXPECT_EQ(Dump(store), "0:keep=me\n");  // a refused count changes nothing
  }
  EXPECT_TRUE(ReadForm(store, Int32Le(0)));
  EXPECT_EQ(store.Count(), 0);
}

TEST(MAssocStringsTest, ReadStopsAtTheFirstBadEntry) {
  Bytes first = Concat({Int32Le(4), StringForm(u"k1"), StringForm(u"v1")});
  Bytes twoDeclaredOneThere = Concat({Int32Le(2), first});
  MAssocStrings store;
  store.Get(u"old1") = u"x";
  store.Get(u"old2") = u"y";
  store.Get(u"old3") = u"z";
  EXPECT_FALSE(ReadForm(store, twoDeclaredOneThere));
  EXPECT_EQ(Dump(store), "4:k1=v1\n0:=\n");  // the rest is empty, not stale

  // Cut inside the second entry's index, key and value.
  Bytes full = Concat({Int32Le(2), first, Int32Le(9), StringForm(u"k2"), StringForm(u"v2")});
  for (size_t cut : {first.size() + 4 + 2, first.size() + 4 + 4 + 3, full.size() - 1}) {
    SCOPED_TRACE(cut);
    MAssocStrings s;
    EXPECT_FALSE(ReadForm(s, Bytes(full.begin(), full.begin() + static_cast<long>(cut))));
    EXPECT_EQ(s.Count(), 2);
    EXPECT_TRUE(s.Get(u"k1", 4).Equals(u"v1"));
    EXPECT_EQ(s.Entry(1)->value.Length(), 0);
  }
  MAssocStrings whole;
  EXPECT_TRUE(ReadForm(whole, full));
  EXPECT_EQ(Dump(whole), "4:k1=v1\n9:k2=v2\n");
}

TEST(MAssocStringsTest, WriteReportsARefusedWrite) {
  MAssocStrings store;
  store.Get(u"k") = u"value";
  int64_t total = static_cast<int64_t>(Form(store).size());
  for (int64_t budget : {int64_t{0}, int64_t{4}, int64_t{8}, total - 1}) {
    testutil::RefusingStream s(budget);
    EXPECT_FALSE(store.Write(s));
  }
  testutil::RefusingStream enough(total);
  EXPECT_TRUE(store.Write(enough));
}

class MAssocStringsFileTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(dir_.Path().empty()); }

  MString Path(const std::string& name) const { return MString::FromUtf8(dir_.File(name)); }

  Bytes FileBytes(const std::string& name) const {
    std::ifstream in(dir_.File(name), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  void WriteFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(dir_.File(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  recfixture::TempDir dir_;
};

TEST_F(MAssocStringsFileTest, SmallStoreIsStoredPlain) {
  MAssocStrings store;
  store.Get(u"RecentCount") = u"1";
  store.Get(u"RecentFile", 0) = u"/data/a.pwv";
  ASSERT_TRUE(store.SaveToFile(Path("Ini.bin")));
  Bytes form = Form(store);
  ASSERT_LT(form.size(), 200u);
  EXPECT_EQ(FileBytes("Ini.bin"), Concat({{0xE1, 0x10, 0, 0}, Int32Le(static_cast<int32_t>(form.size())), form}));
  MAssocStrings back;
  back.Get(u"stale");
  ASSERT_TRUE(back.LoadFromFile(Path("Ini.bin")));
  EXPECT_EQ(Dump(back), Dump(store));
}

TEST_F(MAssocStringsFileTest, LargeStoreIsStoredPackedAndReplacesTheOldFile) {
  MAssocStrings store;
  for (int i = 0; i < 13; ++i)
    store.Get(u"RecentFile", i) = MString(u"/home/user/Записи/пациент_") + MString::FromInt64(i) + u".pwv";
  store.Get(u"RecentCount") = u"13";
  ASSERT_GT(Form(store).size(), 200u);
  WriteFile("Ini.bin", Bytes(5000, 0xAA));
  ASSERT_TRUE(store.SaveToFile(Path("Ini.bin")));
  Bytes file = FileBytes("Ini.bin");
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0xD2, 0x04, 0, 0}));
  EXPECT_LT(file.size(), Form(store).size());
  MAssocStrings back;
  ASSERT_TRUE(back.LoadFromFile(Path("Ini.bin")));
  EXPECT_EQ(Dump(back), Dump(store));
}

TEST_F(MAssocStringsFileTest, FailedLoadsKeepTheStore) {
  MAssocStrings store;
  store.Get(u"keep") = u"me";
  WriteFile("badmark.bin", Concat({Int32Le(1111), Int32Le(4), Int32Le(0)}));
  WriteFile("short.bin", Concat({Int32Le(4321), Int32Le(100), Int32Le(0)}));
  Bytes packed = Concat({Int32Le(1234), Int32Le(12), Int32Le(50), Int32Le(999), Int32Le(0)});  // wrong checksum
  WriteFile("packed.bin", packed);
  for (const char* name : {"missing.bin", "badmark.bin", "short.bin", "packed.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(store.LoadFromFile(Path(name)));
    EXPECT_EQ(Dump(store), "0:keep=me\n");
  }
  EXPECT_FALSE(store.LoadFromFile(MString()));
  // A good image whose store form is refused.
  WriteFile("count.bin", Concat({Int32Le(4321), Int32Le(4), Int32Le(100000)}));
  EXPECT_FALSE(store.LoadFromFile(Path("count.bin")));
  EXPECT_EQ(Dump(store), "0:keep=me\n");
  // A good image whose store form ends part-way: no entry of it is taken.
  MAssocStrings two;
  two.Get(u"RecentCount") = u"2";
  two.Get(u"RecentFile", 0) = u"/data/a.pwv";
  const Bytes form = Form(two);
  for (size_t cut = 4; cut < form.size(); cut += 7) {
    SCOPED_TRACE(cut);
    WriteFile("cut.bin",
              Concat({Int32Le(4321), Int32Le(static_cast<int32_t>(cut)), Bytes(form.begin(), form.begin() + cut)}));
    EXPECT_FALSE(store.LoadFromFile(Path("cut.bin")));
    EXPECT_EQ(Dump(store), "0:keep=me\n");
  }
}

TEST_F(MAssocStringsFileTest, SaveFailsForBadPaths) {
  MAssocStrings store;
  store.Get(u"k") = u"v";
  EXPECT_FALSE(store.SaveToFile(MString()));
  EXPECT_FALSE(store.SaveToFile(Path("no/such/folder/Ini.bin")));
  EXPECT_TRUE(store.SaveToFile(Path("Настройки.bin")));
  EXPECT_FALSE(FileBytes("Настройки.bin").empty());
}
