// A pinhole camera for previews, and the default one that frames a mesh.
#pragma once

#include "VectorMath.h"

namespace quilt {

struct Camera {
  Vec3 eye;
  // Orthonormal view frame: right and up span the image plane, forward looks
  // into the scene.
  Vec3 right{1, 0, 0};
  Vec3 up{0, 1, 0};
  Vec3 forward{0, 0, -1};
  int width = 1;
  int height = 1;
  // Distance of the image plane, in pixels: a view point (x, y, z) lands on
  // pixel (width/2 + focal x/z, height/2 - focal y/z).
  float focal = 1;
  // Geometry nearer than this (in view depth) is clipped away.
  float nearDepth = 1e-3f;
};

// Coordinates in the camera's frame: x right, y up, z the depth along forward.
inline Vec3 toView(const Camera& camera, Vec3 world) {
  const Vec3 d = world - camera.eye;
  return {dot(d, camera.right), dot(d, camera.up), dot(d, camera.forward)};
}

// The default preview camera: looks at the bounds' centre from above, front
// and right, far enough back that the bounding sphere fits the picture with a
// small margin, whatever the aspect ratio.
Camera frameBounds(const Bounds3& bounds, int width, int height, float verticalFovDegrees = 30.0f);

// A camera at `eye` looking at `target`, world y up (or z when looking along y).
Camera lookAt(Vec3 eye, Vec3 target, int width, int height, float verticalFovDegrees);

}  // namespace quilt
