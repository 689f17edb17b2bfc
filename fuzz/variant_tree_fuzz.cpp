// Variant trees from arbitrary bytes: reading never faults, a tree that reads
// back writes the same bytes again, and copying and comparing what was read
// stays within bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/MVariant.h"
#include "storage/stream/MStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MStream in;
  if (size > 0) in.Write(data, static_cast<uint32_t>(size));
  in.Seek(0);
  MVarArray tree;
  const bool ok = tree.Read(in);

  MVarArray copy;
  copy.CopyFrom(tree);
  for (int32_t i = 0; i < tree.Count() && i < 16; ++i) {
    const MVariant& key = tree[i]->Key();
    copy.IndexOf(key);
    key.LessOrEqual(tree.Value());
    key.GreaterOrEqual(tree.Value());
    key.ToString();
    MVariant assigned;
    assigned = key;
  }

  if (ok) {
    // What was read need not come back byte for byte (unknown tags are written
    // as empty, over-long codings shrink), but its own form must be stable.
    MStream out;
    if (!tree.Write(out)) std::abort();
    out.Seek(0);
    MVarArray again;
    if (!again.Read(out)) std::abort();
    MStream twice;
    if (!again.Write(twice) || twice.Size() != out.Size() ||
        std::memcmp(twice.Data(), out.Data(), static_cast<size_t>(out.Size())) != 0)
      std::abort();
  }
  return 0;
}
