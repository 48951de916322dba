#include "Rasteriser.h"

#include <atomic>
#include <cmath>

#include <gtest/gtest.h>

#include "Camera.h"
#include "ScreenTriangle.h"

namespace quilt {
namespace {

// A camera at the origin looking along +z: view coordinates are world
// coordinates, and (x, y, z) lands on pixel (10 + 10 x/z, 10 - 10 y/z).
Camera straightCamera(int size = 20) {
  Camera c;
  c.eye = {0, 0, 0};
  c.right = {1, 0, 0};
  c.up = {0, 1, 0};
  c.forward = {0, 0, 1};
  c.width = c.height = size;
  c.focal = float(size) / 2;
  c.nearDepth = 0.01f;
  return c;
}

// Two triangles of a quad, split along the diagonal from corner 0 to corner 2.
std::vector<PreviewTriangle> quad(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3) {
  const Vec2 uv0{0, 0}, uv1{1, 0}, uv2{1, 1}, uv3{0, 1};
  return {{{p0, p1, p2}, {uv0, uv1, uv2}}, {{p0, p2, p3}, {uv0, uv2, uv3}}};
}

Rgba uvColour(const ShadingPoint& p) { return {p.u, p.v, 0, 1}; }

RenderSettings recording() {
  RenderSettings settings;
  settings.recordFirstSamples = true;
  return settings;
}

TEST(Rasteriser, coversExactlyTheQuadsPixelsAndShadesEachSampleOnce) {
  // Edges at pixels 5 and 15: exactly the pixels 5..14 in both directions,
  // and its diagonal runs through pixel centres.
  const auto triangles =
      quad({-0.5f, -0.5f, 1}, {0.5f, -0.5f, 1}, {0.5f, 0.5f, 1}, {-0.5f, 0.5f, 1});
  for (int perSide : {1, 2, 3}) {
    RenderSettings settings;
    settings.samplesPerSide = perSide;
    std::atomic<int> calls{0};
    const RenderResult r =
        renderTriangles(triangles, straightCamera(), settings, [&](const ShadingPoint& p) {
          ++calls;
          return uvColour(p);
        });
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        const bool inside = x >= 5 && x < 15 && y >= 5 && y < 15;
        EXPECT_EQ(r.coverage[y * 20 + x], inside ? 1.0f : 0.0f)
            << x << "," << y << " n=" << perSide;
      }
    }
    EXPECT_EQ(calls.load(), 100 * perSide * perSide);
    EXPECT_EQ(r.stats.samplesShaded, 100 * perSide * perSide);
  }
}

// How many of the screen triangles own a sample position.
int owners(const std::vector<ScreenTriangle>& screen, int64_t sx, int64_t sy) {
  int count = 0;
  for (const ScreenTriangle& t : screen) {
    bool inside = true;
    for (int k = 0; k < 3; ++k) inside = inside && edgeFunction(t, k, sx, sy) + t.edgeBias[k] >= 0;
    count += inside;
  }
  return count;
}

