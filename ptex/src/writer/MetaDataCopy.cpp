/*
 * Replays a meta data set into a writer entry by entry: the type tag read with each key picks the
 * C++ type, and so the writeMeta overload, that carries the value across.
 */
#include "writer/MetaDataCopy.h"

PTEX_NAMESPACE_BEGIN

namespace {

template <typename T>
void copyTyped(PtexWriter& writer, PtexMetaData* data, int index, const char* key) {
  const T* value = nullptr;
  int count = 0;
  data->getValue(index, value, count);
  writer.writeMeta(key, value, count);
}

}  // namespace

void writeAllMetaData(PtexWriter& writer, PtexMetaData* data) {
  if (!data) return;
  int nkeys = data->numKeys();
  for (int i = 0; i < nkeys; i++) {
    const char* key = nullptr;
    MetaDataType type = mdt_string;
    data->getKey(i, key, type);
    if (!key) continue;
    switch (type) {
      case mdt_string: {
        const char* value = nullptr;
        data->getValue(i, value);
        // A null value goes over as an empty string, which MetaWriter sizes as one byte for the
        // NUL; passing null would give size -1, which MetaDataStore rejects.
        writer.writeMeta(key, value ? value : "");
        break;
      }
      case mdt_int8:
        copyTyped<int8_t>(writer, data, i, key);
        break;
      case mdt_int16:
        copyTyped<int16_t>(writer, data, i, key);
        break;
      case mdt_int32:
        copyTyped<int32_t>(writer, data, i, key);
        break;
      case mdt_float:
        copyTyped<float>(writer, data, i, key);
        break;
      case mdt_double:
        copyTyped<double>(writer, data, i, key);
        break;
    }
  }
}

PTEX_NAMESPACE_END
