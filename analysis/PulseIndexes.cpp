#include "analysis/PulseIndexes.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>

#include <langinfo.h>
#include <locale.h>

#include "analysis/IndexTable.h"
#include "core/MAssocStrings.h"

const char16_t* const kPulsePointDescriptions[kPulsePointCount] = {
    u"Начало сердечного цикла",
    u"Момент максимального расширения сосуда в фазу изгнания",
    u"Точка, которая соответствует протодиастолическому периоду",
    u"Начало диастолы",
    u"Завершение сердечного цикла",
};

namespace {

struct EntryText {
  const char16_t* name;
  const char16_t* norm;
  const char16_t* description;
};

enum Entry {
  kStiffness, kReflection, kPulseAmplitude, kDicroticAmplitude, kNotchHeight, kDicroticIndex,
  kAnacroticTime, kDicroticTime, kEjectionTime, kWaveTime, kRisingIndex, kFillingTime,
  kSystoleTime, kDiastoleTime, kReflectionTime, kRate, kB1, kB2, kB3, kB4, kB5, kEntryCount
};

const EntryText kEntries[kEntryCount] = {
    {u"ИЖ, м/с", u"5–9", u"Индекс жесткости"},
    {u"ИО, (B4-B5)/(B2-B1)*100%", u"40–70", u"Индекс отражения"},
    {u"АПВ=В2-В1, о.е.", u"-", u"Амплитуда пульсовой волны (амплитуда анакротической фазы)"},
    {u"АДВ=В4-В5, о.е.", u"АПВ/2", u"Амплитуда дикротической волны"},
    {u"ВИ=В3-В5, о.е.", u"(2/3)*АПВ", u"Высота инцизуры"},
    {u"ИДВ=(В3-В5)/(В2-В1)*100%", u"50-75", u"Индекс дикротической волны"},
    {u"ДАФ=В3-В1, c", u"-", u"Длительность анакротической фазы пульсовой волны"},
    {u"ДДФ=В5-В4, c", u"-", u"Длительность дикротической фазы пульсовой волны"},
    {u"ДФИ=В5-В3, c", u"-", u"Длительность фазы изгнания"},
    {u"ДПВ=В5-В1, c", u"0,7–1,1", u"Длительность пульсовой волны"},
    {u"ИВВ=(В2-В1)/(В5-В1)*100%", u"15-30", u"Индекс восходящей волны"},
    {u"ВН=В2-В1, c", u"0.06-0.2", u"Время наполнения"},
    {u"ДС=В4-В1, c", u"0,35-0,55", u"Продолжительность систолической фазы сердечного цикла"},
    {u"ДД=В5-В4, c", u"0,4-0,6", u"Продолжительность диастолической фазы сердечного цикла"},
    {u"ВОВ=В4-В2, c", u"0,2–0,4", u"Время отражения пульсовой волны"},
    {u"ЧСС=60/ДПВ, уд/мин", u"55–85", u"Частота сердечных сокращений"},
    {u"B1(t;a)", u"-", u"Начало сердечного цикла"},
    {u"B2(t;a)", u"-", u"Момент максимального расширения сосуда в фазу изгнания"},
    {u"B3(t;a)", u"-", u"Точка, которая соответствует протодиастолическому периоду"},
    {u"B4(t;a)", u"-", u"Начало диастолы"},
    {u"B5(t;a)", u"-", u"Завершение сердечного цикла"},
};

// Relative rounding error of p - q: the error of the operands, about one ulp
// of the larger, is large beside a small difference (times on the record
// clock, hours in, differ by tenths of a second).
double DifferenceError(double p, double q) {
  const double d = std::fabs(p - q);
  return d > 0.0 ? (std::fabs(p) + std::fabs(q)) / d : 0.0;
}

// An index whose exact value is a whole number can come out a few ulps below
// it (1.8 / (0.55 - 0.25) = 5.999..., or a little above a negative one): truncation takes a value within a few
// times its rounding error of the next whole number as that number.
// `operandError` is the sum of the DifferenceError of the differences in it.
int32_t TruncIndex(double value, double operandError) {
  constexpr double kEps = 2.220446049250313e-16;
  const double nearest = std::nearbyint(value);
  const double tolerance = std::min(4.0 * kEps * (4.0 + operandError) * std::fabs(value), 1e-6);
  if (std::fabs(nearest - value) <= tolerance) return indextable::Trunc(nearest);
  return indextable::Trunc(value);
}

}  // namespace