TEST(Rasteriser, samplesOnSharedEdgesAndCornersBelongToExactlyOneTriangle) {
  // A fan of triangles around a centre that sits on a pixel centre, with
  // spokes that run through pixel centres (axis-aligned and diagonal) and
  // one that does not.
  const Camera camera = straightCamera();
  const Vec3 centre{0.05f, -0.05f, 1};  // pixel centre (10.5, 10.5)
  const Vec3 rim[] = {{0.85f, -0.05f, 1},  {0.85f, 0.75f, 1},  {0.05f, 0.75f, 1}, {-0.61f, 0.3f, 1},
                      {-0.75f, -0.85f, 1}, {0.05f, -0.85f, 1}, {0.63f, -0.71f, 1}};
  std::vector<ScreenTriangle> screen;
  for (int i = 0; i < 7; ++i) {
    PreviewTriangle t{{centre, rim[i], rim[(i + 1) % 7]}, {}};
    ScreenTriangle made[2];
    screen.insert(screen.end(), made, made + setUpTriangle(t, i, camera, made));
  }
  ASSERT_EQ(screen.size(), 7u);
  // Every sample well inside the fan's outline belongs to exactly one triangle.
  int checked = 0;
  for (int y = 4; y < 16; ++y) {
    for (int x = 4; x < 16; ++x) {
      const int64_t sx = int64_t(x) * kSubpixelScale + kSubpixelScale / 2;
      const int64_t sy = int64_t(y) * kSubpixelScale + kSubpixelScale / 2;
      const float vx = (float(x) + 0.5f - 10) / 10, vy = (10 - float(y) - 0.5f) / 10;
      if (std::fabs(vx - centre.x) > 0.45f || std::fabs(vy - centre.y) > 0.45f) continue;
      EXPECT_EQ(owners(screen, sx, sy), 1) << "pixel " << x << "," << y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 60);
}

TEST(Rasteriser, interpolatesUvPerspectiveCorrectly) {
  // A floor-like quad that recedes from depth 1 to depth 4: UV is linear on
  // the surface, not on the screen.
  const Vec3 p0{-1, -0.5f, 1}, p1{1, -0.5f, 1}, p2{1, 0.5f, 4}, p3{-1, 0.5f, 4};
  const RenderResult r =
      renderTriangles(quad(p0, p1, p2, p3), straightCamera(40), recording(), uvColour);
  int checked = 0;
  for (int y = 0; y < 40; y += 3) {
    for (int x = 0; x < 40; x += 3) {
      const size_t i = size_t(y) * 40 + x;
      if (r.coverage[i] == 0) continue;
      // The ray through the pixel centre meets the plane y = -0.5 + (z - 1) / 3.
      const float dx = (float(x) + 0.5f - 20) / 20, dy = (20 - float(y) - 0.5f) / 20;
      const float z = (-0.5f - 1.0f / 3) / (dy - 1.0f / 3);
      const float u = (dx * z + 1) / 2, v = (z - 1) / 3;
      EXPECT_NEAR(r.pixels[i].r, u, 1e-4) << x << "," << y;
      EXPECT_NEAR(r.pixels[i].g, v, 1e-4) << x << "," << y;
      EXPECT_NEAR(r.firstSampleUv[i].y, v, 1e-4) << x << "," << y;
      ++checked;
    }
  }
  EXPECT_GE(checked, 20);  // the loop did look at the quad
  // Halfway up the picture of the quad lies far less than halfway along it.
  const size_t middle = size_t(25) * 40 + 20;
  ASSERT_EQ(r.coverage[middle], 1.0f);
  EXPECT_LT(r.pixels[middle].g, 0.3f);
}

TEST(Rasteriser, nearerSurfaceHidesFartherOneWhateverTheOrder) {
  const auto nearQuad =
      quad({-0.3f, -0.3f, 1}, {0.3f, -0.3f, 1}, {0.3f, 0.3f, 1}, {-0.3f, 0.3f, 1});
  const auto farQuad = quad({-1, -1, 2}, {1, -1, 2}, {1, 1, 2}, {-1, 1, 2});
  for (bool nearFirst : {true, false}) {
    std::vector<PreviewTriangle> triangles = nearFirst ? nearQuad : farQuad;
    const auto& second = nearFirst ? farQuad : nearQuad;
    triangles.insert(triangles.end(), second.begin(), second.end());
    const int nearIds = nearFirst ? 0 : 2;
    const RenderResult r = renderTriangles(triangles, straightCamera(), recording(), uvColour);
    const int centreTriangle = r.firstSampleTriangle[10 * 20 + 10];
    EXPECT_TRUE(centreTriangle == nearIds || centreTriangle == nearIds + 1) << nearFirst;
    const int edgeTriangle = r.firstSampleTriangle[10 * 20 + 6];  // beside the near quad
    EXPECT_TRUE(edgeTriangle >= 0 && edgeTriangle != nearIds && edgeTriangle != nearIds + 1)
        << nearFirst;
  }
}

TEST(Rasteriser, givesTheSamePictureOnOneThreadAsOnMany) {
  std::vector<PreviewTriangle> triangles;
  for (int i = 0; i < 12; ++i) {
    const float a = float(i) * 0.52f, b = a + 0.52f;
    triangles.push_back(
        {{{0, 0, 2}, {std::cos(a), std::sin(a), 2.5f}, {std::cos(b), std::sin(b), 1.5f}},
         {{0.5f, 0.5f}, {float(i), 0}, {0, float(i)}}});
  }
  const Camera camera = lookAt({0.2f, 0.3f, -1}, {0, 0, 2}, 297, 161, 50);
  RenderSettings settings;
  settings.samplesPerSide = 2;
  settings.lighting = true;
  settings.threads = 1;
  const RenderResult one = renderTriangles(triangles, camera, settings, uvColour);
  settings.threads = 7;
  const RenderResult many = renderTriangles(triangles, camera, settings, uvColour);
  ASSERT_EQ(one.pixels.size(), many.pixels.size());
  for (size_t i = 0; i < one.pixels.size(); ++i) {
    EXPECT_EQ(one.pixels[i].r, many.pixels[i].r) << i;
    EXPECT_EQ(one.pixels[i].g, many.pixels[i].g) << i;
    EXPECT_EQ(one.pixels[i].a, many.pixels[i].a) << i;
  }
  EXPECT_EQ(many.stats.threads, 7);  // the picture has work enough for all of them
}

TEST(Rasteriser, keepsTheTriangleOrderOnManyThreads) {
  // A grid of quads drawn twice at one depth: a tie goes to the triangle met
  // first, so every sample must show the first copy. Enough triangles for
  // several chunks of setup and a picture of several bands of tile rows.
  constexpr int kSide = 60;
  std::vector<PreviewTriangle> grid;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const float x0 = -1 + 2.0f * x / kSide, x1 = -1 + 2.0f * (x + 1) / kSide;
      const float y0 = -1 + 2.0f * y / kSide, y1 = -1 + 2.0f * (y + 1) / kSide;
      const auto q = quad({x0, y0, 1.5f}, {x1, y0, 1.5f}, {x1, y1, 1.5f}, {x0, y1, 1.5f});
      grid.insert(grid.end(), q.begin(), q.end());
    }
  const int copy = int(grid.size());
  std::vector<PreviewTriangle> triangles = grid;
  triangles.insert(triangles.end(), grid.begin(), grid.end());
  RenderSettings settings = recording();
  settings.threads = 1;
  const RenderResult one = renderTriangles(triangles, straightCamera(150), settings, uvColour);
  settings.threads = 7;
  const RenderResult many = renderTriangles(triangles, straightCamera(150), settings, uvColour);
  ASSERT_EQ(one.firstSampleTriangle.size(), many.firstSampleTriangle.size());
  int covered = 0;
  for (size_t i = 0; i < many.firstSampleTriangle.size(); ++i) {
    EXPECT_EQ(one.firstSampleTriangle[i], many.firstSampleTriangle[i]) << i;
    EXPECT_LT(many.firstSampleTriangle[i], copy) << i;
    covered += many.firstSampleTriangle[i] >= 0;
  }
  EXPECT_GT(covered, 90 * 90);
}

