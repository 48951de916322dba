// Where quilt-preview finds the two deliverables and the shader's
// declaration file: a command-line option, else an environment variable,
// else the files built with the program (when it runs from the build tree)
// or installed with it (relative to its own folder).
#pragma once

#include <string>

namespace quilt {

struct DeliverableLocations {
  std::string plugin;       // libquiltTiler.so
  std::string shader;       // libquiltShade.so
  std::string declaration;  // quiltShade.mi
};

// `given` holds the command line's choices (empty: none).
DeliverableLocations findDeliverables(const DeliverableLocations& given);

}  // namespace quilt
