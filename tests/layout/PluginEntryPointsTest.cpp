// Loading, registering and unloading the real plug-in library.
#include "TilerTestSupport.h"

namespace quilt::test {
namespace {

using mayaHost::HostScene;
using mayaHost::PluginLoadResult;

// Takes the plug-in library through loading, registration, running and unloading in a simulated
// host, checking the results the host reports and whether it knows the command. Each scenario
// makes its own HostScene, so no registration or injected failure carries over to the next. Where
// later steps depend on a load, an ASSERT stops the test if that load failed.
TEST(PluginEntryPoints, LoadRegistersTheCommandWithTheVendorTexts) {
  HostScene host;
  const PluginLoadResult plugin = host.loadPlugin(QUILT_TILER_PLUGIN_PATH);
  ASSERT_TRUE(plugin.loaded) << plugin.error;
  EXPECT_EQ(plugin.status, MStatus::kSuccess);
  EXPECT_EQ(plugin.apiVersion, "201000");
  EXPECT_EQ(plugin.apiVersionSize, 7u);  // the characters and their NUL, not a pointer
  EXPECT_EQ(plugin.vendor, "Brenvolt");
  EXPECT_EQ(plugin.version, "9.0");
  EXPECT_EQ(plugin.requiredApiVersion, "Any");
  EXPECT_TRUE(host.hasCommand("quiltTiler"));
}

TEST(PluginEntryPoints, RefusedRegistrationFailsTheLoad) {
  HostScene host;
  // Set before the load, because the plug-in registers its command while it is being loaded.
  host.injectFailure(HostOperation::registerCommand);
  const PluginLoadResult plugin = host.loadPlugin(QUILT_TILER_PLUGIN_PATH);
  EXPECT_FALSE(plugin.loaded);
  EXPECT_EQ(plugin.status, MStatus::kFailure);
  EXPECT_FALSE(host.hasCommand("quiltTiler"));
  EXPECT_FALSE(host.runCommand("quiltTiler", {"x"}).found);
}

// Both rounds expect the same outcome: a refused deregistration must neither keep the library
// loaded nor leave the command callable.
TEST(PluginEntryPoints, UnloadDeregistersAndAlwaysSucceeds) {
  for (bool refuseDeregistration : {false, true}) {
    SCOPED_TRACE(refuseDeregistration ? "deregistration refused" : "deregistration accepted");
    HostScene host;
    const PluginLoadResult plugin = host.loadPlugin(QUILT_TILER_PLUGIN_PATH);
    ASSERT_TRUE(plugin.loaded) << plugin.error;
    if (refuseDeregistration) host.injectFailure(HostOperation::deregisterCommand);
    const mayaHost::PluginUnloadResult unload = host.unloadPlugin(plugin.name);
    EXPECT_TRUE(unload.unloaded) << unload.error;
    EXPECT_EQ(unload.status, MStatus::kSuccess);
    // These are the default texts of MFnPlugin, not the ones given at load.
    EXPECT_EQ(unload.vendor, "Unknown");
    EXPECT_EQ(unload.version, "Unknown");
    EXPECT_EQ(unload.requiredApiVersion, "Any");
    EXPECT_FALSE(host.hasCommand("quiltTiler"));
    EXPECT_FALSE(host.runCommand("quiltTiler", {"x"}).found);
  }
}

// The refused second load shows that the plug-in was still in place, so it is the unload that
// makes the third load possible. Running the command afterwards proves that the reload registered
// a working command and not just its name.
TEST(PluginEntryPoints, ReloadAfterUnloadWorks) {
  HostScene host;
  host.addMesh("cube", mayaHost::cubeMesh());
  const PluginLoadResult first = host.loadPlugin(QUILT_TILER_PLUGIN_PATH);
  ASSERT_TRUE(first.loaded);
  EXPECT_FALSE(host.loadPlugin(QUILT_TILER_PLUGIN_PATH).loaded);  // already loaded
  ASSERT_TRUE(host.unloadPlugin(first.name).unloaded);
  ASSERT_TRUE(host.loadPlugin(QUILT_TILER_PLUGIN_PATH).loaded);
  EXPECT_EQ(host.runCommand("quiltTiler", {"cube"}).status, MStatus::kSuccess);
  EXPECT_TRUE(isLaidOut(host.readMesh("cube")));
}

// A recent devkit declares the entry points as C++ functions, which the
// plug-in then exports as well: under those names it loads, registers,
// runs and unloads as under the plain ones. Built against an older devkit it
// has none of them.
TEST(PluginEntryPoints, CppEntryPointsWhereTheDevkitDeclaresThem) {
  HostScene host;
  host.addMesh("cube", mayaHost::cubeMesh());
  const PluginLoadResult plugin =
      host.loadPlugin(QUILT_TILER_PLUGIN_PATH, mayaHost::EntryPointNames::cplusplus);
#if defined(QUILT_MAYA_DEVKIT_RECENT)
  ASSERT_TRUE(plugin.loaded) << plugin.error;
  EXPECT_EQ(plugin.apiVersion, "201000");
  EXPECT_EQ(plugin.vendor, "Brenvolt");
  EXPECT_EQ(host.runCommand("quiltTiler", {"cube"}).status, MStatus::kSuccess);
  EXPECT_TRUE(isLaidOut(host.readMesh("cube")));
  const mayaHost::PluginUnloadResult unload = host.unloadPlugin(plugin.name);
  EXPECT_TRUE(unload.unloaded) << unload.error;
  EXPECT_EQ(unload.vendor, "Unknown");
  EXPECT_FALSE(host.hasCommand("quiltTiler"));
#else
  // With neither entry point found under the C++ names, the load ends before anything can register
  // the command.
  EXPECT_FALSE(plugin.loaded);
  EXPECT_EQ(plugin.error, "the plug-in lacks initializePlugin or uninitializePlugin");
  EXPECT_FALSE(host.hasCommand("quiltTiler"));
#endif
}

}  // namespace
}  // namespace quilt::test
