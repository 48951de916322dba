// Editing existing files: incremental edit records (reproducing the oracle's
// edit file byte for byte), full rewrites that keep what was not written, and
// rolling edits up into a plain file.

#include "WriterTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace quilt::test {
namespace {

using Ptex::FaceInfo;
using Ptex::Res;

// The buffer is sized from the face's resolution as the reader sees it, edits included. A face of
// the wrong size therefore already fails a comparison by its length.
std::vector<uint8_t> faceTexels(PtexTexture* tx, int face) {
  Res res = tx->getFaceInfo(face).res;
  std::vector<uint8_t> out(size_t(res.size()) *
                           size_t(Ptex::DataSize(tx->dataType()) * tx->numChannels()));
  tx->getData(face, out.data(), 0);
  return out;
}

// Byte i is start + 7 * i modulo 256, so ramp(n, 10) begins 10, 17, 24. Different starts give
// faces that can be told apart.
std::vector<uint8_t> ramp(size_t n, int start) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = uint8_t(start + int(i) * 7);
  return v;
}

// A 3-face uint8 RGB quad file of 8x8 faces, optionally with one meta entry.
std::string writeBase(const std::string& name, bool withMeta) {
  std::string path = scratchPath(name);
  Ptex::String error;
  PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 3, -1, 3, error);
  EXPECT_TRUE(w) << error;
  // The two modes differ from each other, so later tests can see whether an edit kept them.
  w->setBorderModes(Ptex::m_clamp, Ptex::m_periodic);
  if (withMeta) w->writeMeta("base", "kept");
  // Res(3, 3) is 8x8, so 64 texels of 3 bytes. The temporary vector lives until the end of the
  // statement, which keeps its pointer valid during the call.
  for (int f = 0; f < 3; f++) w->writeFace(f, FaceInfo(Res(3, 3)), ramp(64 * 3, 10 * f).data());
  EXPECT_TRUE(w->close(error)) << error;
  w->release();
  return path;
}

// Replays one raw entry through the writeMeta overload for its type. Counts are in elements, so 8
// bytes of int16 are passed as 4. A string is passed without a length, so its data must include
// the terminating zero. A type not listed writes nothing.
void writeMetaEntry(PtexWriter* w, const RawMetaEntry& e) {
  const void* p = e.data.data();
  switch (e.type) {
    case Ptex::mdt_string:
      w->writeMeta(e.key.c_str(), static_cast<const char*>(p));
      break;
    case Ptex::mdt_int8:
      w->writeMeta(e.key.c_str(), static_cast<const int8_t*>(p), int(e.data.size()));
      break;
    case Ptex::mdt_int16:
      w->writeMeta(e.key.c_str(), static_cast<const int16_t*>(p), int(e.data.size() / 2));
      break;
    case Ptex::mdt_int32:
      w->writeMeta(e.key.c_str(), static_cast<const int32_t*>(p), int(e.data.size() / 4));
      break;
    case Ptex::mdt_float:
      w->writeMeta(e.key.c_str(), static_cast<const float*>(p), int(e.data.size() / 4));
      break;
    case Ptex::mdt_double:
      w->writeMeta(e.key.c_str(), static_cast<const double*>(p), int(e.data.size() / 8));
      break;
  }
}

