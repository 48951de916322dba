/*
 * Builds pinhole cameras from an eye and a target, or from bounds to be framed. Framing picks a
 * distance and direction, has lookAt() build the view, then replaces its near depth.
 */
#include "Camera.h"

#include <algorithm>
#include <cmath>

namespace quilt {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kFrameMargin = 1.08f;

float radians(float degrees) { return degrees * kPi / 180.0f; }

}  // namespace

Camera lookAt(Vec3 eye, Vec3 target, int width, int height, float verticalFovDegrees) {
  Camera camera;
  camera.eye = eye;
  camera.width = std::max(width, 1);
  camera.height = std::max(height, 1);
  camera.forward = normalize(target - eye);
  Vec3 worldUp{0, 1, 0};
  // Looking nearly along y, the cross product below would shrink towards zero and leave no usable
  // right vector.
  if (std::fabs(dot(camera.forward, worldUp)) > 0.999f) worldUp = {0, 0, 1};
  camera.right = normalize(cross(camera.forward, worldUp));
  camera.up = cross(camera.right, camera.forward);
  camera.focal = 0.5f * float(camera.height) / std::tan(0.5f * radians(verticalFovDegrees));
  camera.nearDepth = 1e-4f * std::max(length(target - eye), 1e-6f);
  return camera;
}

Camera frameBounds(const Bounds3& bounds, int width, int height, float verticalFovDegrees) {
  const Vec3 centre = bounds.empty() ? Vec3{} : bounds.centre();
  float radius = bounds.empty() ? 0.0f : 0.5f * length(bounds.diagonal());
  // A single point, or none, has no extent; a radius of 1 keeps the distance above zero.
  if (!(radius > 0)) radius = 1.0f;
  // The narrower of the two fields of view decides how far back to stand.
  const float halfVertical = 0.5f * radians(verticalFovDegrees);
  const float aspect = float(std::max(width, 1)) / float(std::max(height, 1));
  const float halfHorizontal = std::atan(std::tan(halfVertical) * aspect);
  const float halfNarrow = std::min(halfVertical, halfHorizontal);
  // Sine, not tangent, because the edges of the view must touch the sphere: at 15 degrees, 1.08 /
  // 0.259 puts the eye about 4.2 radii away.
  const float distance = kFrameMargin * radius / std::sin(halfNarrow);
  const Vec3 fromCentre = normalize(Vec3{0.9f, 0.7f, 1.4f});
  Camera camera = lookAt(centre + fromCentre * distance, centre, width, height, verticalFovDegrees);
  camera.nearDepth = 1e-3f * distance;
  return camera;
}

}  // namespace quilt
