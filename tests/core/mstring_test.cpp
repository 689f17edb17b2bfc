/*
 * Checks MString as its callers see it: narrow text converted to UTF-16 and back, editing and
 * searching, numbers read from text and turned into it, and the binary form in a stream. Each test
 * builds its own strings. Many walk a table of cases and put the current row into SCOPED_TRACE, so
 * a failure in the loop names its input. U copies a result into a std::u16string for comparison,
 * and the testutil streams supply bytes, give them out slowly or refuse them.
 */
#include <stdlib.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/MString.h"
#include "core/stream_test_util.h"

using testutil::Bytes;

namespace {

// Goes by Length and not by the terminator, so a wrong length fails the comparison just as wrong
// characters do.
std::u16string U(const MString& s) { return std::u16string(s.Text(), static_cast<size_t>(s.Length())); }

}  // namespace

TEST(MStringTest, EmptyStringHasSharedEmptyTextAndNarrow) {
  MString s;
  ASSERT_NE(s.Text(), nullptr);
  EXPECT_EQ(s.Text()[0], u'\0');
  EXPECT_EQ(s.Length(), 0);
  EXPECT_STREQ(s.Narrow(), "");
  EXPECT_STREQ(s.Narrow(1251), "");
  MString fromNull(static_cast<const char*>(nullptr));
  EXPECT_EQ(fromNull.Length(), 0);
  MString fromNull16(static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(fromNull16.Length(), 0);
}

TEST(MStringTest, AnsiIsUtf8AndRoundTrips) {
  MString s("Привет, мир");
  EXPECT_EQ(U(s), u"Привет, мир");
  EXPECT_EQ(s.Length(), 11);
  EXPECT_STREQ(s.Narrow(), "Привет, мир");
  EXPECT_STREQ(s.Narrow(kCodePageUtf8), "Привет, мир");
  EXPECT_EQ(s.Utf8(), "Привет, мир");
  EXPECT_TRUE(MString::FromUtf8("Привет, мир").Equals(s));
}

TEST(MStringTest, CyrillicCodePagesGoThroughIconv) {
  struct Case {
    int codePage;
    const char* bytes;  // "Пр" in that code page
  } cases[] = {{1251, "\xCF\xF0"}, {866, "\x8F\xE0"}, {20866, "\xF0\xD2"}, {28595, "\xBF\xE0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    MString s(u"Пр");
    EXPECT_STREQ(s.Narrow(c.codePage), c.bytes);
    MString back;
    back.Assign(c.bytes, c.codePage);
    EXPECT_EQ(U(back), u"Пр");
  }
}

TEST(MStringTest, UnconvertibleUnitsBecomeQuestionMarks) {
  EXPECT_STREQ(MString(u"a中b").Narrow(1251), "a?b");
  EXPECT_STREQ(MString(u"x\xD800y").Narrow(), "x?y");          // lone surrogate
  EXPECT_STREQ(MString(u"\xD83D\xDE00").Narrow(), "\xF0\x9F\x98\x80");  // a pair is one character
  MString bad("a\xFF" "b\xC3");                                // invalid and truncated UTF-8
  EXPECT_EQ(U(bad), u"a?b?");
  // C0 AF spells '/' (0x2F) in two bytes though it fits in one. UTF-8 forbids that, so each byte
  // is rejected by itself instead of yielding a slash.
  MString overlong("\xC0\xAF");
  EXPECT_EQ(U(overlong), u"??");
  MString cp;
  cp.Assign("\x98", 1251);  // the one unassigned byte of CP1251
  EXPECT_EQ(U(cp), u"?");
  // An unknown code page keeps ASCII.
  EXPECT_STREQ(MString(u"ab\u0416").Narrow(987654), "ab?");
}

TEST(MStringTest, NarrowCopyFollowsChanges) {
  MString s(u"abc");
  EXPECT_STREQ(s.Narrow(), "abc");
  // Narrow has already run on "abc", so bytes kept from that call would be stale now; appending
  // and assigning must both lead to fresh ones.
  s += u"d";
  EXPECT_STREQ(s.Narrow(), "abcd");
  s.ToLower();
  s = u"XY";
  EXPECT_STREQ(s.Narrow(), "XY");
}

TEST(MStringTest, CopiesAreDeepAndSelfAssignmentIsHarmless) {
  MString a(u"hello");
  MString b(a);
  b.ToLower();
  b += u'!';
  EXPECT_EQ(U(a), u"hello");
  EXPECT_EQ(U(b), u"hello!");
  EXPECT_NE(a.Text(), b.Text());
  MString& ref = a;
  a = ref;
  EXPECT_EQ(U(a), u"hello");
  a = a.Text();
  EXPECT_EQ(U(a), u"hello");
  MString moved(std::move(b));
  EXPECT_EQ(U(moved), u"hello!");
  a = "ansi";
  EXPECT_EQ(U(a), u"ansi");
}

TEST(MStringTest, ConcatenationAndAppend) {
  MString a(u"ab");
  EXPECT_EQ(U(a + MString(u"cd")), u"abcd");
  EXPECT_EQ(U(a + u"cd"), u"abcd");
  EXPECT_EQ(U(u"cd" + a), u"cdab");
  // Null, empty text and a zero unit add nothing. A stored zero unit would make Length disagree
  // with the terminator that pointer readers stop at.
  a.Append(static_cast<const char16_t*>(nullptr));
  a.Append(u"");
  a.Append(u'\0');
  a.Append(static_cast<const char*>(nullptr));
  EXPECT_EQ(U(a), u"ab");
  a.Append("ж");
  a.Append(u'z');
  a += a;
  EXPECT_EQ(U(a), u"abжzabжz");
  // Appending a part of itself while the buffer grows.
  MString big;
  for (int i = 0; i < 10000; ++i) big += static_cast<char16_t>(u'a' + i % 26);
  EXPECT_EQ(big.Length(), 10000);
  EXPECT_EQ(big.Text()[9999], u'a' + 9999 % 26);
  EXPECT_EQ(big.Text()[10000], u'\0');
  // The argument points at the last ten units of the buffer being extended. If that buffer is
  // reallocated, the old one has to live until those units are copied.
  big.Append(big.Text() + 9990);
  EXPECT_EQ(big.Length(), 10010);
  EXPECT_EQ(U(big.SubStr(10000, 10)), U(big.SubStr(9990, 10)));
}

TEST(MStringTest, SubStrClipsAndRefuses) {
  MString s(u"abcde");
  // A count that is too large is cut to what remains, but a negative start isn't moved to 0: it
  // gives an empty result, as does a count of zero or less.
  struct Case {
    int32_t start, count;
    const char16_t* expected;
  } cases[] = {{3, 100, u"de"}, {5, 1, u""}, {0, 5, u"abcde"}, {1, 2, u"bc"},
               {-1, 3, u""},   {2, 0, u""},  {2, -1, u""},     {4, INT32_MAX, u"e"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "," << c.count);
    // In the row {4, INT32_MAX} start plus count overflows 32 bits, so the clipping must compare
    // count with the length left over.
    EXPECT_EQ(U(s.SubStr(c.start, c.count)), c.expected);
  }
}

TEST(MStringTest, Find) {
  MString s(u"abcabc");
  EXPECT_EQ(s.Find(u"bc"), 1);
  EXPECT_EQ(s.Find(u"bc", 2), 4);
  EXPECT_EQ(s.Find(u"abc", 3), 3);
  EXPECT_EQ(s.Find(u"abcd"), -1);
  EXPECT_EQ(s.Find(u"c", 6), -1);
  EXPECT_EQ(s.Find(u"c", -1), -1);
  EXPECT_EQ(s.Find(u""), -1);
  EXPECT_EQ(s.Find(static_cast<const char16_t*>(nullptr)), -1);
  EXPECT_EQ(MString().Find(u"a"), -1);
  EXPECT_EQ(s.Find(MString(u"ca")), 2);
}

TEST(MStringTest, Between) {
  // An empty begin starts the cut at from, and an empty or missing end lets it run to the end of
  // the text, but a missing begin yields nothing. In "x;k;42;y" the marker "k;" is at 2, so the
  // cut starts at 4 and stops before the ";" at 6.
  struct Case {
    const char16_t* text;
    // Below zero counts as 0, unlike in Find, and past the end the result is empty. In "k;1;k;2;"
    // a start of 3 skips the marker at 0 and takes the one at 4.
    int32_t from;
    bool caseSensitive;
    const char16_t* begin;
    const char16_t* end;
    const char16_t* expected;
  } cases[] = {
      {u"ab\r\ncd", 0, true, u"", u"\r\n", u"ab"},
      {u"x;k;42;y", 0, true, u"k;", u";", u"42"},
      {u"x;k;42;y", 0, true, u"q;", u";", u""},         // missing begin
      {u"x;k;42", 0, true, u"k;", u";", u"42"},          // missing end: to the end
      {u"x;k;42;y", 0, true, u"k;", u"", u"42;y"},
      {u"x;K;42;y", 0, true, u"k;", u";", u""},
      {u"x;K;42;y", 0, false, u"k;", u";", u"42"},
      {u"Name=Ivan;AGE=30;", 0, false, u"age=", u";", u"30"},  // cut from the original
      {u"Ab^Cd", 0, true, u"", u"^", u"Ab"},
      {u"Ab^Cd", 0, true, u"^", u"", u"Cd"},
      {u"k;1;k;2;", 3, true, u"k;", u";", u"2"},
      {u"k;1;", -5, true, u"k;", u";", u"1"},
      {u"k;1;", 99, true, u"", u";", u""},
      {u"k;1;", 99, true, u"k;", u"", u""},
      {u"abc", 0, true, u"", u"", u"abc"},
      {u"", 0, true, u"a", u"b", u""},
      {u"endk;", 0, true, u"k;", u";", u""},  // begin at the very end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << MString(c.text).Narrow() << " from " << c.from);
    EXPECT_EQ(U(MString(c.text).Between(c.from, c.caseSensitive, c.begin, c.end)), c.expected);
  }
  MString upper(u"KEY:Value;");
  EXPECT_EQ(U(upper.Between(0, false, u"key:", u";")), u"Value");
  EXPECT_EQ(U(upper), u"KEY:Value;");
}

TEST(MStringTest, Replace) {
  MString s(u"aaa");
  // The result counts replacements. Searching the inserted "aa" again would match each time and
  // never end.
  EXPECT_EQ(s.Replace(u"a", u"aa", true), 3);  // resumes after each replacement
  EXPECT_EQ(U(s), u"aaaaaa");
  MString t(u"a.b.c");
  EXPECT_EQ(t.Replace(u".", u",", false), 1);
  EXPECT_EQ(U(t), u"a,b.c");
  EXPECT_EQ(t.Replace(u".", u"", true), 1);
  EXPECT_EQ(U(t), u"a,bc");
  EXPECT_EQ(t.Replace(u"", u"x", true), 0);
  EXPECT_EQ(t.Replace(u"zz", u"x", true), 0);
  EXPECT_EQ(U(t), u"a,bc");
  MString w(u"abab");
  EXPECT_EQ(w.Replace(u"aba", u"X", true), 1);
  EXPECT_EQ(U(w), u"Xb");
}

TEST(MStringTest, TrimDropsControlBlanksOnly) {
  EXPECT_EQ(U(MString(u" \t\r\nab c\n ").Trim()), u"ab c");
  EXPECT_EQ(U(MString(u" \t\r\n ").Trim()), u"");
  // U+00A0 is a blank to Unicode but counts as text here, so Trim keeps it.
  EXPECT_EQ(U(MString(u"\u00A0x\u00A0").Trim()), u"\u00A0x\u00A0");
  EXPECT_EQ(U(MString().Trim()), u"");
}

TEST(MStringTest, LowerCaseTouchesAsciiOnly) {
  // '@' and '[' are the neighbours of 'A' and 'Z' in ASCII, so a range check that is off by one
  // would change them.
  MString s(u"AbZ@[Ж]");
  MString low = s.Lowered();
  EXPECT_EQ(U(low), u"abz@[Ж]");
  EXPECT_EQ(U(s), u"AbZ@[Ж]");
  s.ToLower();
  EXPECT_EQ(U(s), u"abz@[Ж]");
}

TEST(MStringTest, EqualsAndCompareAreOrdinal) {
  EXPECT_TRUE(MString().Equals(MString()));
  EXPECT_TRUE(MString().Equals(u""));
  EXPECT_TRUE(MString(u"ab").Equals(u"ab"));
  EXPECT_FALSE(MString(u"ab").Equals(u"aB"));
  EXPECT_FALSE(MString(u"ab").Equals(u"abc"));
  EXPECT_TRUE(MString(u"ab") == u"ab");
  EXPECT_TRUE(MString(u"ab") != MString(u"a"));
  // The result is the difference of the first two units that differ, or of the lengths when one
  // text begins the other: "a" and "B" give 97 - 66 = 31, "ab" and "abcd" give 2 - 4 = -2. Units
  // count as unsigned; 0xFF00 taken as signed would sort before 'a'.
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int expected;
  } cases[] = {{u"", u"", 0},           {u"", u"a", -1},         {u"a", u"", 1},
               {u"abc", u"abd", -1},    {u"abd", u"abc", 1},     {u"b", u"a", 1},
               {u"ab", u"abcd", -2},    {u"abcd", u"ab", 2},     {u"a", u"B", 'a' - 'B'},
               {u"\uFF00", u"a", 0xFF00 - 'a'}, {u"Ж", u"ж", u'Ж' - u'ж'}, {u"x", u"x", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(MString(c.a).Narrow());
    EXPECT_EQ(MString::Compare(c.a, c.b), c.expected);
  }
}

TEST(MStringTest, ToInt64FindsTheFirstNumber) {
  // The first sign or digit decides where the number starts. Blanks may follow a sign, but another
  // character there ends the search, so "-x7" and "a+b5" give 0 although a digit follows. A 0x
  // prefix in either case switches to hex, and the first unit that doesn't fit ends the number.
  struct Case {
    const char16_t* text;
    // The digits of INT64_MIN without the sign are one more than INT64_MAX, so a signed sum taken
    // before negation would overflow.
    int64_t expected;
  } cases[] = {{u"abc-12x", -12},
               {u" 0x1F", 31},
               {u"- 7", -7},
               {u"-\t7", -7},
               {u"-x7", 0},
               {u"", 0},
               {u"abc", 0},
               {u"42", 42},
               {u"+42", 42},
               {u"a+b5", 0},
               {u"x0XfFz", 255},
               {u"-0x10", -16},
               {u"0x", 0},
               {u"12ab", 12},
               {u"3.9", 3},
               {u"007", 7},
               {u"9223372036854775807", INT64_MAX},
               {u"18446744073709551617", 1},  // wraps modulo 2^64
               {u"-9223372036854775808", INT64_MIN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(MString(c.text).Narrow());
    EXPECT_EQ(MString(c.text).ToInt64(), c.expected);
  }
  EXPECT_EQ(MString(u"4294967297").ToInt(), 1);  // the low 32 bits
  EXPECT_EQ(MString(u"0xFFFFFFFF").ToInt(), -1);
  EXPECT_EQ(MString(u"-123").ToInt(), -123);
}

TEST(MStringTest, ToDoubleAcceptsCommaAndHex) {
  // A comma serves as the decimal point, and a second one ends the number. Leading blanks are
  // skipped but other text isn't, so "ж1.5" gives 0 where ToInt64 would search on.
  struct Case {
    const char16_t* text;
    double expected;
  } cases[] = {{u"2,5", 2.5},       {u"3.5", 3.5},    {u"0x10", 16.0},  {u"", 0.0},
               {u"abc", 0.0},       {u"  -1.25e2", -125.0}, {u"1,5,7", 1.5}, {u"7kg", 7.0},
               {u"+0,125", 0.125},  {u"X", 0.0},      {u"1.5ж", 1.5}, {u"ж1.5", 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(MString(c.text).Narrow());
    EXPECT_DOUBLE_EQ(MString(c.text).ToDouble(), c.expected);
  }
}

TEST(MStringTest, IsIntegerAndIsNumber) {
  struct Case {
    const char16_t* text;
    // The first column accepts the 0x form as well, the second decimal digits only, and the third
    // adds a decimal mark and an exponent but no hex. Blanks are allowed around the value, not
    // inside it.
    bool integerHex, integer, number;
  } cases[] = {
      {u"0x1F", true, false, false},
      {u"0xFF", false, false, false},  // no decimal digit
      {u"42", true, true, true},
      {u" \t-42\t ", true, true, true},
      {u"+7", true, true, true},
      {u"", false, false, false},
      {u"  ", false, false, false},
      {u"-", false, false, false},
      {u"4-2", false, false, false},
      {u"1.5", false, false, true},
      {u"1,5", false, false, true},
      {u"1.5.1", false, false, false},
      {u"1,5.1", false, false, false},
      {u"-1.5e-3", false, false, true},
      {u"2E+10", false, false, true},
      {u"e5", false, false, false},
      {u"1e5e5", false, false, false},
      {u"1-5", false, false, false},
      {u".", false, false, false},
      {u"12a", false, false, false},
      {u"0x", false, false, false},
      {u"0x-1", true, false, false},
      {u"1 2", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(MString(c.text).Narrow());
    MString s(c.text);
    EXPECT_EQ(s.IsInteger(true), c.integerHex);
    EXPECT_EQ(s.IsInteger(false), c.integer);
    // One decimal mark, comma or point, and one exponent are the limit. A sign is accepted at the
    // start or after the e, so "2E+10" passes and "1-5" doesn't.
    EXPECT_EQ(s.IsNumber(), c.number);
  }
}

TEST(MStringTest, NumbersToText) {
  EXPECT_EQ(U(MString::FromInt64(0)), u"0");
  EXPECT_EQ(U(MString::FromInt64(-42)), u"-42");
  EXPECT_EQ(U(MString::FromInt64(INT64_MIN)), u"-9223372036854775808");
  EXPECT_EQ(U(MString::FromInt64(INT64_MAX)), u"9223372036854775807");
  // Five significant digits without trailing zeros: 12345.678 gives 12346. From 100000 up and
  // below 0.0001 the exponent form takes over, and 123456 loses its last digit in 1.2346e+05.
  struct Case {
    double value;
    const char16_t* expected;
  } cases[] = {{0.0, u"0"},           {2.0, u"2"},          {-2.5, u"-2.5"},
               {3.14159265, u"3.1416"}, {12345.678, u"12346"}, {123456.0, u"1.2346e+05"},
               {100000.0, u"1e+05"},  {0.0001, u"0.0001"},  {0.00001, u"1e-05"},
               {1.0 / 3.0, u"0.33333"}, {72.5, u"72.5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(U(MString::FromDouble(c.value)), c.expected);
  }
}

TEST(MStringTest, FromDoubleMatchesTheCLibraryGcvt) {
  // 99999.5 rounds up to 100000 at five digits and so tips into the exponent form; 1e-4 - 1e-9
  // lies just under the lower border.
  const double values[] = {0.0,     -0.0,     1.0,       -1.0,     0.1,      0.5,       99999.5,
                           99994.9, 1e10,     -2.75e20,  1.5e-7,   6.02214076e23, DBL_MAX, DBL_MIN,
                           5e-324,  123.45,   -0.000123456, 1e5 - 0.5, 42.0001, 1e-4 - 1e-9};
  for (double v : values) {
    char reference[64];
    gcvt(v, 5, reference);
    SCOPED_TRACE(reference);
    EXPECT_STREQ(MString::FromDouble(v).Narrow(), reference);
  }
}

TEST(MStringTest, FormatSeconds) {
  // Hours appear from 3600 up, an s marks values under a minute, and milliseconds follow only when
  // they aren't zero. 3725.5 is 3600 + 2 * 60 + 5.5, hence 01:02:05,500. Two digits are a minimum,
  // so 360000 seconds show 100 hours. Negative, NaN and infinite values give an empty string.
  struct Case {
    double seconds;
    const char16_t* expected;
  } cases[] = {{3725.5, u"01:02:05,500"}, {65.0, u"01:05"},       {5.25, u"05,250s"},
               {0.0, u"00s"},             {65.25, u"01:05,250"},  {-1.0, u""},
               {3600.0, u"01:00:00"},     {600.0, u"10:00"},      {7.0, u"07s"},
               {0.125, u"00,125s"},       {360000.0, u"100:00:00"}, {3599.5, u"59:59,500"},
               {-0.001, u""},             {NAN, u""},             {INFINITY, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(U(MString::FormatSeconds(c.seconds)), c.expected);
  }
}

TEST(MStringTest, BinaryFormLayout) {
  // A 32-bit count of bytes, low byte first, then the units and a zero unit that the count
  // includes: "ab" takes 3 * 2 = 6. The empty string is just a count of 0, with no terminator.
  struct Case {
    const char16_t* text;
    Bytes bytes;
  } cases[] = {{u"", {0, 0, 0, 0}},
               {u"ab", {6, 0, 0, 0, 0x61, 0, 0x62, 0, 0, 0}},
               {u"Ж", {4, 0, 0, 0, 0x16, 0x04, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(MString(c.text).Narrow());
    MStream out;
    ASSERT_TRUE(MString(c.text).Write(out));
    EXPECT_EQ(testutil::Contents(out), c.bytes);
    MStream in;
    testutil::Fill(in, c.bytes);
    MString back(u"previous");
    ASSERT_TRUE(back.Read(in));
    EXPECT_EQ(U(back), c.text);
    EXPECT_EQ(in.Position(), static_cast<int64_t>(c.bytes.size()));
  }
}

TEST(MStringTest, BinaryReadTakesTextUpToTheFirstZeroUnit) {
  struct Case {
    Bytes bytes;
    const char16_t* expected;
  } cases[] = {{{6, 0, 0, 0, 'a', 0, 0, 0, 'b', 0}, u"a"},
               {{4, 0, 0, 0, 'a', 0, 'b', 0}, u"ab"},  // no terminator at all
               {{3, 0, 0, 0, 'a', 0, 'b'}, u"a"},      // odd count: the half unit is dropped
               {{2, 0, 0, 0, 0, 0}, u""}};
  for (const Case& c : cases) {
    MStream in;
    testutil::Fill(in, c.bytes);
    MString s;
    ASSERT_TRUE(s.Read(in));
    EXPECT_EQ(U(s), c.expected);
    // All counted bytes are consumed even when the text ends earlier: the first row yields one
    // unit but moves on by 10 bytes.
    EXPECT_EQ(in.Position(), static_cast<int64_t>(c.bytes.size()));
  }
}

TEST(MStringTest, BadBinaryFormsFailAndLeaveTheStringEmpty) {
  Bytes nineMillionShort = testutil::Int32Le(9999999);
  nineMillionShort.resize(100, 'a');
  const Bytes cases[] = {
      {},                                          // nothing
      {6, 0, 0},                                   // short count
      testutil::Int32Le(-2),                       // negative count
      testutil::Concat({testutil::Int32Le(10000000), Bytes(64, 'a')}),  // at the limit
      testutil::Int32Le(INT32_MAX),
      nineMillionShort,                            // below the limit, too few bytes
      {6, 0, 0, 0, 'a', 0, 'b'},                   // truncated text
  };
  for (const Bytes& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    MStream in;
    testutil::Fill(in, bytes);
    MString s(u"previous");
    EXPECT_FALSE(s.Read(in));
    // A failed read drops the old text, unlike MBlob and MVariant, which keep their former value.
    EXPECT_EQ(s.Length(), 0);
  }
}

TEST(MStringTest, BinaryFormRoundTripsOverSlowStreamsAndReportsRefusedWrites) {
  MString original(u"Пациент №1\tüber");
  MStream out;
  ASSERT_TRUE(original.Write(out));
  // One byte per Read call: taking a short read for the end of the data would fail within the
  // count.
  testutil::TrickleStream slow(testutil::Contents(out));
  MString back;
  ASSERT_TRUE(back.Read(slow));
  EXPECT_TRUE(back.Equals(original));

  // A write passes only if it fits whole into the budget. 4 bytes have room for the count but not
  // the text, and 3 refuse even the bare count of an empty string.
  testutil::RefusingStream none(0);
  EXPECT_FALSE(original.Write(none));
  testutil::RefusingStream headerOnly(4);
  EXPECT_FALSE(original.Write(headerOnly));
  testutil::RefusingStream emptyRefused(3);
  EXPECT_FALSE(MString().Write(emptyRefused));
}