TEST(IncrementalEdit, ReproducesTheOracleEditFile) {
  std::string source = oracleFile("edits_u8_rgb");
  RawPtexFile original;
  std::string error;
  ASSERT_TRUE(readRawPtexFile(source, original, error)) << error;
  ASSERT_EQ(original.edits.size(), 3u);

  std::string path = scratchPath("edits_u8_rgb.ptx");
  ASSERT_TRUE(rewriteRawFile(original, path, error)) << error;
  const RawHeader& h = original.header;
  Ptex::String err;
  PtexWriter* w =
      PtexWriter::edit(path.c_str(), true, Ptex::MeshType(h.meshtype), Ptex::DataType(h.datatype),
                       h.nchannels, h.alphachan, int(h.nfaces), err);
  ASSERT_TRUE(w) << err;
  // The edits are replayed in their recorded order. The result is compared byte for byte with the
  // original, so another order would not do.
  for (const RawEdit& e : original.edits) {
    // Type 1 is a metadata record, which may hold several entries; the others edit a face.
    if (e.type == 1) {
      for (const RawMetaEntry& m : e.meta) writeMetaEntry(w, m);
    } else if (e.info.isConstant()) {
      // A constant face is given as one pixel, an ordinary one as all its texels.
      EXPECT_TRUE(w->writeConstantFace(int(e.faceid), e.info, e.constPixel.data()));
    } else {
      EXPECT_TRUE(w->writeFace(int(e.faceid), e.info, e.texels.data()));
    }
  }
  ASSERT_TRUE(w->close(err)) << err;
  w->release();
  // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
  EXPECT_TRUE(readFileBytes(path) == original.bytes);
}

TEST(IncrementalEdit, AppendsRecordsTheReaderApplies) {
  std::string path = writeBase("incremental.ptx", true);
  // Taken before the edit, so the checks below can tell where the appended data begins.
  uint64_t baseSize = std::filesystem::file_size(path);
  Ptex::String error;
  // The second argument picks the mode: true appends edit records to the file, false rewrites it
  // when closed.
  PtexWriter* w =
      PtexWriter::edit(path.c_str(), true, Ptex::mt_quad, Ptex::dt_uint8, 3, -1, 3, error);
  ASSERT_TRUE(w) << error;
  // Res(4, 2) is 16x4 texels, so face 1 changes its resolution as well as its contents.
  std::vector<uint8_t> replacement = ramp(16 * 4 * 3, 99);
  uint8_t gray[3] = {50, 60, 70};
  EXPECT_TRUE(w->writeFace(1, FaceInfo(Res(4, 2)), replacement.data()));
  EXPECT_TRUE(w->writeConstantFace(2, FaceInfo(Res(3, 3)), gray));
  w->writeMeta("note", "edited");
  ASSERT_TRUE(w->close(error)) << error;
  w->release();

  RawPtexFile raw;
  std::string rawError;
  ASSERT_TRUE(readRawPtexFile(path, raw, rawError)) << rawError;
  // The edit data starts exactly where the base file ended and runs to the end of the file.
  EXPECT_EQ(raw.ext.editdatapos, baseSize);
  EXPECT_EQ(raw.ext.editdatasize, raw.bytes.size() - baseSize);
  ASSERT_EQ(raw.edits.size(), 3u);
  // Records stand in the order of the calls: face 1, the constant face 2, whose fdh is 0, then the
  // metadata.
  EXPECT_EQ(raw.edits[1].fdh, 0u);
  EXPECT_EQ(raw.edits[2].type, 1);

  Texture tx(path);
  if (!tx.tx) return;
  EXPECT_TRUE(tx->hasEdits());
  EXPECT_TRUE(tx->getFaceInfo(1).hasEdits());
  EXPECT_EQ(tx->getFaceInfo(1).res, Res(4, 2));
  EXPECT_EQ(faceTexels(tx.tx, 1), replacement);
  EXPECT_TRUE(tx->getFaceInfo(2).isConstant());
  float px[3];
  tx->getPixel(2, 1, 1, px, 0, 3);
  // getPixel returns uint8 values scaled to the range 0 to 1, so the stored 70 reads as 70 / 255.
  EXPECT_EQ(px[2], 70.0f / 255.0f);
  EXPECT_EQ(faceTexels(tx.tx, 0), ramp(64 * 3, 0)) << "faces not edited are unchanged";
  const char* note = nullptr;
  tx->getMetaData()->getValue("note", note);
  EXPECT_STREQ(note, "edited");
  // The edit set no border modes, so this one still comes from the base file.
  EXPECT_EQ(tx->vBorderMode(), Ptex::m_periodic);
}

