#pragma once

// Type numbers differ from one host version to the next.
class MFn {
 public:
  enum Type { kInvalid = 0, kTransform = 110, kMesh = 296 };
};
