// The MEL commands the stand-in host understands.
#pragma once

#include "HostState.h"

#include <maya/MIntArray.h>
#include <maya/MStatus.h>

#include <string>

namespace mayaHost {

// Runs one command text: exactly one of the four commands with exactly the
// flags listed in HostScene.h. Anything else fails, and every failure shows
// a commandError message. An integer result replaces `*result` (when given);
// commands without one leave it empty.
MStatus runMelCommand(HostScene::State& host, const std::string& text, MIntArray* result);

}  // namespace mayaHost
