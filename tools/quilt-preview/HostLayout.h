// The host's part of a preview: the mesh goes into the stand-in host's scene,
// the layout plug-in is loaded and its command run on the mesh, and the mesh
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

// Runs `quiltTiler TRANSFORM` on the mesh, where TRANSFORM is `nodeName` and
// its mesh `nodeName`Shape. Every host message goes to `sink` as it is shown.
// False with the reason when the plug-in does not load or the command fails.
bool layOutInHost(const ObjMesh& mesh, const std::string& nodeName, const std::string& pluginPath,
                  const HostMessageSink& sink, mayaHost::MeshSnapshot& laidOut, std::string& error);

}  // namespace quilt
