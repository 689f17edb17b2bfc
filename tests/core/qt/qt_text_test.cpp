#include "core/qt/QtText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The units of a QString, for messages and exact comparison.
std::u16string Units(const QString& text) { return text.toStdU16String(); }
std::u16string Units(const MString& text) { return std::u16string(text.Text(), static_cast<size_t>(text.Length())); }

struct Case {
  const char* name;
  std::u16string units;  // the text both sides hold
};

// Each text converts unit for unit in both directions. Qt's UTF-8 decoder is the
// independent reference for the Cyrillic. The two marks are what a decoding
// conversion (QString::fromUtf16, QString::fromStdU16String) alters: it drops a
// leading U+FEFF and byte-swaps everything after a leading U+FFFE; hence
// QStringView here to build the QString side.
TEST(QtText, CopiesEveryUnitBothWays) {
  const std::vector<Case> cases = {
      {"empty", u""},
      {"ascii", u"Kavenor 1.33"},
      {"cyrillic", u"Иванов Пётр Ильич, ёлка"},
      {"outside the BMP", u"\U0001F600 пульс"},
      {"leading byte-order mark", u"\uFEFFабв"},
      {"leading swapped mark", u"\uFFFEab"},
      {"lone surrogates of a non-UTF-8 file name", u"rec\xDCFF\xDCE9.pwv"},
      {"line ends", u"строка\r\nстрока\n"},
  };
  for (const Case& c : cases) {
    const MString m(c.units.c_str());
    const QString q = ToQString(m);
    EXPECT_EQ(Units(q), c.units) << c.name;
    EXPECT_EQ(Units(ToMString(QStringView(c.units).toString())), c.units) << c.name;
    EXPECT_TRUE(ToMString(q) == m) << c.name;
  }
  EXPECT_EQ(ToQString(MString(u"Иванов Пётр Ильич, ёлка")), QString::fromUtf8("Иванов Пётр Ильич, ёлка"));
  EXPECT_TRUE(ToMString(QString::fromUtf8("Иванов Пётр Ильич, ёлка")) == MString(u"Иванов Пётр Ильич, ёлка"));
}

TEST(QtText, EmptyAndNullQStringsGiveAnEmptyMString) {
  EXPECT_TRUE(ToMString(QString()).IsEmpty());
  EXPECT_TRUE(ToMString(QStringLiteral("")).IsEmpty());
  EXPECT_TRUE(ToQString(MString()).isEmpty());
}

TEST(QtText, AnEmbeddedNulEndsTheMString) {
  const QString q = QStringView(u"ab\0cd", 5).toString();
  ASSERT_EQ(q.size(), 5);
  const MString m = ToMString(q);
  EXPECT_EQ(m.Length(), 2);
  EXPECT_TRUE(m == MString(u"ab"));
}

TEST(QtText, AFileNameThatIsNotUtf8KeepsItsBytes) {
  const std::string bytes = "/tmp/\xC7\xE0\xEF\xE8\xF1\xFC.pwv";  // CP1251 "Запись"
  const MString path = MString::FromUtf8(bytes);
  EXPECT_EQ(ToMString(ToQString(path)).Utf8(), bytes);
}

}  // namespace