TEST(IncrementalEdit, OfAFileWithoutMetaDataStaysReadable) {
  // Readers look for edits 8 bytes past the end of the main data (where the
  // barrier would be); the edit supplies those bytes so its records are found.
  std::string path = writeBase("nometa-edit.ptx", false);
  uint64_t baseSize = std::filesystem::file_size(path);
  Ptex::String error;
  PtexWriter* w =
      PtexWriter::edit(path.c_str(), true, Ptex::mt_quad, Ptex::dt_uint8, 3, -1, 3, error);
  ASSERT_TRUE(w) << error;
  uint8_t red[3] = {255, 0, 0};
  EXPECT_TRUE(w->writeConstantFace(0, FaceInfo(Res(3, 3)), red));
  ASSERT_TRUE(w->close(error)) << error;
  w->release();

  RawPtexFile raw;
  std::string rawError;
  ASSERT_TRUE(readRawPtexFile(path, raw, rawError)) << rawError;
  // Eight bytes separate the base from the first record. The base with metadata in the test above
  // needs none, and its edits start right at its old end.
  EXPECT_EQ(raw.ext.editdatapos, baseSize + 8);
  ASSERT_EQ(raw.edits.size(), 1u);

  Texture tx(path);
  if (!tx.tx) return;
  EXPECT_TRUE(tx->getFaceInfo(0).isConstant());
  float px[3];
  tx->getPixel(0, 0, 0, px, 0, 3);
  EXPECT_EQ(px[0], 1.0f);
}

TEST(IncrementalEdit, RefusesAFileWithOtherAttributes) {
  std::string path = writeBase("mismatch.ptx", true);
  std::vector<uint8_t> before = readFileBytes(path);
  Ptex::String error;
  // Asks for 4 channels where the file has 3.
  EXPECT_EQ(PtexWriter::edit(path.c_str(), true, Ptex::mt_quad, Ptex::dt_uint8, 4, -1, 3, error),
            nullptr);
  EXPECT_EQ(error.c_str(),
            "PtexWriter::edit error: header doesn't match existing file, conversions not currently "
            "supported\nPtex file: " +
                path);
  // Cleared so that the next check cannot pass on the message left by the first call.
  error = "";
  // Now the face count differs, 4 instead of 3, and the mode is a full rewrite, whose message has
  // no line naming the file.
  EXPECT_EQ(PtexWriter::edit(path.c_str(), false, Ptex::mt_quad, Ptex::dt_uint8, 3, -1, 4, error),
            nullptr);
  EXPECT_STREQ(error.c_str(),
               "PtexWriter::edit error: header doesn't match existing file, conversions not "
               "currently supported");
  EXPECT_TRUE(readFileBytes(path) == before);
}

TEST(IncrementalEdit, RefusesAFileThatIsNotPtex) {
  std::string path = scratchPath("notptex.ptx");
  {
    // The inner scope closes the stream, so the text has reached the file before edit() opens it.
    std::ofstream out(path);
    out << "plain text, long enough to hold a header of sixty-four bytes or so.......";
  }
  Ptex::String error;
  EXPECT_EQ(PtexWriter::edit(path.c_str(), true, Ptex::mt_quad, Ptex::dt_uint8, 3, -1, 3, error),
            nullptr);
  // The path appears twice, once in the message itself and once in the line added after it.
  EXPECT_EQ(error.c_str(), "Not a ptex file: " + path + "\nPtex file: " + path);
}

