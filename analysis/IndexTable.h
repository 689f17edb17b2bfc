// The index tables that the analyses publish: a root whose value and key are the
// integer 0, with one child per index, in order, keyed by the index's display
// text; each child holds "Val" (the value), "Lim" (the norm text) and "Des" (the
// description), in that order, all stored through the variant assignment (a
// whole real becomes an integer, a text that reads as a number becomes that
// number). Diagnosis, report and views read entries by name and "Val".
// No lock: one thread.
#pragma once

#include <cstdint>

#include "core/MString.h"
#include "core/MVariant.h"

namespace indextable {

// Empties the table: no children, root value and key the integer 0.
void Reset(MVarArray& table);
// Appends an entry; false (and nothing appended) when memory runs out.
bool Add(MVarArray& table, const MString& name, const MVariant& value, const MString& norm,
         const MString& description);
// The entry of that name, or null.
const MVarArray* Find(const MVarArray& table, const MString& name);
// The "Val" of the entry of that name; an empty variant when there is none.
MVariant Value(const MVarArray& table, const MString& name);

// The value of an index that could not be computed from the fragment (too
// short for it, or nothing to divide by): the text "—" (an em dash), which
// is not a number, so that no reader takes it for one. Such an entry has a
// fourth child "Why" after "Des": the reason, for the user.
extern const char16_t kMissing[];
// Appends an entry whose value is kMissing and whose "Why" is the reason.
bool AddMissing(MVarArray& table, const MString& name, const MString& reason, const MString& norm,
                const MString& description);
// Whether an entry's "Val" is kMissing, and its reason (empty when it has none).
bool IsMissing(const MVarArray& entry);
MString Reason(const MVarArray& entry);

// A real truncated toward zero, as an index value; values beyond the 32-bit
// range saturate and NaN gives 0, so that no input makes the conversion
// undefined.
int32_t Trunc(double value);

}  // namespace indextable
