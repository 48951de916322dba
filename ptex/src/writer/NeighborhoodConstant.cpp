#include "writer/NeighborhoodConstant.h"

#include <string.h>

PTEX_NAMESPACE_BEGIN

namespace {

class NeighborhoodWalk {
 public:
  NeighborhoodWalk(const std::vector<FaceInfo>& faces, const uint8_t* constData,
                   const NeighborhoodContext& context)
      : faces_(faces),
        constData_(constData),
        context_(context),
        nedges_(context.meshType == mt_triangle ? 3 : 4) {}

  bool isNeighborhoodConstant(int faceid) const {
    for (int e = 0; e < nedges_; e++)
      if (!vertexIsConstant(faceid, e)) return false;
    return true;
  }

 private:
  // Constant with the same bytes as face `faceid`.
  bool matches(int other, int faceid) const {
    if (other >= int(faces_.size())) return false;
    if (!faces_[size_t(other)].isConstant()) return false;
    size_t ps = size_t(context_.pixelSize);
    return memcmp(constData_ + size_t(other) * ps, constData_ + size_t(faceid) * ps, ps) == 0;
  }

  int wrap(int k) const { return (k % nedges_ + nedges_) % nedges_; }

  // Walks clockwise round the vertex at the start of edge e; at a mesh
  // border, walks back counter-clockwise from the face's other side.
  bool vertexIsConstant(int faceid, int e) const {
    const FaceInfo& f = faces_[size_t(faceid)];
    bool quad = context_.meshType == mt_quad;
    bool prevSub = f.isSubface();
    int prev = faceid;
    int cur = f.adjface(e);
    int ce = f.adjedge(e);
    for (int steps = 0; cur != faceid && cur >= 0 && ++steps < 10;) {
      if (!matches(cur, faceid)) return false;
      const FaceInfo& a = faces_[size_t(cur)];
      // T-vertex where a subface meets a main face: the walk is done.
      if (quad && prevSub && !a.isSubface() && a.adjface(ce) == prev) return true;
      prevSub = a.isSubface();
      prev = cur;
      int k = wrap(ce + 1);
      cur = a.adjface(k);
      ce = a.adjedge(k);
    }
    if (cur >= 0) return true;

    if (context_.uBorderMode != m_clamp || context_.vBorderMode != m_clamp) return false;
    // The way back starts from the edge before the adjacent-edge id left
    // by the missing neighbour, not from edge e; files depend on this.
    int k = wrap(ce - 1);
    cur = f.adjface(k);
    ce = f.adjedge(k);
    for (int steps = 0; cur != faceid && cur >= 0 && ++steps < 10;) {
      if (!matches(cur, faceid)) return false;
      const FaceInfo& a = faces_[size_t(cur)];
      k = wrap(ce - 1);
      cur = a.adjface(k);
      ce = a.adjedge(k);
      if (a.isSubface() && !prevSub) {
        int k2 = (ce + 3) % 4;
        cur = a.adjface(k2);
        ce = (a.adjedge(k2) + 3) % 4;
      }
      prevSub = a.isSubface();
    }
    return true;
  }

  const std::vector<FaceInfo>& faces_;
  const uint8_t* constData_;
  const NeighborhoodContext& context_;
  int nedges_;
};

}  // namespace

void setNeighborhoodConstantFlags(std::vector<FaceInfo>& faces, const uint8_t* constData,
                                  const NeighborhoodContext& context) {
  NeighborhoodWalk walk(faces, constData, context);
  std::vector<int> flagged;
  for (size_t f = 0; f < faces.size(); f++)
    if (faces[f].isConstant() && walk.isNeighborhoodConstant(int(f))) flagged.push_back(int(f));
  for (int f : flagged) faces[size_t(f)].flags |= FaceInfo::flag_nbconstant;
}

PTEX_NAMESPACE_END