TEST(FullEdit, RewritesTheFileKeepingWhatWasNotWritten) {
  std::string path = writeBase("fulledit.ptx", true);
  Ptex::String error;
  PtexWriter* w =
      PtexWriter::edit(path.c_str(), false, Ptex::mt_quad, Ptex::dt_uint8, 3, -1, 3, error);
  ASSERT_TRUE(w) << error;
  std::vector<uint8_t> replacement = ramp(16 * 16 * 3, 5);
  EXPECT_TRUE(w->writeFace(1, FaceInfo(Res(4, 4)), replacement.data()));
  w->writeMeta("added", "new");
  ASSERT_TRUE(w->close(error)) << error;
  w->release();

  Texture tx(path);
  if (!tx.tx) return;
  // The edited face is part of the main data now, so no edit records remain.
  EXPECT_FALSE(tx->hasEdits());
  EXPECT_EQ(tx->vBorderMode(), Ptex::m_periodic) << "modes come from the existing file";
  EXPECT_EQ(faceTexels(tx.tx, 0), ramp(64 * 3, 0));
  EXPECT_EQ(faceTexels(tx.tx, 1), replacement);
  EXPECT_EQ(faceTexels(tx.tx, 2), ramp(64 * 3, 20));
  PtexMetaData* meta = tx->getMetaData();
  // The key "base" was carried over from the old file and "added" joined it.
  EXPECT_EQ(meta->numKeys(), 2);
  const char* value = nullptr;
  meta->getValue("base", value);
  EXPECT_STREQ(value, "kept");
}

TEST(FullEdit, WithNothingWrittenLeavesTheFileAlone) {
  std::string path = writeBase("untouched.ptx", true);
  std::vector<uint8_t> before = readFileBytes(path);
  Ptex::String error;
  PtexWriter* w =
      PtexWriter::edit(path.c_str(), false, Ptex::mt_quad, Ptex::dt_uint8, 3, -1, 3, error);
  ASSERT_TRUE(w) << error;
  // Setting border modes does not count as writing: although they differ from those in the file,
  // closing leaves each byte as it was.
  w->setBorderModes(Ptex::m_black, Ptex::m_black);
  EXPECT_TRUE(w->close(error));
  w->release();
  EXPECT_TRUE(readFileBytes(path) == before);
}

TEST(ApplyEdits, RollsIncrementalEditsIntoAPlainFile) {
  std::string source = oracleFile("edits_u8_rgb");
  std::string path = scratchPath("rollup.ptx");
  // Works on a copy, since the source is read again below for comparison. copy_file throws when
  // the target exists, so the scratch path must not hold an older file.
  std::filesystem::copy_file(source, path);
  Ptex::String error;
  ASSERT_TRUE(PtexWriter::applyEdits(path.c_str(), error)) << error;

  Texture before(source), after(path);
  if (!before.tx || !after.tx) return;
  EXPECT_FALSE(after->hasEdits());
  ASSERT_EQ(after->numFaces(), before->numFaces());
  for (int f = 0; f < before->numFaces(); f++) {
    EXPECT_EQ(after->getFaceInfo(f).res, before->getFaceInfo(f).res) << f;
    EXPECT_EQ(after->getFaceInfo(f).isConstant(), before->getFaceInfo(f).isConstant()) << f;
    // The reader applies the edits when it reads the source, so equal texels mean the plain file
    // holds the edited state. Texels are compared rather than file bytes, because the two files
    // are laid out differently.
    EXPECT_EQ(faceTexels(after.tx, f), faceTexels(before.tx, f)) << f;
  }
  EXPECT_EQ(after->getMetaData()->numKeys(), before->getMetaData()->numKeys());
  EXPECT_EQ(after->hasMipMaps(), before->hasMipMaps());
}

TEST(ApplyEdits, WithoutEditsChangesNothing) {
  std::string path = writeBase("noedits.ptx", false);
  std::vector<uint8_t> before = readFileBytes(path);
  Ptex::String error;
  // Having nothing to roll up counts as success, not as an error.
  EXPECT_TRUE(PtexWriter::applyEdits(path.c_str(), error)) << error;
  EXPECT_TRUE(readFileBytes(path) == before);
}

TEST(ApplyEdits, ReportsTheReadersErrorForAMissingFile) {
  std::string path = scratchPath("absent.ptx");
  Ptex::String error;
  EXPECT_FALSE(PtexWriter::applyEdits(path.c_str(), error));
  // The first line names the file, the second is the system's text for a file that does not exist.
  EXPECT_EQ(error.c_str(), "Can't open ptex file: " + path + "\nNo such file or directory");
}

}  // namespace
}  // namespace quilt::test
