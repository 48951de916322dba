#ifndef QUILT_PTXINFO_TEXTURE_REPORT_H
#define QUILT_PTXINFO_TEXTURE_REPORT_H

#include <Ptexture.h>

#include <cstdio>
#include <vector>

namespace ptxinfo {

// Plain-text views of an open texture, one function a section.

// Header facts: mesh and data type, channels, faces, modes, mip-maps, edits.
void printHeader(std::FILE* out, PtexTexture& texture);

// One line for the face: resolution, neighbours, neighbour edges, flags.
void printFaceInfo(std::FILE* out, PtexTexture& texture, int faceId);

// Every meta data entry in index order; strings quoted with C escapes.
void printMetaData(std::FILE* out, PtexMetaData& metaData);

// The face's texels at full resolution, interleaved, rows packed.
std::vector<unsigned char> readTexels(PtexTexture& texture, int faceId);

// Texels from readTexels, one a line: "u v: values", values as stored
// (integers for uint8/uint16, decimals for half/float).
void printTexels(std::FILE* out, PtexTexture& texture, int faceId, const std::vector<unsigned char>& texels);

}  // namespace ptxinfo

#endif
