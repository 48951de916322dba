/*
 * Reduces each typed value to a type tag and a byte count for addMeta, with -1 standing for a
 * count that cannot be used.
 */
#include "writer/MetaWriter.h"

#include "writer/MetaDataCopy.h"
#include "writer/MetaDataStore.h"

#include <string.h>

PTEX_NAMESPACE_BEGIN

void MetaWriter::writeMeta(const char* key, const char* string) {
  // The NUL is counted, so "abc" is 4 bytes and an empty string is 1, not the zero size that
  // MetaDataStore reports as an error.
  addMeta(key, mdt_string, string, string ? int(strlen(string) + 1) : -1);
}

void MetaWriter::writeMeta(const char* key, const int8_t* value, int count) {
  // One byte per value: the count is already the size, and a negative one stays negative.
  addMeta(key, mdt_int8, value, count);
}

void MetaWriter::writeMeta(const char* key, const int16_t* value, int count) {
  addMeta(key, mdt_int16, value, metaByteSize(count, int(sizeof(int16_t))));
}

void MetaWriter::writeMeta(const char* key, const int32_t* value, int count) {
  addMeta(key, mdt_int32, value, metaByteSize(count, int(sizeof(int32_t))));
}

void MetaWriter::writeMeta(const char* key, const float* value, int count) {
  addMeta(key, mdt_float, value, metaByteSize(count, int(sizeof(float))));
}

void MetaWriter::writeMeta(const char* key, const double* value, int count) {
  addMeta(key, mdt_double, value, metaByteSize(count, int(sizeof(double))));
}

void MetaWriter::writeMeta(PtexMetaData* data) { writeAllMetaData(*this, data); }

PTEX_NAMESPACE_END
