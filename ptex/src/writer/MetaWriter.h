#pragma once

// The typed writeMeta calls every writer takes, each turned into one addMeta
// of the value's type and byte size; the writers differ only in how they
// store an entry.

#include "Ptexture.h"

PTEX_NAMESPACE_BEGIN

class MetaWriter : public PtexWriter {
 public:
  void writeMeta(const char* key, const char* string) override;
  void writeMeta(const char* key, const int8_t* value, int count) override;
  void writeMeta(const char* key, const int16_t* value, int count) override;
  void writeMeta(const char* key, const int32_t* value, int count) override;
  void writeMeta(const char* key, const float* value, int count) override;
  void writeMeta(const char* key, const double* value, int count) override;
  void writeMeta(PtexMetaData* data) override;

 protected:
  // Stores an entry of `size` bytes; `size` is -1 when the count was
  // negative or too large, or the string was null.
  virtual void addMeta(const char* key, MetaDataType type, const void* value, int size) = 0;
};

PTEX_NAMESPACE_END
