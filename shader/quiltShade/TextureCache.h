// textureCache: the library's one Ptex cache, shared by every instance and
// render thread. Made by each shader-level init, purged by every exit, and
// released when the library is unloaded.
#pragma once

#include <Ptexture.h>

namespace quilt::shade {

// The cache, or null before the first shader-level init. It does not change
// while samples run.
PtexCache* textureCache();

// Puts a new cache in place, then releases the one that was there.
void replaceTextureCache(PtexCache* cache);

// Drops every file the cache holds; nothing when there is no cache yet.
void purgeTextureCache();

}  // namespace quilt::shade