TEST(Rasteriser, headLightDimsSurfacesTurnedAway) {
  // A quad facing the eye and the same quad turned by 60 degrees about the
  // vertical: Lambert from the eye along the ray through the pixel centre.
  RenderSettings settings;
  settings.lighting = true;
  settings.ambient = 0.2f;
  auto white = [](const ShadingPoint&) { return Rgba{1, 1, 1, 1}; };
  const float c = 0.1f, s = 0.1732051f;  // half-width 0.2 turned by 60 degrees
  const auto facing = quad({-0.2f, -0.2f, 1}, {0.2f, -0.2f, 1}, {0.2f, 0.2f, 1}, {-0.2f, 0.2f, 1});
  const auto turned =
      quad({-c, -0.2f, 1 + s}, {c, -0.2f, 1 - s}, {c, 0.2f, 1 - s}, {-c, 0.2f, 1 + s});
  const Vec3 ray = normalize(Vec3{0.05f, -0.05f, 1});  // through pixel (10, 10)'s centre
  struct Case {
    const std::vector<PreviewTriangle>& triangles;
    Vec3 normal;
  };
  const Case cases[] = {{facing, {0, 0, 1}}, {turned, {0.8660254f, 0, 0.5f}}};
  for (const Case& k : cases) {
    settings.lighting = true;
    const RenderResult lit = renderTriangles(k.triangles, straightCamera(), settings, white);
    EXPECT_NEAR(lit.pixels[10 * 20 + 10].r, 0.2f + 0.8f * std::fabs(dot(k.normal, ray)), 1e-4);
    settings.lighting = false;
    const RenderResult unlit = renderTriangles(k.triangles, straightCamera(), settings, white);
    EXPECT_EQ(unlit.pixels[10 * 20 + 10].r, 1.0f);
  }
}

TEST(Rasteriser, clipsWhatCrossesTheNearPlane) {
  // A long triangle from behind the eye to far ahead still draws its visible part.
  const std::vector<PreviewTriangle> triangles = {
      {{{-1, -0.2f, -1}, {1, -0.2f, -1}, {0, -0.2f, 5}}, {}}};
  const RenderResult r = renderTriangles(triangles, straightCamera(), RenderSettings{}, uvColour);
  float covered = 0;
  for (float c : r.coverage) covered += c;
  EXPECT_GT(covered, 10.0f);
  EXPECT_EQ(r.coverage[5 * 20 + 10], 0.0f);  // above the horizon of the plane y = -0.2
}

TEST(Camera, framingKeepsTheWholeMeshInThePicture) {
  Bounds3 bounds;
  bounds.add({-3, 1, 10});
  bounds.add({5, 2, 12});
  for (auto size : {std::pair<int, int>{64, 64}, {200, 50}, {50, 200}}) {
    const Camera camera = frameBounds(bounds, size.first, size.second);
    for (int corner = 0; corner < 8; ++corner) {
      const Vec3 p{corner & 1 ? bounds.upper.x : bounds.lower.x,
                   corner & 2 ? bounds.upper.y : bounds.lower.y,
                   corner & 4 ? bounds.upper.z : bounds.lower.z};
      const Vec3 v = toView(camera, p);
      ASSERT_GT(v.z, camera.nearDepth);
      const float x = 0.5f * float(camera.width) + camera.focal * v.x / v.z;
      const float y = 0.5f * float(camera.height) - camera.focal * v.y / v.z;
      EXPECT_GE(x, 0);
      EXPECT_LE(x, float(camera.width));
      EXPECT_GE(y, 0);
      EXPECT_LE(y, float(camera.height));
    }
  }
}

}  // namespace
}  // namespace quilt
