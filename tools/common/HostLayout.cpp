/*
 * Turns a mesh into the flat arrays the host takes, runs the layout command on it in a scene that
 * lives for one call, and reads the result back. Polygons are checked before the scene exists,
 * because polygon i of the result must still be polygon i of the input. Each failure, a thrown
 * std::exception included, comes back as false with a reason in `error`.
 */
#include "HostLayout.h"

#include <cctype>
#include <exception>

namespace quilt {

namespace {

constexpr const char* kLayoutCommand = "quiltTiler";

mayaHost::MeshDescription hostMesh(const ObjMesh& mesh) {
  mayaHost::MeshDescription description;
  // Sized up front because the loop writes through a bare pointer: 2 vertices need 6 floats.
  description.positions.resize(mesh.positions.size() * 3);
  float* xyz = description.positions.data();
  for (const Vec3& p : mesh.positions) {
    *xyz++ = p.x;
    *xyz++ = p.y;
    *xyz++ = p.z;
  }
  description.faceVertexCounts.resize(static_cast<size_t>(mesh.polygonCount()));
  for (int p = 0; p < mesh.polygonCount(); ++p)
    description.faceVertexCounts[p] = mesh.cornerCount(p);
  description.faceVertexIndices = mesh.cornerVertices;
  return description;
}

// The host keeps polygons of three or more corners only; dropping one would
// renumber the rest and part them from their Ptex faces.
bool checkPolygons(const ObjMesh& mesh, std::string& error) {
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    if (mesh.cornerCount(p) < 3) {
      error = "polygon " + std::to_string(p) + " has fewer than 3 corners";
      return false;
    }
  }
  return true;
}

}  // namespace

std::string hostNodeName(const std::string& meshPath) {
  const size_t slash = meshPath.rfind('/');
  std::string stem = slash == std::string::npos ? meshPath : meshPath.substr(slash + 1);
  const size_t dot = stem.rfind('.');
  // A dot in first place is no extension: ".obj" becomes "_obj", while "a.b.obj" becomes "a_b".
  if (dot != std::string::npos && dot > 0) stem.erase(dot);
  std::string name;
  for (char c : stem) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  // No name is left empty or starting with a digit: "3d.obj" gives "mesh_3d".
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) name = "mesh_" + name;
  return name;
}

bool layOutInHost(const ObjMesh& mesh, const std::string& nodeName, const std::string& pluginPath,
                  const HostMessageSink& sink, mayaHost::MeshSnapshot& laidOut,
                  std::string& error) {
  if (!checkPolygons(mesh, error)) return false;
  try {
    mayaHost::HostScene host;
    // Set before the mesh and the plug-in go in, so that messages from those steps reach the sink
    // too.
    if (sink) host.setMessageSink(sink);
    const std::string shapeName = nodeName + "Shape";
    host.addTransform(nodeName);
    host.addMesh(shapeName, hostMesh(mesh), nodeName);

    const mayaHost::PluginLoadResult plugin = host.loadPlugin(pluginPath);
    if (!plugin.loaded) {
      error = "the host cannot load the plug-in " + pluginPath + ": " + plugin.error;
      return false;
    }
    const mayaHost::CommandResult run = host.runCommand(kLayoutCommand, {nodeName});
    if (!run.found) {
      error = pluginPath + " registers no " + kLayoutCommand + " command";
      return false;
    }
    // A command that was found can still fail, so its status is tested apart from `found`.
    if (run.status != MStatus::kSuccess) {
      error = std::string("the ") + kLayoutCommand + " command failed on " + nodeName;
      return false;
    }
    laidOut = host.readMesh(shapeName);
    return true;
  } catch (const std::exception& e) {
    error = std::string("the host refused the mesh: ") + e.what();
    return false;
  }
}

}  // namespace quilt
