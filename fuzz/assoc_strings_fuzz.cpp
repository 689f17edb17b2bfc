// MAssocStrings' binary reader over arbitrary bytes; an accepted store must be
// written and read back to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/MAssocStrings.h"
#include "storage/stream/MStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MStream in;
  if (size > 0 && !in.Write(data, static_cast<uint32_t>(size))) return 0;
  in.Seek(0);
  MAssocStrings store;
  if (!store.Read(in)) return 0;
  MStream out;
  if (!store.Write(out)) std::abort();
  out.Seek(0);
  MAssocStrings again;
  if (!again.Read(out) || again.Count() != store.Count()) std::abort();
  for (int32_t i = 0; i < store.Count(); ++i) {
    const MAssocStrings::StrStr* a = store.Entry(i);
    const MAssocStrings::StrStr* b = again.Entry(i);
    if (a->index != b->index || !a->key.Equals(b->key) || !a->value.Equals(b->value)) std::abort();
  }
  if (store.Count() > 0) {
    const MAssocStrings::StrStr* first = store.Entry(0);
    MString key = first->key;
    int32_t index = first->index;
    (void)store.Has(key, index);
    (void)store.FindValue(first->value, nullptr, nullptr);
    store.Remove(key, index);
  }
  return 0;
}
