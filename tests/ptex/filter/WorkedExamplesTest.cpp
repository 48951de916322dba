// The worked examples of the filter documentation, whose values the reference
// library computed: hand-checkable 2x2 faces (Q1), 8x8 faces with normal-size
// kernels (Q2), its black/periodic, tangent-vector and valence 3/5 variants,
// and a pair of triangles (T1). Values are given to 6 decimals.

#include "FilterFixtures.h"

namespace quilt::ptexfilter {
namespace {

using F = PtexFilter;
constexpr float kTolerance = 1.5e-6f;  // the tables' rounding plus float noise

struct Expected {
  F::FilterType type;
  float value;
};

struct Example {
  const char* name;
  Lookup q;
  bool lerp;
  bool noedgeblend;
  std::vector<Expected> expected;
};

// The general bicubic of the tables uses sharpness 0.5.
float evalExample(PtexTexture* tx, const Example& ex, F::FilterType type) {
  return evalOne(tx, type, ex.q, ex.lerp, 0.5f, ex.noedgeblend);
}

void checkExamples(PtexTexture* tx, const std::vector<Example>& examples) {
  for (const Example& ex : examples)
    for (const Expected& e : ex.expected)
      EXPECT_NEAR(evalExample(tx, ex, e.type), e.value, kTolerance)
          << ex.name << ", filter type " << e.type;
}

// The width-4 family all agree on Q1: its 2-texel faces put every kernel in the
// wide cases, which use only the Hermite weights.
std::vector<Expected> width4(float value) {
  return {{F::f_gaussian, value},
          {F::f_bicubic, value},
          {F::f_bspline, value},
          {F::f_catmullrom, value},
          {F::f_mitchell, value}};
}

std::vector<Expected> pointBilinearBoxWidth4(float point, float bilinear, float box, float w4) {
  std::vector<Expected> e = {{F::f_point, point}, {F::f_bilinear, bilinear}, {F::f_box, box}};
  for (const Expected& x : width4(w4)) e.push_back(x);
  return e;
}

TEST(WorkedExamples, Q1HandCheckableTwoTexelFaces) {
  ScratchFolder folder;
  OpenTexture tx(writeTexture(folder, "q1", q1Texture()));
  ASSERT_TRUE(tx);
  // Q1.1: the Hermite kernel of width 0.5 reaches faces 3 (left), 7 (top) and the
  // valence-4 corner face 6; its value is 135.68 / 255. Q1.4: box at res 1 reads
  // column 2 from the turned face 5 (texels 220 and 230): 174 / 255.
  const std::vector<Example> examples = {
      {"Q1.1", footprint(4, 0.3f, 0.7f, 0, 0, 0, 0), false, false,
       pointBilinearBoxWidth4(0.549020f, 0.541176f, 0.541176f, 0.532083f)},
      {"Q1.2", footprint(4, 0.6f, 0.3f, 0, 0, 0, 0), false, false,
       pointBilinearBoxWidth4(0.470588f, 0.462745f, 0.462745f, 0.460441f)},
      {"Q1.3", footprint(4, 0.9f, 0.25f, 0, 0, 0, 0), false, false,
       pointBilinearBoxWidth4(0.470588f, 0.588235f, 0.588235f, 0.572245f)},
      {"Q1.4", footprint(4, 0.95f, 0.5f, 0.5f, 0, 0, 0.5f), false, false,
       pointBilinearBoxWidth4(0.627451f, 0.682353f, 0.682353f, 0.686145f)},
      {"Q1.5", footprint(4, 0.8f, 0.2f, 0.6f, 0, 0, 0.6f), false, false,
       pointBilinearBoxWidth4(0.470588f, 0.475294f, 0.474946f, 0.479222f)},
      {"Q1.6", footprint(4, 0.1f, 0.9f, 0.3f, 0, 0, 0.3f), false, false,
       pointBilinearBoxWidth4(0.549020f, 0.516078f, 0.516078f, 0.514642f)},
      {"Q1.7", footprint(4, 0.5f, 0.5f, 1.5f, 0, 0, 1.5f), false, false,
       pointBilinearBoxWidth4(0.627451f, 0.509804f, 0.509804f, 0.509804f)},
      {"Q1.8", footprint(5, 0.5f, 0.5f, 0, 0, 0, 0), false, false,
       pointBilinearBoxWidth4(0.901961f, 0.843137f, 0.843137f, 0.843137f)},
      {"Q1.9 lerp", footprint(4, 0.95f, 0.5f, 0.7f, 0, 0, 0.7f), true, false, width4(0.670513f)},
      // Without edge blending the right column folds back onto column 1: (120 + 160) / 2.
      {"Q1.10 noedgeblend",
       footprint(4, 0.95f, 0.5f, 0.5f, 0, 0, 0.5f),
       false,
       true,
       {{F::f_box, 0.549020f}}},
      {"Q1.11 skewed",
       footprint(4, 0.6f, 0.3f, 0.1f, 0.3f, -0.2f, 0.1f),
       false,
       false,
       {{F::f_bilinear, 0.462745f}}},
  };
  checkExamples(tx.get(), examples);
}

std::vector<Expected> separable7(float bilinear, float box, float gaussian, float bicubic,
                                 float bspline, float catmullrom, float mitchell) {
  return {{F::f_bilinear, bilinear}, {F::f_box, box},         {F::f_gaussian, gaussian},
          {F::f_bicubic, bicubic},   {F::f_bspline, bspline}, {F::f_catmullrom, catmullrom},
          {F::f_mitchell, mitchell}};
}

TEST(WorkedExamples, Q2NormalSizeKernels) {
  ScratchFolder folder;
  OpenTexture tx(writeTexture(folder, "q2", q2Texture()));
  ASSERT_TRUE(tx);
  const std::vector<Example> examples = {
      {"Q2.1", footprint(4, 0.55f, 0.45f, 0.05f, 0, 0, 0.05f), false, false,
       separable7(0.448627f, 0.448627f, 0.456443f, 0.456293f, 0.475495f, 0.450254f, 0.452818f)},
      // Both widths are raised to one texel (1/8): res 3 on both axes.
      {"Q2.2", footprint(4, 0.3f, 0.7f, 0.1f, 0, 0, 0.02f), false, false,
       separable7(0.771765f, 0.771765f, 0.712225f, 0.728616f, 0.649993f, 0.807596f, 0.754903f)},
      {"Q2.3", footprint(4, 0.97f, 0.5f, 0.1f, 0, 0, 0.1f), false, false,
       separable7(0.521882f, 0.521882f, 0.516712f, 0.519931f, 0.508201f, 0.531661f, 0.523841f)},
      {"Q2.4", footprint(4, 0.95f, 0.95f, 0.12f, 0, 0, 0.12f), false, false,
       separable7(0.349765f, 0.349765f, 0.411802f, 0.394085f, 0.463364f, 0.312094f, 0.368167f)},
      {"Q2.5 lerp", footprint(4, 0.5f, 0.9f, 0.15f, 0, 0, 0.1f), true, false,
       separable7(0.671373f, 0.671373f, 0.665320f, 0.669080f, 0.642246f, 0.695914f, 0.678024f)},
      {"Q2.6 skewed", footprint(4, 0.4f, 0.6f, 0.05f, 0.03f, -0.02f, 0.06f), false, false,
       separable7(0.702745f, 0.702745f, 0.687526f, 0.719023f, 0.678504f, 0.758055f, 0.732199f)},
      // Reaches faces 3, 1 and the corner face 0.
      {"Q2.7 corner", footprint(4, 0.02f, 0.02f, 0.2f, 0, 0, 0.2f), false, false,
       separable7(0.688314f, 0.671373f, 0.624320f, 0.643468f, 0.598138f, 0.695250f, 0.660006f)},
      {"Q2.8 border", footprint(0, 0.02f, 0.5f, 0.1f, 0, 0, 0.1f), false, false,
       separable7(0.245098f, 0.245098f, 0.257342f, 0.222287f, 0.272966f, 0.171608f, 0.205394f)},
      // 0.03 * 2 + 0.05 = 0.11 per axis.
      {"Q2.9 width and blur", footprint(4, 0.5f, 0.5f, 0.03f, 0, 0, 0.03f, 2.0f, 0.05f), false,
       false,
       separable7(0.533333f, 0.533333f, 0.533333f, 0.533333f, 0.533333f, 0.533333f, 0.533333f)},
      {"Q2.10 lerp, case B", footprint(4, 0.6f, 0.4f, 0.3f, 0, 0, 0.3f), true, false,
       separable7(0.363922f, 0.392157f, 0.458879f, 0.458176f, 0.478799f, 0.429123f, 0.449428f)},
  };
  checkExamples(tx.get(), examples);
}

TEST(WorkedExamples, BlackAndPeriodicBorders) {
  ScratchFolder folder;
  TextureDef def = q2Texture();
  def.uBorder = Ptex::m_black;
  def.vBorder = Ptex::m_periodic;
  OpenTexture tx(writeTexture(folder, "q2b", def));
  ASSERT_TRUE(tx);
  auto four = [](float bilinear, float box, float gaussian, float catmullrom) {
    return std::vector<Expected>{{F::f_bilinear, bilinear},
                                 {F::f_box, box},
                                 {F::f_gaussian, gaussian},
                                 {F::f_catmullrom, catmullrom}};
  };
  const std::vector<Example> examples = {
      // Black drops the weight past the left border without renormalising: darker than Q2.8.
      {"V.1", footprint(0, 0.02f, 0.5f, 0.1f, 0, 0, 0.1f), false, false,
       four(0.161765f, 0.161765f, 0.171010f, 0.116155f)},
      // Periodic folds at the bottom border like clamp: texels are not wrapped.
      {"V.2", footprint(0, 0.5f, 0.03f, 0.1f, 0, 0, 0.1f), false, false,
       four(0.507843f, 0.507843f, 0.519451f, 0.477972f)},
      // The whole kernel lies past the black border: nothing is gathered.
      {"V.3", footprint(0, -0.2f, 0.5f, 0.1f, 0, 0, 0.1f), false, false, four(0, 0, 0, 0)},
      // v = -0.2 wraps to 0.8, and v = 2 to 0.
      {"V.4", footprint(0, 0.5f, -0.2f, 0.1f, 0, 0, 0.1f), false, false,
       four(0.605490f, 0.605490f, 0.575170f, 0.623561f)},
      {"V.5", footprint(0, 0.5f, 2.0f, 0.1f, 0, 0, 0.1f), false, false,
       four(0.507843f, 0.507843f, 0.510971f, 0.481618f)},
  };
  checkExamples(tx.get(), examples);
}

TEST(WorkedExamples, ValenceThreeAndFiveCorners) {
  auto four = [](float box, float gaussian, float catmullrom, float mitchell) {
    return std::vector<Expected>{{F::f_box, box},
                                 {F::f_gaussian, gaussian},
                                 {F::f_catmullrom, catmullrom},
                                 {F::f_mitchell, mitchell}};
  };
  ScratchFolder folder;
  {
    // Valence 3: the corner piece has no face; it is dropped and its weight taken off.
    OpenTexture tx(writeTexture(folder, "f3", fanTexture(3)));
    ASSERT_TRUE(tx);
    checkExamples(tx.get(), {{"V.6", footprint(0, 0.05f, 0.05f, 0.2f, 0, 0, 0.2f), false, false,
                              four(0.184575f, 0.268457f, 0.146090f, 0.210128f)}});
  }
  {
    // Valence 5: a symmetric corner kernel goes to both faces between the edge
    // neighbours, and the normaliser grows by the extra weight.
    OpenTexture tx(writeTexture(folder, "f5", fanTexture(5)));
    ASSERT_TRUE(tx);
    checkExamples(tx.get(), {{"V.7", footprint(0, 0.05f, 0.05f, 0.2f, 0, 0, 0.2f), false, false,
                              four(0.289735f, 0.363473f, 0.285233f, 0.330344f)}});
  }
}

TEST(WorkedExamples, TangentVectorsTurnWithTheNeighbour) {
  ScratchFolder folder;
  TextureDef def = q2Texture(2);
  def.edgeMode = Ptex::efm_tanvec;
  OpenTexture tx(writeTexture(folder, "q2t", def));
  ASSERT_TRUE(tx);
  struct Case {
    const char* name;
    Lookup q;
    F::FilterType type;
    float c0, c1;
  };
  // V.9: the contribution of face 4, turned into face 5's frame, is subtracted
  // from channel 1, which comes out negative with the bilinear filter.
  const Case cases[] = {
      {"V.8", footprint(4, 0.97f, 0.5f, 0.1f, 0, 0, 0.1f), F::f_bilinear, 0.350588f, 0.489961f},
      {"V.8", footprint(4, 0.97f, 0.5f, 0.1f, 0, 0, 0.1f), F::f_gaussian, 0.338671f, 0.488581f},
      {"V.9", footprint(5, 0.5f, 0.97f, 0.1f, 0, 0, 0.1f), F::f_bilinear, 0.478667f, -0.002353f},
      {"V.9", footprint(5, 0.5f, 0.97f, 0.1f, 0, 0, 0.1f), F::f_gaussian, 0.483640f, 0.001209f},
  };
  for (Case c : cases) {
    c.q.nchannels = 2;
    std::vector<float> r = evalFilter(tx.get(), F::Options(c.type), c.q);
    EXPECT_NEAR(r[0], c.c0, kTolerance) << c.name << ", filter type " << c.type;
    EXPECT_NEAR(r[1], c.c1, kTolerance) << c.name << ", filter type " << c.type;
  }
}

TEST(WorkedExamples, TriangleFilterAndTrianglePoint) {
  ScratchFolder folder;
  OpenTexture tx(writeTexture(folder, "t1", t1Texture()));
  ASSERT_TRUE(tx);
  struct Case {
    const char* name;
    Lookup q;
    float point, triangle;
  };
  // T1.1: the pieces with u < 0 and v < 0 have no neighbour and are clipped;
  // the piece with w < 0 crosses into face 1.
  const Case cases[] = {
      {"T1.1", footprint(0, 0.3f, 0.3f, 0.1f, 0, 0, 0.1f), 0.313726f, 0.489442f},
      {"T1.2", footprint(0, 0.6f, 0.3f, 0.1f, 0, 0, 0.1f), 0.392157f, 0.442996f},
      {"T1.3", footprint(0, 0.45f, 0.45f, 0.2f, 0, 0, 0.2f), 0.588235f, 0.512859f},
      {"T1.4", footprint(1, 0.1f, 0.2f, 0.05f, 0.02f, -0.01f, 0.08f), 0.235294f, 0.606993f},
      {"T1.5", footprint(0, 0.2f, 0.5f, 0.05f, 0, 0, 0.05f, 2.0f, 0.1f), 0.431373f, 0.550764f},
      {"T1.6", footprint(1, 0.3f, 0.3f, 0.6f, 0, 0, 0.6f), 0.705882f, 0.557339f},
      {"T1.7", footprint(0, 0.05f, 0.05f, 0, 0, 0, 0), 0.039216f, 0.227017f},
  };
  // Every type but point, out-of-range numbers included, is the one triangle filter.
  const int triangleTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, -1};
  for (const Case& c : cases) {
    EXPECT_NEAR(evalOne(tx.get(), F::f_point, c.q), c.point, kTolerance) << c.name;
    for (int type : triangleTypes)
      EXPECT_NEAR(evalOne(tx.get(), F::FilterType(type), c.q, true, 0.3f, true), c.triangle,
                  kTolerance)
          << c.name << ", filter type " << type;
  }
}

}  // namespace
}  // namespace quilt::ptexfilter
