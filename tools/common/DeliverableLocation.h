// Where a tool finds a library it loads rather than links (the layout
// plug-in, the shader library) or a file that ships with it: a command-line
// option, else an environment variable, else the file built with the
// program (when it runs from its build folder) or installed with it
// (relative to the program's own folder, whatever the prefix).
#pragma once

#include <string>

namespace quilt {

struct DeliverableDefaults {
  const char* variable;       // e.g. "QUILT_TILER_PLUGIN"
  const char* builtPath;      // absolute, in the build tree
  const char* installedPath;  // relative to the installed program's folder
};

// `given` is the command line's choice (empty: none); `buildFolder` the
// folder the program is built in.
std::string locateDeliverable(const std::string& given, const DeliverableDefaults& defaults,
                              const std::string& buildFolder);

}  // namespace quilt
