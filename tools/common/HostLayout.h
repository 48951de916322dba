// The host's part of laying a mesh out: the mesh goes into the stand-in
// host's scene under a transform, the layout plug-in is loaded and its
// command run on the transform's name as a user would type it, and the mesh
// is read back as the host's export hands it to a renderer.
#pragma once

#include <functional>
#include <string>

#include <mayaHost/HostScene.h>

#include "ObjMesh.h"

namespace quilt {

using HostMessageSink = std::function<void(const mayaHost::Message&)>;

// A node name the host accepts, made from a file name: "quilt-demo.obj"
// becomes "quilt_demo".
std::string hostNodeName(const std::string& meshPath);

// Runs `quiltTiler NAME` on the mesh, where NAME is `nodeName`, the
// transform, and its mesh is `nodeName`Shape. Every host message goes to
// `sink` as it is shown. False with the reason when the host refuses the
// mesh, the plug-in does not load or the command fails.
bool layOutInHost(const ObjMesh& mesh, const std::string& nodeName, const std::string& pluginPath,
                  const HostMessageSink& sink, mayaHost::MeshSnapshot& laidOut, std::string& error);

}  // namespace quilt
