#pragma once

#include "Ptexture.h"

PTEX_NAMESPACE_BEGIN

// Writes every entry of `data`, in its index order, through `writer`'s typed writeMeta calls.
void writeAllMetaData(PtexWriter& writer, PtexMetaData* data);

PTEX_NAMESPACE_END
