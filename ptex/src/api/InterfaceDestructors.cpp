// The API classes are interfaces with protected virtual destructors (so that
// application code cannot delete them); their out-of-line definitions live here.

#include "Ptexture.h"

PTEX_NAMESPACE_BEGIN

PtexMetaData::~PtexMetaData() {}
PtexFaceData::~PtexFaceData() {}
PtexTexture::~PtexTexture() {}
PtexInputHandler::~PtexInputHandler() {}
PtexErrorHandler::~PtexErrorHandler() {}
PtexCache::~PtexCache() {}
PtexWriter::~PtexWriter() {}
PtexFilter::~PtexFilter() {}

PTEX_NAMESPACE_END
