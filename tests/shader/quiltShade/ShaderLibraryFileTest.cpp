// What the shader library offers a renderer before anything runs: its
// exported names and its declaration file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <elf.h>
#endif

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "quilt/renderer/ShaderDeclaration.h"
#include "quiltShade/QuiltShadeParameters.h"

namespace quilt::test {
namespace {

using quilt::renderer::ParameterType;
using quilt::renderer::ShaderDeclaration;

#ifndef _WIN32  // a Windows DLL's exports are checked by shader_library_exports (objdump -p)
template <class T>
bool readAt(const std::vector<char>& file, size_t offset, T& value) {
  if (offset > file.size() || file.size() - offset < sizeof value) return false;
  std::memcpy(&value, file.data() + offset, sizeof value);
  return true;
}

// The names a shared library defines in its dynamic symbol table, as
// `nm -D --defined-only` lists them.
std::set<std::string> definedDynamicSymbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  Elf64_Ehdr header;
  if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    ADD_FAILURE() << path << " is not a 64-bit ELF file";
    return {};
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  for (size_t i = 0; i < sections.size(); ++i) {
    if (!readAt(file, header.e_shoff + i * sizeof(Elf64_Shdr), sections[i])) return {};
  }
  std::set<std::string> names;
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[section.sh_link];
    for (size_t at = sizeof(Elf64_Sym); at < section.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      if (!readAt(file, section.sh_offset + at, symbol)) break;
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF ||
          (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE)) {
        continue;
      }
      if (symbol.st_name < strings.sh_size) {
        names.insert(file.data() + strings.sh_offset + symbol.st_name);
      }
    }
  }
  return names;
}

TEST(ShaderLibraryFile, ExportsTheShaderFunctionsAndModuleHandleOnly) {
  EXPECT_EQ(definedDynamicSymbols(QUILT_SHADE_LIBRARY),
            (std::set<std::string>{"quiltShade", "quiltShade_exit", "quiltShade_init",
                                   "quiltShade_version", "miSetModuleHandle"}));
}
#endif

TEST(ShaderLibraryFile, DeclarationMatchesTheParameterBlock) {
  const ShaderDeclaration declaration =
      ShaderDeclaration::load(QUILT_SOURCE_DIR "/shader/quiltShade.mi");
  EXPECT_EQ(declaration.name, "quiltShade");
  EXPECT_EQ(declaration.resultType, "color");
  EXPECT_EQ(declaration.version, 1);
  ASSERT_EQ(declaration.parameters.size(), 5u);

  struct Field {
    const char* name;
    ParameterType type;
    size_t offset;
  };
  const Field block[] = {
      {"ptexFile", ParameterType::string, offsetof(QuiltShadeParameters, ptexFile)},
      {"filterType", ParameterType::integer, offsetof(QuiltShadeParameters, filterType)},
      {"filterWidth", ParameterType::scalar, offsetof(QuiltShadeParameters, filterWidth)},
      {"filterBlur", ParameterType::scalar, offsetof(QuiltShadeParameters, filterBlur)},
      {"lerp", ParameterType::boolean, offsetof(QuiltShadeParameters, lerp)},
  };
  // The renderer lays out one 32-bit field per declared parameter, in order.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(declaration.parameters[i].name, block[i].name);
    EXPECT_EQ(declaration.parameters[i].type, block[i].type) << block[i].name;
    EXPECT_EQ(block[i].offset, 4 * i) << block[i].name;
  }
}

// The defaults are the README's example settings; the node id lies in the
// range the modelling host leaves to in-house plug-ins.
TEST(ShaderLibraryFile, DeclarationGivesDefaultsAndAnInHouseNodeId) {
  const ShaderDeclaration declaration =
      ShaderDeclaration::load(QUILT_SOURCE_DIR "/shader/quiltShade.mi");
  ASSERT_TRUE(declaration.nodeId.has_value());
  EXPECT_LE(*declaration.nodeId, 0x7ffffu);
  ASSERT_EQ(declaration.parameters.size(), 5u);
  EXPECT_FALSE(declaration.parameters[0].hasDefault);  // no file unless the scene names one
  const uint32_t expected[] = {0, 2, 0x3dcccccd /* 0.1f */, 0 /* 0.0f */, 1};
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_TRUE(declaration.parameters[i].hasDefault) << declaration.parameters[i].name;
    EXPECT_EQ(declaration.parameters[i].defaultWord, expected[i]) << declaration.parameters[i].name;
  }
}

}  // namespace
}  // namespace quilt::test