void ComputePulseIndexes(MVarArray& table, const double t[kPulsePointCount], const double a[kPulsePointCount],
                         int heightCm, char16_t separator) {
  indextable::Reset(table);
  if (t == nullptr || a == nullptr) return;
  for (int i = 1; i < kPulsePointCount; ++i)
    if (!(t[i - 1] < t[i])) return;

  const auto add = [&table](Entry e, const MVariant& value) {
    indextable::Add(table, kEntries[e].name, value, kEntries[e].norm, kEntries[e].description);
  };
  const auto addInt = [&add](Entry e, double value, double error) { add(e, MVariant(TruncIndex(value, error))); };
  const double t1 = t[0], t2 = t[1], t3 = t[2], t4 = t[3], t5 = t[4];
  const double a1 = a[0], a2 = a[1], a3 = a[2], a4 = a[3], a5 = a[4];

  if (t4 - t2 > 0.0) {
    const double height = heightCm * 0.01;
    if (height <= 0.0)
      add(kStiffness, MVariant(u"Рост пациента?"));
    else
      add(kStiffness, MVariant(MString::FromInt64(TruncIndex(height / (t4 - t2), DifferenceError(t4, t2)))));
  }
  if (a2 - a1 > 0.0) addInt(kReflection, (a4 - a5) / (a2 - a1) * 100.0, DifferenceError(a4, a5) + DifferenceError(a2, a1));
  add(kPulseAmplitude, MVariant(a2 - a1));
  add(kDicroticAmplitude, MVariant(a4 - a5));
  add(kNotchHeight, MVariant(a3 - a5));
  if (a2 - a1 > 0.0) addInt(kDicroticIndex, (a3 - a5) / (a2 - a1) * 100.0, DifferenceError(a3, a5) + DifferenceError(a2, a1));
  add(kAnacroticTime, MVariant(t3 - t1));
  add(kDicroticTime, MVariant(t5 - t4));
  add(kEjectionTime, MVariant(t5 - t3));
  add(kWaveTime, MVariant(t5 - t1));
  if (t5 - t1 > 0.0) addInt(kRisingIndex, (t2 - t1) / (t5 - t1) * 100.0, DifferenceError(t2, t1) + DifferenceError(t5, t1));
  add(kFillingTime, MVariant(t2 - t1));
  add(kSystoleTime, MVariant(t4 - t1));
  add(kDiastoleTime, MVariant(t5 - t4));
  add(kReflectionTime, MVariant(t4 - t2));
  if (t5 - t1 > 0.0) add(kRate, MVariant(60.0 / (t5 - t1)));

  const MString joint(u"; ");
  add(kB1, MVariant(MString(u"0; ") + FormatPointValue(a1, separator)));
  for (int i = 1; i < kPulsePointCount; ++i) {
    add(static_cast<Entry>(kB1 + i),
        MVariant(FormatPointValue(t[i] - t1, separator) + joint + FormatPointValue(a[i], separator)));
  }
}

void ComputePulseIndexes(MVarArray& table, const double times[kPulsePointCount],
                         const double amplitudes[kPulsePointCount], int heightCm) {
  ComputePulseIndexes(table, times, amplitudes, heightCm, UserDecimalSeparator());
}

MString FormatPointValue(double x, char16_t separator) {
  const double magnitude = std::fabs(x);
  const double whole = std::trunc(magnitude + 0.5);
  if (std::fabs(magnitude - whole) < 0.001) x = std::copysign(whole, x);
  // A value that comes out as zero is shown without a sign.
  if (x == 0.0) x = 0.0;
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.4G", x);
  MString text(buffer);
  if (separator != u'.') {
    const char16_t point[] = {u'.', 0};
    const char16_t replacement[] = {separator, 0};
    text.Replace(MString(point), MString(replacement), true);
  }
  return text;
}

MString FormatPointValue(double x) { return FormatPointValue(x, UserDecimalSeparator()); }

char16_t UserDecimalSeparator() {
  char16_t separator = u'.';
  locale_t user = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (user != static_cast<locale_t>(0)) {
    const char* radix = ::nl_langinfo_l(RADIXCHAR, user);
    if (radix != nullptr && radix[0] != 0) {
      const MString text = MString::FromUtf8(radix);
      if (text.Length() == 1) separator = text.At(0);
    }
    ::freelocale(user);
  }
  return separator;
}

int PatientHeight(const MAssocStrings& properties) {
  const MString key(u"PatHeight");
  for (int32_t i = 0; i < properties.Count(); ++i) {
    const MAssocStrings::StrStr* entry = properties.Entry(i);
    if (entry != nullptr && entry->key.Equals(key)) return entry->value.ToInt();
  }
  return 0;
}
