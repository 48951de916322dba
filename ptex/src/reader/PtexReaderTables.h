#pragma once

// The tables a reader fills as it reads, shared by the files that make up
// PtexReader: a level's face blocks and loaded faces, and a face's constant
// object and on-demand reductions.

#include "PtexReader.h"

#include <atomic>
#include <memory>
#include <vector>

PTEX_NAMESPACE_BEGIN

struct PtexReader::Level {
  Level(int count, bool unreadable)
      : failed(unreadable),
        fdh(count),
        offsets(count),
        faces(new std::atomic<FaceDataBase*>[count]),
        packed(new std::atomic<const uint8_t*>[count]) {
    for (int i = 0; i < count; i++) {
      faces[i].store(0, std::memory_order_relaxed);
      packed[i].store(0, std::memory_order_relaxed);
    }
  }
  ~Level() {
    for (size_t i = 0; i < fdh.size(); i++) {
      FaceDataBase* face = faces[i].load(std::memory_order_relaxed);
      if (face != loadingMark()) delete face;
    }
  }
  // Its table of face blocks could not be read: every face it holds reads as zeros.
  const bool failed;
  std::vector<Format::FaceDataHeader> fdh;
  std::vector<FilePos> offsets;
  std::unique_ptr<std::atomic<FaceDataBase*>[]> faces;
  // The texels of each loaded face stored as one packed image, else null: a
  // table the filters read without touching the face objects themselves.
  std::unique_ptr<std::atomic<const uint8_t*>[]> packed;
};

// Per face: its constant-pixel object and its on-demand reductions, one slot per
// resolution (ulog2, vlog2) up to the face's own.
struct PtexReader::FaceSlots {
  struct Reductions {
    explicit Reductions(Res full)
        : ucount(full.ulog2 + 1),
          vcount(full.vlog2 + 1),
          slots(new std::atomic<FaceDataBase*>[size()]) {
      for (int i = 0; i < size(); i++) slots[i].store(0, std::memory_order_relaxed);
    }
    ~Reductions() {
      for (int i = 0; i < size(); i++) delete slots[i].load(std::memory_order_relaxed);
    }
    int size() const { return ucount * vcount; }
    const int ucount;
    const int vcount;
    std::unique_ptr<std::atomic<FaceDataBase*>[]> slots;
  };

  // What the slots hold is freed by the reader, which counts it: most readers
  // never make any, and then their faces are not visited at all.
  FaceSlots() : constant(0), reductions(0) {}
  std::atomic<ConstantFace*> constant;
  std::atomic<Reductions*> reductions;
};

PTEX_NAMESPACE_END
