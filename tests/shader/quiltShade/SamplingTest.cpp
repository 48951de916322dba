// The main function: what it reads for each sample, and what it leaves when
// a sample cannot be evaluated.
#include "ShaderEntryFixture.h"

namespace quilt::test {
namespace {

using Sampling = ShaderEntryTest;

// What a sample must hold after shade returns miFALSE. The tests preset the colour to other
// values, so that a match proves the shader wrote it.
constexpr miColor kTransparentBlack{0.0f, 0.0f, 0.0f, 0.0f};

// The parameters carry filter settings without a file, since they are built before any scratch
// folder exists; the test body fills in the path.
class SamplingSettings : public ShaderEntryTest,
                         public ::testing::WithParamInterface<ShadeSettings> {};

// Samples 8 faces at 9 points, 72 in all, and wants exact equality. The expected colours come from
// a separate cache that is released before the shader starts.
TEST_P(SamplingSettings, ColoursAreThoseOfEvaluateSample) {
  ShadeSettings settings = GetParam();
  settings.ptexFile = texture("colours.ptx");
  const auto samples = samplesOverFaces(8, 9);
  const auto expected = referenceColours(settings, samples);
  shader->initShader();
  ShaderInstance& instance = instanceFor(settings);
  ASSERT_EQ(shader->initInstance(instance), miTRUE);

  for (size_t i = 0; i < samples.size(); ++i) {
    miColor colour;
    // Stops the test on failure, so that a colour no successful sample wrote is not compared.
    ASSERT_EQ(shader->shade(instance, samples[i].u, samples[i].v, colour), miTRUE);
    EXPECT_TRUE(sameColour(colour, expected[i])) << "sample " << i;
  }
  shader->exitInstance(instance);
  shader->exitShader();
}

INSTANTIATE_TEST_SUITE_P(FilterSettings, SamplingSettings,
                         ::testing::Values(ShadeSettings{"", 0, 0.0f, 0.0f, miFALSE},
                                           ShadeSettings{"", 1, 0.0f, 0.0f, miFALSE},
                                           ShadeSettings{"", 2, 0.3f, 0.05f, miFALSE},
                                           ShadeSettings{"", 3, 0.2f, 0.0f, miTRUE},
                                           ShadeSettings{"", 6, 0.4f, 0.1f, miTRUE}),
                         [](const auto& info) {
                           const ShadeSettings& s = info.param;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so width and blur appear as whole hundredths: type 2 with 0.3
                           // and 0.05 becomes Type2Width30Blur5. The names must also differ from
                           // one another, which the filter types ensure here.
                           return "Type" + std::to_string(s.filterType) + "Width" +
                                  std::to_string(static_cast<int>(s.filterWidth * 100)) + "Blur" +
                                  std::to_string(static_cast<int>(s.filterBlur * 100)) +
                                  (s.lerp ? "Lerp" : "");
                         });

TEST_F(Sampling, LerpStoredAsTwoIsOn) {
  // Gaussian: lerp matters for the filters with continuous kernels only.
  ShadeSettings off{texture("lerp.ptx"), 3, 0.3f, 0.0f, miFALSE};
  ShadeSettings on = off;
  on.lerp = miTRUE;
  const float u = 3.4f, v = 0.6f;
  const miColor withLerp = referenceColour(on, u, v);
  ASSERT_FALSE(sameColour(withLerp, referenceColour(off, u, v))) << "lerp makes no difference here";

  ShadeSettings two = off;
  // The shader must treat the word as on when it is not zero; a comparison with miTRUE would give
  // the colour without lerp.
  two.lerp = 2;
  shader->initShader();
  ShaderInstance& instance = instanceFor(two);
  ASSERT_EQ(shader->initInstance(instance), miTRUE);
  miColor colour;
  ASSERT_EQ(shader->shade(instance, u, v, colour), miTRUE);
  EXPECT_TRUE(sameColour(colour, withLerp));
  shader->exitInstance(instance);
}

// How the filter width reaches the shader, and which value the parameter rule
// must read.
struct SupplyCase {
  const char* name;
  miSint4 supplyWord;
  int recordFlag;  // -1: as the renderer sets it
  bool suppliedValueRead;
};

// GoogleTest finds this by argument type and prints the case's name in failures instead of its raw
// bytes.
void PrintTo(const SupplyCase& supply, std::ostream* out) { *out << supply.name; }

class SuppliedParameter : public ShaderEntryTest,
                          public ::testing::WithParamInterface<SupplyCase> {};

// Gives the filter width two values, 0.05 in the block and 0.6 from the supplier, and tells from
// the colour at one point which of them the shader read.
TEST_P(SuppliedParameter, RuleReadsTheRightValue) {
  const SupplyCase& supply = GetParam();
  const ShadeSettings stored{texture("supplied.ptx"), 2, 0.05f, 0.0f, miFALSE};
  ShadeSettings supplied = stored;
  supplied.filterWidth = 0.6f;
  const float u = 4.3f, v = 0.4f;
  const miColor storedColour = referenceColour(stored, u, v);
  const miColor suppliedColour = referenceColour(supplied, u, v);
  // If both widths gave one colour, the final comparison would pass whichever value was read.
  ASSERT_FALSE(sameColour(storedColour, suppliedColour)) << "the widths give the same colour";

  ParameterBlock block = blockFor(stored);
  block.supply("filterWidth", ParameterValue::scalar(supplied.filterWidth), supply.supplyWord);
  // Without this condition the -1 would be cast to an unsigned byte and set as a flag of 255.
  if (supply.recordFlag >= 0) block.setRecordFlag(static_cast<miUint1>(supply.recordFlag));
  shader->initShader();
  ShaderInstance& instance = renderer->createInstance(block);
  ASSERT_EQ(shader->initInstance(instance), miTRUE);

  miColor colour;
  ASSERT_EQ(shader->shade(instance, u, v, colour), miTRUE);
  EXPECT_TRUE(sameColour(colour, supply.suppliedValueRead ? suppliedColour : storedColour));
  shader->exitInstance(instance);
  // A call of mi_phen_eval for a parameter nobody supplies shows as a fault.
}

// The cases vary the supply word and the record flag separately. With the flag at 1, the words 0
// and -2 still mean the stored value; with the word kSuppliedByShader, a flag of 2 does too. The
// word -7 shows that being negative does not by itself rule a supplier out.
INSTANTIATE_TEST_SUITE_P(
    FilterWidth, SuppliedParameter,
    ::testing::Values(SupplyCase{"SuppliedByAnotherShader", quilt::renderer::kSuppliedByShader, -1,
                                 true},
                      SupplyCase{"NegativeSupplyWord", -7, -1, true},
                      SupplyCase{"SupplyWordZero", 0, 1, false},
                      SupplyCase{"SupplyWordMinusTwo", -2, 1, false},
                      SupplyCase{"RecordFlagNotOne", quilt::renderer::kSuppliedByShader, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sampling, EveryParameterCanBeSuppliedAtOnce) {
  const ShadeSettings stored{texture("all.ptx"), 0, 0.0f, 0.0f, miFALSE};
  // Shares the stored file, so the four filter parameters are what is supplied, and the reference
  // reads the same texture.
  const ShadeSettings supplied{stored.ptexFile, 3, 0.4f, 0.1f, miTRUE};
  const float u = 5.5f, v = 0.3f;
  ParameterBlock block = blockFor(stored);
  block.supply("filterType", ParameterValue::integer(supplied.filterType))
      .supply("filterWidth", ParameterValue::scalar(supplied.filterWidth))
      .supply("filterBlur", ParameterValue::scalar(supplied.filterBlur))
      .supply("lerp", ParameterValue::boolean(supplied.lerp));
  shader->initShader();
  ShaderInstance& instance = renderer->createInstance(block);
  ASSERT_EQ(shader->initInstance(instance), miTRUE);

  miColor colour;
  ASSERT_EQ(shader->shade(instance, u, v, colour), miTRUE);
  EXPECT_TRUE(sameColour(colour, referenceColour(supplied, u, v)));
  shader->exitInstance(instance);
}

TEST_F(Sampling, NoTextureCoordinateLeavesTransparentBlack) {
  shader->initShader();
  ShaderInstance& instance = instanceFor({texture("plain.ptx")});
  ASSERT_EQ(shader->initInstance(instance), miTRUE);
  miColor colour{0.5f, 0.5f, 0.5f, 0.5f};
  EXPECT_EQ(shader->shadeWithoutTexCoord(instance, colour), miFALSE);
  EXPECT_TRUE(sameColour(colour, kTransparentBlack));
  // Looks at the error channel alone, because a successful init has already sent info lines.
  EXPECT_TRUE(renderer->messages(Channel::error).empty());
  shader->exitInstance(instance);
}

// Empty settings leave the file parameter unset. Unlike a path that names no file, this is silent:
// init and sample both fail, yet no channel gets a message.
TEST_F(Sampling, InstanceWithoutFileLeavesTransparentBlack) {
  shader->initShader();
  ShaderInstance& instance = instanceFor({});
  ASSERT_EQ(shader->initInstance(instance), miFALSE);
  miColor colour{0.5f, 0.5f, 0.5f, 0.5f};
  EXPECT_EQ(shader->shade(instance, 0.5f, 0.5f, colour), miFALSE);
  EXPECT_TRUE(sameColour(colour, kTransparentBlack));
  EXPECT_TRUE(renderer->messages().empty());
  shader->exitInstance(instance);
}

// The path is never written to, so init fails with a fatal message. Samples on the instance still
// look the file up, as their errors show.
TEST_F(Sampling, NoTextureReportsTheErrorOncePerSample) {
  const std::string path = scratchPath("absent.ptx");
  shader->initShader();
  ShaderInstance& instance = instanceFor({path});
  ASSERT_EQ(shader->initInstance(instance), miFALSE);
  const std::string fatal = messages(Channel::fatal).at(0);
  // Strips the 12 characters of "PTEX ERROR: " and the final newline, 13 in total: from "PTEX
  // ERROR: abc\n", 16 characters long, substr(12, 3) leaves "abc".
  const std::string libraryText = fatal.substr(12, fatal.size() - 13);  // "PTEX ERROR: %s\n"

  // The cache remembers the failure and gives no text for it again...
  miColor colour{0.5f, 0.5f, 0.5f, 0.5f};
  EXPECT_EQ(shader->shade(instance, 0.5f, 0.5f, colour), miFALSE);
  EXPECT_EQ(shader->shade(instance, 1.5f, 0.5f, colour), miFALSE);
  EXPECT_TRUE(sameColour(colour, kTransparentBlack));
  EXPECT_EQ(messages(Channel::error), (std::vector<std::string>{"Error ", "Error "}));

  // ...until a purge makes the next lookup try again.
  renderer->clearMessages();
  // This instance is never initialised; its exit is called only because an instance exit purges
  // the whole cache, which also drops the remembered failure for the other path.
  ShaderInstance& other = instanceFor({});
  shader->exitInstance(other);
  EXPECT_EQ(shader->shade(instance, 0.5f, 0.5f, colour), miFALSE);
  // The text equals that of the init's fatal message, which shows that the file was really tried
  // again.
  EXPECT_EQ(messages(Channel::error), std::vector<std::string>{"Error " + libraryText});

  shader->exitInstance(instance);
}

}  // namespace
}  // namespace quilt::test
