#pragma once

// Encodes the texels of one face (at one resolution) as a level data block:
// per-channel planes, difference coded for integer types, zipped; faces of
// 128 KiB or more are split into tiles of about 64 KiB, each tile constant
// encoded when uniform.

#include "format/PtexFormat.h"
#include "writer/Deflater.h"

#include <vector>

PTEX_NAMESPACE_BEGIN

struct BlockFormat {
  DataType dataType;
  int numChannels;
  int pixelSize() const { return DataSize(dataType) * numChannels; }
};

// Tile resolution the writer uses for a face; equal to `faceres` when the face is not tiled.
Res tileResFor(Res faceres, int pixelSize);

// Appends the encoded block of `res` texels (rows `stride` bytes apart) to
// `out` and sets `fdh` to its header. Returns false on a compression failure.
bool encodeFaceBlock(const void* data, int stride, Res res, const BlockFormat& format,
                     Deflater& deflater, std::vector<uint8_t>& out, Format::FaceDataHeader& fdh);

PTEX_NAMESPACE_END
