// Standalone textures: PtexTexture::open reads a file directly, without a cache.

#include "DefaultInputHandler.h"
#include "PtexReader.h"

PTEX_NAMESPACE_BEGIN

PtexTexture* PtexTexture::open(const char* path, Ptex::String& error, bool premultiply) {
  ReaderSetup setup;
  setup.io = &defaultInputHandler();
  setup.premultiply = premultiply;
  PtexReader* reader = new PtexReader(setup);
  if (!reader->open(path, error)) {
    delete reader;
    return 0;
  }
  return reader;
}

PTEX_NAMESPACE_END
