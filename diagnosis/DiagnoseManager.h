// The diagnosis database and automatic diagnosis. A diagnosis is a name, a
// description and numeric limits on some of the 23 features (the patient's age,
// pulse-wave indexes, variability indexes); a diagnosis matches a measurement
// when every one of its limits holds. The database is merged from the shared
// file ("Diagnose.ddb", only read) and the user's file ("User.ddb", rewritten
// whole on every save), each the stored image of the tree's binary form.
//
// One object for the program's run; GUI thread only, no lock. The tables and
// the age source handed to SetSources are not owned and must outlive the
// manager. Failures are false results; a damaged file merges what it decodes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/MString.h"
#include "core/MVariant.h"

class MAssocStrings;

class DiagnoseManager {
 public:
  static constexpr int kFeatureCount = 23;
  // The feature keys in list order. They are the keys under which the index
  // tables publish their values, so they are compared as exact text; several
  // mix Latin and Cyrillic letters.
  static const char16_t* const kFeatureKeys[kFeatureCount];
  static const char16_t* const kAgeKey;
  static const char16_t* const kNoMatchText;
  static const char16_t* const kNewName;

  // Where the current measurement comes from. Null tables count as empty;
  // a null age source as no age.
  struct Sources {
    const MVarArray* pulseTable = nullptr;
    const MVarArray* variabilityTable = nullptr;
    std::function<MString()> patientAge;
    // The standard figures (analysis/StandardHrv.h, StandardTable): entries
    // keyed by their ASCII ids ("sdnn", "lf_hf", ...) with a "Val" when present.
    const MVarArray* standardTable = nullptr;
    // The contour indexes of the average beat (analysis/ContourPoints.h,
    // PublishContourIndexes, with rows of its own around them), keyed by
    // their display names; null or empty until points have been proposed.
    const MVarArray* contourTable = nullptr;
  };

  // The two files the database is made of.
  DiagnoseManager(const MString& sharedPath, const MString& userPath);
  DiagnoseManager(const DiagnoseManager&) = delete;
  DiagnoseManager& operator=(const DiagnoseManager&) = delete;

  const MString& SharedPath() const { return sharedPath_; }
  const MString& UserPath() const { return userPath_; }
  void SetSources(Sources sources) { sources_ = std::move(sources); }

  const MVarArray& Features() const { return features_; }
  // Appends feature keys after the 23 (those not already there), value "": the
  // ids of the standard figures and of the own tables' numbers, which the
  // editor then lists (and so keeps when an entry is saved).
  void AddFeatureKeys(const std::vector<MString>& keys);
  const MVarArray& Diagnoses() const { return diagnoses_; }
  const MVarArray& Measurements() const { return measurements_; }

  // Empties the database, then merges the shared file and the user's file;
  // files that are missing or bad are skipped.
  void ReloadDatabase();
  // Merges one .ddb file: each of its entries replaces, as a whole, an entry of
  // the same identifier, or is appended. False when the file is missing,
  // cannot be opened or its image is bad (wrong mark, short, checksum);
  // a tree that decodes only in part still merges what was decoded.
  bool MergeFile(const MString& path);
  // The same from an image at a descriptor's file pointer (not closed).
  bool MergeImage(int fd);
  // Writes the whole database as a packed image. The file is replaced as a
  // whole: written beside the old one, synced and renamed over it, so a failed
  // save keeps the previous file. False when any step fails.
  bool SaveFile(const MString& path) const;
  // SaveFile of the user's file, making its folder first.
  bool SaveUserDatabase() const;

  // Rebuilds the measurement from the sources: the age (through the variant
  // assignment, so "45" becomes a number), then each feature that the pulse
  // table, then the variability table holds (the later table wins).
  void CollectMeasurements();
  // Every number of the pulse and variability tables joins the measurement a
  // second time under its id (analysis/IndexIds.h: "sdnn_part", "stiffness"),
  // and every entry of the standard table with a value under its id ("sdnn"),
  // so that a limit keyed by an id holds or fails on that figure; the editor
  // lists only the 23 features unless AddFeatureKeys adds the ids. The contour
  // table's indexes join under their ids only ("sdppg_b_a", "stiffness_si");
  // one it could not compute ("—") is no number and satisfies no limit.
  void CollectMeasurements(const MVarArray* pulseTable, const MVarArray* variabilityTable,
                           const MString& patientAge, const MVarArray* standardTable = nullptr,
                           const MVarArray* contourTable = nullptr);
  // "{name} description" of every matching diagnosis in database order,
  // separated by CR LF; kNoMatchText when none matches.
  MString MatchText() const;
  // ReloadDatabase, CollectMeasurements, MatchText.
  MString AutoDiagnosisText();

  // The entry with that identifier, or null.
  MVarArray* FindEntry(int32_t id);
  const MVarArray* FindEntry(int32_t id) const;
  // Names the entry kNewName, appending the entry when absent.
  void CreateEntry(int32_t id);
  // Sets the name, the description and a copy of the limits tree of an
  // existing entry; false (nothing changed) when there is none.
  bool UpdateEntry(int32_t id, const MString& name, const MString& description, const MVarArray& limits);
  // Removes the entry; false when there is none.
  bool DeleteEntry(int32_t id);

 private:
  static void ResetRoot(MVarArray& tree);

  MString sharedPath_;
  MString userPath_;
  Sources sources_;
  MVarArray features_;
  MVarArray diagnoses_;
  MVarArray measurements_;
};

// True when every limit of `limits` (the "Lim" node of an entry) holds for the
// measurement; a node without children never matches.
bool LimitsSatisfied(const MVarArray& limits, const MVarArray& measurements);

// The ids of the contour indexes (analysis/ContourPoints.h) in table order, as
// MString keys: the diagnosis features a limit may name them by.
std::vector<MString> ContourIndexIdKeys();

// The folder of the running program, without a trailing "/"; empty when unknown.
MString ExecutableFolder();
// "Diagnose.ddb" beside the program or, for an installed program, in its data
// folder ("../share/kavenor/" from the program); beside the program when
// neither exists.
MString DefaultSharedDatabasePath();
// "User.ddb" in the per-user data folder, which is made when missing; the bare
// name when that folder cannot be made.
MString DefaultUserDatabasePath();
// The record property "PatAge", read without adding the key; empty when absent.
MString PatientAge(const MAssocStrings& properties);
