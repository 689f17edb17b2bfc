// The checks a client's arguments pass before the record object sees them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "automation/CoArguments.h"

namespace {

TEST(CoArguments, RecordNamesWithANulAreRefusedAndLeaveTheOutputAlone) {
  struct Case {
    std::u16string units;
    bool ok;
  } cases[] = {{u"/tmp/a.pwv", true},
               {u"", true},
               {u"/tmp/запись.pwv", true},
               {std::u16string(u"/tmp/a.pwv\0/etc/passwd", 22), false},
               {std::u16string(u"\0", 1), false},
               {std::u16string(u"/tmp/a\0", 7), false}};
  for (const Case& c : cases) {
    MString name(u"before");
    EXPECT_EQ(coarguments::DecodeRecordName(c.units.data(), c.units.size(), &name), c.ok);
    EXPECT_EQ(std::u16string(name.Text()), c.ok ? c.units : u"before");
  }
  MString name(u"before");
  EXPECT_FALSE(coarguments::DecodeRecordName(nullptr, 3, &name));
  EXPECT_TRUE(coarguments::DecodeRecordName(nullptr, 0, &name));
  EXPECT_TRUE(name.IsEmpty());
}

TEST(CoArguments, PositionsMustBeNumbersAThirtyTwoBitRealHolds) {
  const double floatMax = std::numeric_limits<float>::max();
  struct Case {
    double wanted;
    bool ok;
  } cases[] = {{1.234, true},
               {-5.0, true},
               {0.0, true},
               {floatMax, true},
               {-floatMax, true},
               {std::nextafter(floatMax, INFINITY), false},
               {1e300, false},
               {std::numeric_limits<double>::quiet_NaN(), false},
               {INFINITY, false},
               {-INFINITY, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    float position = -7.0f;
    EXPECT_EQ(coarguments::DecodePosition(c.wanted, &position), c.ok);
    if (c.ok) {
      EXPECT_EQ(position, static_cast<float>(c.wanted));
      EXPECT_TRUE(std::isfinite(position));
    } else {
      EXPECT_EQ(position, -7.0f);
    }
  }
}

}  // namespace
