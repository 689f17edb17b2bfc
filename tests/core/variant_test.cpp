/*
 * Tests the value type MVariant, its MBlob payload and the MVarArray tree for conversion,
 * comparison and binary form. Form writes a value to a memory stream and returns the bytes, and
 * ReadForm feeds given bytes to Read, so both directions can be held against the same literals.
 * Assigned sends a value through the assignment operator, which, unlike copying, stores it under
 * the type its contents amount to. That rule also reaches the tree tests, where keys and values
 * are assigned. Other testutil streams imitate slow and refusing ones.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/MVariant.h"
#include "core/stream_test_util.h"

using testutil::Bytes;
using testutil::Concat;
using testutil::Int32Le;

namespace {

// Serves MVariant, MBlob and MVarArray, which share the same shape of Write. The check is an
// EXPECT because ASSERT can't be used in a function that returns a value.
template <typename T>
Bytes Form(const T& value) {
  MStream out;
  EXPECT_TRUE(value.Write(out));
  return testutil::Contents(out);
}

template <typename T>
bool ReadForm(T& value, const Bytes& bytes) {
  MStream in;
  testutil::Fill(in, bytes);
  return value.Read(in);
}

// Declaring and assigning in two steps matters: MVariant v = source would call the copy
// constructor, which doesn't convert.
MVariant Assigned(const MVariant& source) {
  MVariant v;
  v = source;
  return v;
}

MVariant Compact(int64_t value) { return MVariant(MCompactInt(value)); }

std::string Text(const MString& s) { return s.Utf8(); }

}  // namespace

// ------------------------------------------------------------------ conversions

TEST(VariantTest, EffectiveTypeAndConversions) {
  // The effective type is what the contents amount to, whatever the tag: text "0x1F" counts as an
  // int, "1,5" as a real, and 2.0 as an int because it is whole and fits. 3e9 is whole too but
  // beyond int32, so it stays a real and ToInt stops at the limit.
  struct Case {
    const char* name;
    MVariant value;
    // Compact values go by the bytes of their magnitude and not by their range: 0x12345678 would
    // fit an int32, yet its four bytes make it a real, while three bytes make an int and eight
    // stay compact.
    int32_t effective;
    int32_t toInt;
    double toDouble;
    const char* toString;
  };
  const Case cases[] = {
      {"empty", MVariant(), 0, 0, 0.0, ""},
      {"int", MVariant(-17), 1, -17, -17.0, "-17"},
      {"whole real", MVariant(2.0), 1, 2, 2.0, "2"},
      {"real", MVariant(-2.75), 2, -2, -2.75, "-2.75"},
      {"real beyond int32", MVariant(3e9), 2, std::numeric_limits<int32_t>::max(), 3e9, "3e+09"},
      {"real five digits", MVariant(1.234567), 2, 1, 1.234567, "1.2346"},
      {"hex text", MVariant(u"0x1F"), 1, 31, 31.0, "0x1F"},
      {"hex text without digit", MVariant(u"0xFF"), 3, 255, 255.0, "0xFF"},
      {"comma real text", MVariant(u"1,5"), 2, 1, 1.5, "1,5"},
      {"plain text", MVariant(u"abc"), 3, 0, 0.0, "abc"},
      {"blob", MVariant(MBlob()), 4, 0, 0.0, "BLOB"},
      {"compact zero", Compact(0), 1, 0, 0.0, "0x0"},
      {"compact 3 bytes", Compact(0x123456), 1, 0x123456, 0x123456, "0x123456"},
      {"compact negative", Compact(-256), 1, -256, -256.0, "-0x0100"},
      {"compact 4 bytes", Compact(0x12345678), 2, 0x12345678, 0x12345678, "0x12345678"},
      {"compact 8 bytes", Compact(INT64_MIN + 1), 5, -2147483647, -9223372036854775807.0, "-0x7FFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.EffectiveType(), c.effective);
    EXPECT_EQ(c.value.ToInt(), c.toInt);
    EXPECT_DOUBLE_EQ(c.value.ToDouble(), c.toDouble);
    EXPECT_EQ(Text(c.value.ToString()), c.toString);
  }
}

TEST(VariantTest, OutOfRangeRealsSaturateInsteadOfFaulting) {
  // Casting a double beyond the range of the integer type is undefined in C++, so the limits and
  // NaN have to be dealt with before the cast.
  EXPECT_EQ(MVariant(-1e300).ToInt(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(MVariant(std::nan("")).ToInt(), 0);
  EXPECT_EQ(MVariant(1e300).ToCompactInt().ToInt64(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(MVariant(-7.9).ToCompactInt().ToInt64(), -7);
  EXPECT_EQ(MVariant(u"-12,9").ToCompactInt().ToInt64(), -12);
  EXPECT_EQ(MVariant(std::nan("")).EffectiveType(), MVariant::kReal);
}

TEST(VariantTest, AssignmentStoresTheEffectiveType) {
  struct Case {
    const char* name;
    MVariant source;
    // The stored tag follows the contents, so the original spelling can be lost: "0x1F" comes back
    // as 31 and "1,5" as 1.5. The five-byte compact is 78187493530, which as a real prints with
    // five digits as 7.8187e+10.
    int32_t tag;
    const char* text;
  };
  const Case cases[] = {
      {"text 42", MVariant(u"42"), MVariant::kInt, "42"},
      {"text 0x1F", MVariant(u"0x1F"), MVariant::kInt, "31"},
      {"text 0xFF", MVariant(u"0xFF"), MVariant::kText, "0xFF"},
      {"text 1,5", MVariant(u"1,5"), MVariant::kReal, "1.5"},
      {"text abc", MVariant(u"abc"), MVariant::kText, "abc"},
      {"real 2.0", MVariant(2.0), MVariant::kInt, "2"},
      {"real 2.5", MVariant(2.5), MVariant::kReal, "2.5"},
      {"compact small", Compact(-300), MVariant::kInt, "-300"},
      {"compact 5 bytes", Compact(0x123456789A), MVariant::kReal, "7.8187e+10"},
      {"compact 8 bytes", Compact(INT64_MAX), MVariant::kCompact, "0x7FFFFFFFFFFFFFFF"},
      {"int", MVariant(5), MVariant::kInt, "5"},
      {"empty", MVariant(), MVariant::kEmpty, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MVariant v = Assigned(c.source);
    EXPECT_EQ(v.Type(), c.tag);
    EXPECT_EQ(Text(v.ToString()), c.text);
  }
  // A copy keeps the tag exactly; only assignment converts.
  const MVariant copy(MVariant(u"42"));
  EXPECT_EQ(copy.Type(), MVariant::kText);
}

TEST(VariantTest, AssignmentOfBlocksSelfAndOwnPayload) {
  MBlob blob;
  ASSERT_TRUE(blob.Assign("abc", 3));
  MVariant v = Assigned(MVariant(blob));
  ASSERT_NE(v.Blob(), nullptr);
  EXPECT_TRUE(v.Blob()->Equals(blob));
  // The copy owns its bytes.
  v.Blob()->Data()[0] = 'x';
  EXPECT_EQ(blob.Data()[0], 'a');

  v = v;  // NOLINT: self-assignment does nothing
  // Freeing the old payload before copying the source would leave nothing to copy when both are
  // the same object.
  ASSERT_NE(v.Blob(), nullptr);
  EXPECT_EQ(v.Blob()->Data()[0], 'x');

  MVariant text(u"7");
  text = MVariant(text);
  EXPECT_EQ(text.Type(), MVariant::kInt);
  EXPECT_EQ(text.ToInt(), 7);

  MVariant i(9);
  i.SetInt(-4);
  EXPECT_EQ(i.ToInt(), -4);
  i = MVariant(u"x");
  EXPECT_EQ(i.Type(), MVariant::kText);
}

TEST(VariantTest, Comparison) {
  struct Case {
    const char* name;
    // Two texts compare unit by unit, so "10" comes before "9". Against a number, a text that
    // reads as one is compared by value, 10 over 9, and one that doesn't turns the comparison into
    // one of texts: "abc" against "5".
    MVariant a;
    MVariant b;
    // The three answers are listed apart because they don't follow from one another: equal blobs
    // have no order and so are neither <= nor >=, and NaN fails all three even against itself.
    bool equal;
    bool lessOrEqual;
    bool greaterOrEqual;
  };
  MBlob ab;
  ab.Assign("ab", 2);
  MBlob ac;
  ac.Assign("ac", 2);
  const Case cases[] = {
      {"int = real", MVariant(3), MVariant(3.0), true, true, true},
      {"int = text", MVariant(3), MVariant(u"3"), true, true, true},
      {"text 3.0 vs int 3", MVariant(u"3.0"), MVariant(3), true, true, true},
      {"text abc vs int 5 as texts", MVariant(u"abc"), MVariant(5), false, false, true},
      {"text 10 vs text 9 ordinal", MVariant(u"10"), MVariant(u"9"), false, true, false},
      {"int 10 vs text 9 numeric", MVariant(10), MVariant(u"9"), false, false, true},
      {"real vs int", MVariant(2.5), MVariant(2), false, false, true},
      {"empty vs empty", MVariant(), MVariant(), true, true, true},
      {"empty vs int 0", MVariant(), MVariant(0), true, true, true},
      {"same blobs", MVariant(ab), MVariant(ab), true, false, false},
      {"different blobs", MVariant(ab), MVariant(ac), false, false, false},
      {"blob vs int", MVariant(ab), MVariant(1), false, false, false},
      {"compact vs compact", Compact(-5), Compact(4), false, true, false},
      {"compact 8 bytes vs int", Compact(INT64_MAX), MVariant(1), false, false, true},
      {"NaN", MVariant(std::nan("")), MVariant(std::nan("")), false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.Equals(c.b), c.equal);
    EXPECT_EQ(c.a.LessOrEqual(c.b), c.lessOrEqual);
    EXPECT_EQ(c.a.GreaterOrEqual(c.b), c.greaterOrEqual);
  }
}

// ------------------------------------------------------------------ binary forms

TEST(VariantTest, BinaryFormOfEachTag) {
  MBlob blob;
  blob.Assign("\x01\x02", 2);
  double half = 0.5;
  Bytes halfBytes(8);
  std::memcpy(halfBytes.data(), &half, 8);
  struct Case {
    const char* name;
    MVariant value;
    // A 32-bit tag comes first and the payload behind it: nothing for empty, and for text the
    // string's own form, where "x" and its terminator make a count of 4. An absent blob still
    // writes its size of 0.
    Bytes form;
  };
  const Case cases[] = {
      {"empty", MVariant(), {0, 0, 0, 0}},
      {"int", MVariant(-2), {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"real", MVariant(0.5), Concat({{2, 0, 0, 0}, halfBytes})},
      {"text x", MVariant(u"x"), {3, 0, 0, 0, 4, 0, 0, 0, 0x78, 0, 0, 0}},
      {"blob", MVariant(blob), {4, 0, 0, 0, 2, 0, 0, 0, 1, 2}},
      {"absent blob", MVariant(MBlob()), {4, 0, 0, 0, 0, 0, 0, 0}},
      {"compact -300", Compact(-300), {5, 0, 0, 0, 0x0C, 0x4B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Form(c.value), c.form);
    MVariant back(u"previous");
    ASSERT_TRUE(ReadForm(back, c.form));
    EXPECT_EQ(back.Type(), c.value.Type());
    EXPECT_EQ(Form(back), c.form);
  }
}

TEST(VariantTest, ReadingUnknownTagsAndTruncatedPayloads) {
  MVariant v(u"keep");
  ASSERT_TRUE(ReadForm(v, {9, 0, 0, 0}));
  EXPECT_EQ(v.Type(), 9);
  EXPECT_TRUE(v.IsEmpty());
  // An unknown tag is kept in Type but counts as empty and is written as 0, so the 9 doesn't
  // survive a round trip.
  EXPECT_EQ(Form(v), (Bytes{0, 0, 0, 0}));
  EXPECT_TRUE(v.Equals(MVariant()));

  const Bytes truncated[] = {
      {},
      {1, 0, 0},
      {1, 0, 0, 0, 7, 0},
      {2, 0, 0, 0, 1, 2, 3},
      {3, 0, 0, 0, 6, 0, 0, 0, 0x61, 0},
      {4, 0, 0, 0, 3, 0, 0, 0, 1},
      {5, 0, 0, 0},
      {5, 0, 0, 0, 0x08},
  };
  for (const Bytes& form : truncated) {
    MVariant keep(u"keep");
    EXPECT_FALSE(ReadForm(keep, form)) << form.size();
    // MString's own Read empties its string on failure, so the payload can't be read straight into
    // the value that has to survive.
    EXPECT_EQ(Text(keep.ToString()), "keep");
  }
}

TEST(VariantTest, BlobCapacityAndForm) {
  MBlob b;
  EXPECT_TRUE(b.IsNull());
  EXPECT_FALSE(b.SetCapacity(-1));
  EXPECT_FALSE(b.SetCapacity(MBlob::kMaxSize + 1));
  ASSERT_TRUE(b.Assign("hello", 5));
  ASSERT_TRUE(b.SetCapacity(3));
  EXPECT_EQ(b.Size(), 3);
  EXPECT_EQ(Form(b), (Bytes{3, 0, 0, 0, 'h', 'e', 'l'}));
  ASSERT_TRUE(b.SetCapacity(0));
  EXPECT_TRUE(b.IsNull());
  EXPECT_TRUE(b.Equals(MBlob()));

  MBlob copy(b);
  EXPECT_TRUE(copy.IsNull());

  const Bytes refused[] = {
      {2, 0, 0},                                // size cut short
      Int32Le(-1),                              // negative size
      Int32Le(MBlob::kMaxSize + 1),             // beyond the limit
      Concat({Int32Le(MBlob::kMaxSize), {1}}),  // huge size, one byte: fails without committing memory
      {4, 0, 0, 0, 1, 2, 3},                    // bytes missing
  };
  for (const Bytes& form : refused) {
    MBlob kept;
    kept.Assign("z", 1);
    EXPECT_FALSE(ReadForm(kept, form));
    // A refused read leaves the old bytes in place, so they may be given up only after the whole
    // new block has arrived.
    ASSERT_EQ(kept.Size(), 1);
    EXPECT_EQ(kept.Data()[0], 'z');
  }

  // A trickling stream still delivers the whole block.
  MBlob slow;
  testutil::TrickleStream trickle(Bytes{3, 0, 0, 0, 7, 8, 9});
  ASSERT_TRUE(slow.Read(trickle));
  EXPECT_EQ(Form(slow), (Bytes{3, 0, 0, 0, 7, 8, 9}));
}

// ------------------------------------------------------------------ trees

TEST(VarArrayTest, ChildLookupAndRemoval) {
  MVarArray root;
  MVarArray* a = root.Child(u"42");
  ASSERT_NE(a, nullptr);
  // The key is stored through the assignment rule.
  EXPECT_EQ(a->Key().Type(), MVariant::kInt);
  // The text key "42" was stored as an int, so the int and the whole real find the same node
  // rather than adding two more.
  EXPECT_EQ(root.Child(MVariant(42)), a);
  EXPECT_EQ(root.Child(MVariant(42.0)), a);
  EXPECT_TRUE(a->Value().IsEmpty());

  root.Child(u"b")->Value() = MVariant(u"2");
  root.Child(u"c");
  root.Child(u"b2");
  EXPECT_EQ(root.Count(), 4);
  EXPECT_EQ(root.IndexOf(u"c"), 2);
  EXPECT_EQ(root.IndexOf(u"zz"), -1);
  EXPECT_TRUE(root.HasChild(u"b"));
  EXPECT_EQ(root.Child(u"b")->Value().Type(), MVariant::kInt);

  EXPECT_TRUE(root.RemoveChild(u"b"));
  EXPECT_FALSE(root.RemoveChild(u"b"));
  ASSERT_EQ(root.Count(), 3);
  EXPECT_EQ(Text(root[0]->Key().ToString()), "42");
  EXPECT_EQ(Text(root[1]->Key().ToString()), "c");
  EXPECT_EQ(Text(root[2]->Key().ToString()), "b2");

  ASSERT_TRUE(root.Resize(5));
  EXPECT_TRUE(root[4]->Key().IsEmpty());
  root.Clear();
  EXPECT_EQ(root.Count(), 0);
}

TEST(VarArrayTest, CopyFromIsDeepAndKeepsTheTopKey) {
  MVarArray source;
  source.Key() = MVariant(u"src");
  source.Value() = MVariant(1.5);
  MVarArray* entry = source.Child(u"HR");
  entry->Child(u"Val")->Value() = MVariant(72);
  entry->Child(u"Lim")->Value() = MVariant(u"60-90");

  MVarArray target;
  target.Key() = MVariant(u"dst");
  target.Child(u"old");
  target.CopyFrom(source);
  // Value and children are replaced but the top key isn't; the keys of the copied children do come
  // along.
  EXPECT_EQ(Text(target.Key().ToString()), "dst");
  EXPECT_DOUBLE_EQ(target.Value().ToDouble(), 1.5);
  ASSERT_EQ(target.Count(), 1);
  EXPECT_EQ(Text(target[0]->Key().ToString()), "HR");
  EXPECT_EQ(target[0]->Child(u"Val")->Value().ToInt(), 72);

  entry->Child(u"Val")->Value().SetInt(99);
  EXPECT_EQ(target[0]->Child(u"Val")->Value().ToInt(), 72);

  // Copying a node's own descendant into it must not read freed nodes.
  target.CopyFrom(*target[0]);
  // The source was one of the children that the copy throws away, so it had to be duplicated
  // first. HR's two children now stand directly under target.
  ASSERT_EQ(target.Count(), 2);
  EXPECT_EQ(Text(target[0]->Key().ToString()), "Val");
  EXPECT_EQ(Text(target[1]->Value().ToString()), "60-90");
}

TEST(VarArrayTest, NodeFormAndRoundTrip) {
  MVarArray node;
  node.Key() = MVariant(u"Val");
  node.Value() = MVariant(7);
  // In order: a child count of 0, the key, then the value; children, if there were any, would
  // follow. "Val" with its terminator is 4 units, hence the byte count of 8.
  const Bytes form{0, 0, 0, 0, 3, 0, 0, 0, 8, 0, 0, 0, 0x56, 0, 0x61, 0, 0x6C, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0};
  EXPECT_EQ(Form(node), form);

  MVarArray tree;
  tree.Key().SetInt(0);
  tree.Value().SetInt(0);
  MVarArray* d = tree.Child(MVariant(12));
  d->Child(u"Name")->Value().SetText(u"42");  // stays text in the form
  d->Child(u"Lim")->Child(u"HR")->Child(u"Max")->Value() = MVariant(90.5);
  const Bytes bytes = Form(tree);

  MVarArray back;
  ASSERT_TRUE(ReadForm(back, bytes));
  EXPECT_EQ(Form(back), bytes);
  // Reading mustn't pass through the assignment rule, or the text "42" would come back as an int.
  EXPECT_EQ(back.Child(MVariant(12))->Child(u"Name")->Value().Type(), MVariant::kText);
}

TEST(VarArrayTest, ReadingDamagedTrees) {
  // A child count of 200,000 is taken as none, and reading goes on.
  const Bytes big = Concat({Int32Le(200000), {0, 0, 0, 0}, {1, 0, 0, 0, 5, 0, 0, 0}});
  MVarArray node;
  node.Child(u"stale");
  MStream in;
  testutil::Fill(in, Concat({big, {0xAB}}));
  ASSERT_TRUE(node.Read(in));
  EXPECT_EQ(node.Count(), 0);
  EXPECT_EQ(node.Value().ToInt(), 5);
  EXPECT_EQ(in.Position(), static_cast<int64_t>(big.size()));

  // Truncated inside the second child: the first stays, nothing is invented.
  const Bytes leaf = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  // Five children are announced, but after one whole leaf of 16 bytes only six bytes of the next
  // follow: its own count and half of the key's tag.
  const Bytes cut = Concat({Int32Le(5), {0, 0, 0, 0}, {0, 0, 0, 0}, leaf, {0, 0, 0, 0, 1, 0}});
  MVarArray partial;
  EXPECT_FALSE(ReadForm(partial, cut));
  // The child that broke off stays in the tree too, so after a failed Read the node holds partial
  // data.
  ASSERT_EQ(partial.Count(), 2);
  EXPECT_EQ(partial[0]->Key().ToInt(), 1);

  // A chain nested deeper than the limit is refused instead of exhausting the stack.
  Bytes chain;
  // A link is a child count of 1, an empty key and an empty value, 12 bytes; its child comes next,
  // so links in a row nest. With the closing leaf this makes kMaxDepth + 2 nodes, against exactly
  // kMaxDepth in the allowed chain.
  for (int i = 0; i < MVarArray::kMaxDepth + 1; ++i) chain = Concat({chain, Int32Le(1), {0, 0, 0, 0}, {0, 0, 0, 0}});
  chain = Concat({chain, Int32Le(0), {0, 0, 0, 0}, {0, 0, 0, 0}});
  MVarArray deep;
  EXPECT_FALSE(ReadForm(deep, chain));
  Bytes allowed;
  for (int i = 0; i < MVarArray::kMaxDepth - 1; ++i) allowed = Concat({allowed, Int32Le(1), {0, 0, 0, 0}, {0, 0, 0, 0}});
  allowed = Concat({allowed, Int32Le(0), {0, 0, 0, 0}, {0, 0, 0, 0}});
  EXPECT_TRUE(ReadForm(deep, allowed));
}

TEST(VarArrayTest, WritingStopsAtTheFirstRefusedWrite) {
  MVarArray tree;
  tree.Child(u"a")->Value() = MVariant(u"text");
  tree.Child(u"b");
  const int64_t total = static_cast<int64_t>(Form(tree).size());
  // Each budget falls short by at least one byte, so some write is refused in each round. A
  // refusal left unchecked on the way would let Write report success.
  for (int64_t budget = 0; budget < total; ++budget) {
    testutil::RefusingStream out(budget);
    EXPECT_FALSE(tree.Write(out)) << budget;
    EXPECT_LE(out.Position(), budget);
  }
  testutil::RefusingStream enough(total);
  EXPECT_TRUE(tree.Write(enough));
}
