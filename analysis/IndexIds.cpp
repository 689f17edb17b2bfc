#include "analysis/IndexIds.h"

namespace {

constexpr IndexValueKind kNumber = IndexValueKind::Number;
constexpr IndexValueKind kPoint = IndexValueKind::Point;

}  // namespace

const std::vector<IndexId>& VariabilityIndexIds() {
  static const std::vector<IndexId> ids = {
      {"mean_hr_part", u"<ЧСС(HR)>, уд/мин", "уд/мин", kNumber},
      {"dispersion", u"Дисперсия(D), мс^2", "мс^2", kNumber},
      {"sdnn_part", u"СКО(SDNN), мс", "мс", kNumber},
      {"cv", u"КВ(CV), %", "%", kNumber},
      {"rmssd_part", u"RMSSD, мс", "мс", kNumber},
      {"pnn50_part", u"PNN50, %", "%", kNumber},
      // The smoothed density at the mode: intervals per second of fragment.
      {"amo", u"Amo", "1/с", kNumber},
      {"mo", u"Mo, мс", "мс", kNumber},
      {"mxdmn", u"MxDMn, мс", "мс", kNumber},
      {"mxrmn", u"MxRMn", "", kNumber},
      {"si", u"ИН(SI), о.е.", "о.е.", kNumber},
      {"lf_hf_part", u"ИВВ=LF/HF", "", kNumber},
      {"ic", u"ИЦ(IC)=(VLF+LF)/HF", "", kNumber},
      {"tp_part", u"TP, мс^2", "мс^2", kNumber},
      {"hf_part", u"HF, мс^2", "мс^2", kNumber},
      {"lf_part", u"LF, мс^2", "мс^2", kNumber},
      {"vlf_part", u"VLF, мс^2", "мс^2", kNumber},
      {"ulf_part", u"ULF, мс^2", "мс^2", kNumber},
      {"hf_pct_part", u"HF, %", "%", kNumber},
      {"lf_pct_part", u"LF, %", "%", kNumber},
      {"vlf_pct_part", u"VLF, %", "%", kNumber},
      {"ulf_pct_part", u"ULF, %", "%", kNumber},
  };
  return ids;
}

const std::vector<IndexId>& PulseIndexIds() {
  // The names mix Latin and Cyrillic letters exactly as the table publishes
  // them (analysis/PulseIndexes.cpp).
  static const std::vector<IndexId> ids = {
      // Without the patient's height the table shows a question in its place.
      {"stiffness", u"ИЖ, м/с", "м/с", kNumber, "нужен рост пациента"},
      {"reflection", u"ИО, (B4-B5)/(B2-B1)*100%", "%", kNumber},
      {"pulse_amplitude", u"АПВ=В2-В1, о.е.", "о.е.", kNumber},
      {"dicrotic_amplitude", u"АДВ=В4-В5, о.е.", "о.е.", kNumber},
      {"notch_height", u"ВИ=В3-В5, о.е.", "о.е.", kNumber},
      {"dicrotic_index", u"ИДВ=(В3-В5)/(В2-В1)*100%", "%", kNumber},
      {"anacrotic_time", u"ДАФ=В3-В1, c", "с", kNumber},
      {"dicrotic_time", u"ДДФ=В5-В4, c", "с", kNumber},
      {"ejection_time", u"ДФИ=В5-В3, c", "с", kNumber},
      {"wave_time", u"ДПВ=В5-В1, c", "с", kNumber},
      {"rising_index", u"ИВВ=(В2-В1)/(В5-В1)*100%", "%", kNumber},
      {"filling_time", u"ВН=В2-В1, c", "с", kNumber},
      {"systole_time", u"ДС=В4-В1, c", "с", kNumber},
      {"diastole_time", u"ДД=В5-В4, c", "с", kNumber},
      {"reflection_time", u"ВОВ=В4-В2, c", "с", kNumber},
      {"wave_hr", u"ЧСС=60/ДПВ, уд/мин", "уд/мин", kNumber},
      {"b1", u"B1(t;a)", "с; о.е.", kPoint},
      {"b2", u"B2(t;a)", "с; о.е.", kPoint},
      {"b3", u"B3(t;a)", "с; о.е.", kPoint},
      {"b4", u"B4(t;a)", "с; о.е.", kPoint},
      {"b5", u"B5(t;a)", "с; о.е.", kPoint},
  };
  return ids;
}

const IndexId* FindIndexIdByName(const MString& name) {
  for (const std::vector<IndexId>* table : {&VariabilityIndexIds(), &PulseIndexIds()}) {
    for (const IndexId& entry : *table) {
      if (name.Equals(MString(entry.name))) return &entry;
    }
  }
  return nullptr;
}

const IndexId* FindIndexId(const std::string& id) {
  for (const std::vector<IndexId>* table : {&VariabilityIndexIds(), &PulseIndexIds()}) {
    for (const IndexId& entry : *table) {
      if (id == entry.id) return &entry;
    }
  }
  return nullptr;
}

std::vector<MString> OwnIndexIdKeys() {
  std::vector<MString> keys;
  for (const std::vector<IndexId>* table : {&VariabilityIndexIds(), &PulseIndexIds()}) {
    for (const IndexId& entry : *table) {
      if (entry.kind == IndexValueKind::Number) keys.push_back(MString::FromUtf8(entry.id));
    }
  }
  return keys;
}
