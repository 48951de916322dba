// Stand-in for the host API's small fixed-size types.
#pragma once

typedef float float2[2];
