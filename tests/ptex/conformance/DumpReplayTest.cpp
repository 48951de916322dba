// Reads every oracle fixture through the public Ptex API and compares what comes
// back with the fixture's dump: header facts, meta data, face infos, texels at
// every resolution (through getPixel, getData into a buffer and PtexFaceData)
// and per-image sums. Integer data must match exactly; half and float data to
// 1e-6 (relative above magnitude 1).

#include <Ptexture.h>

#include "ConformanceData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path oracleDir() { return quilt::conformance::dataDir(); }

// Fixture names (NAME of NAME.dump.tsv beside NAME.ptx), sorted.
std::vector<std::string> fixtureNames() { return quilt::conformance::namesWithSuffix(".dump.tsv"); }

// ---------------------------------------------------------------------------
// Dump records

struct DumpRecord {
  // Counted from 1 and including skipped lines, so it matches the line an editor shows.
  int line;
  std::vector<std::string> fields;  // fields[0] is the record name
};

// Keeps empty fields: "a", two tabs and "b" give three fields. Empty text gives one empty field,
// so the result has at least one element and fields[0] can be read without a check.
std::vector<std::string> splitTabs(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = text.find('\t', start);
    fields.push_back(
        text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Undoes splitTabs from the given field on. A start at or past the end gives an empty string
// rather than an error.
std::string joinTabs(const std::vector<std::string>& fields, size_t from = 0) {
  std::string text;
  for (size_t i = from; i < fields.size(); ++i) {
    if (i > from) text += '\t';
    text += fields[i];
  }
  return text;
}

// Returns an empty list when the file cannot be opened, which the calling test turns into a
// failure through its check for records. Opening in binary and dropping one trailing carriage
// return gives the same fields for either line ending.
std::vector<DumpRecord> readDump(const fs::path& path) {
  std::vector<DumpRecord> records;
  std::ifstream in(path, std::ios::binary);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text[0] == '#') continue;
    records.push_back({line, splitTabs(text)});
  }
  return records;
}

// ---------------------------------------------------------------------------
// Mismatch report: every difference is counted, the first few are shown.

class Mismatches {
 public:
  // The count goes up even when the text is dropped, so the total stays exact while the report
  // stays short. Long records are cut to 157 characters plus three dots, 160 in all.
  void add(const DumpRecord& record, const std::string& problem) {
    ++count_;
    if (shown_.size() < kShown) {
      std::string what = joinTabs(record.fields);
      if (what.size() > 160) what = what.substr(0, 157) + "...";
      shown_.push_back("  line " + std::to_string(record.line) + " [" + what + "]: " + problem);
    }
  }
  void add(const std::string& problem) {
    ++count_;
    if (shown_.size() < kShown) shown_.push_back("  " + problem);
  }
  int count() const { return count_; }
  std::string text() const {
    std::string out;
    for (const auto& line : shown_) out += line + "\n";
    // With 11 differences and 8 kept, this adds "... and 3 more".
    if (count_ > int(shown_.size()))
      out += "  ... and " + std::to_string(count_ - int(shown_.size())) + " more\n";
    return out;
  }

 private:
  static constexpr size_t kShown = 8;
  int count_ = 0;
  std::vector<std::string> shown_;
};

// ---------------------------------------------------------------------------
// Text forms of what our library returns, in the dump's notation

std::string format(const char* printfFormat, double value) {
  // Large enough for the formats used here: "%.17g" needs at most 24 characters, made of a sign,
  // 17 digits, a point and an exponent such as e-308. snprintf would cut anything longer instead
  // of overrunning.
  char text[64];
  std::snprintf(text, sizeof text, printfFormat, value);
  return text;
}

// Escapes as the dump does: \t \n \r \\ and \xHH below 0x20; other bytes as they are.
std::string escaped(const char* text) {
  std::string out;
  // Read as unsigned, since bytes from 0x80 up would be negative where char is signed and would
  // wrongly pass the test for control characters.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
    switch (*c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (*c < 0x20) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", *c);
          out += hex;
        } else {
          out += char(*c);
        }
    }
  }
  return out;
}

// The map key is the second field of a "file" record and the vector holds the fields that must
// follow it. Enumerated facts take two fields, the number and its name; the others take one.
std::map<std::string, std::vector<std::string>> fileFacts(PtexTexture& tx) {
  auto numbered = [](int value, const char* name) {
    return std::vector<std::string>{std::to_string(value), name};
  };
  return {
      {"meshType", numbered(tx.meshType(), Ptex::MeshTypeName(tx.meshType()))},
      {"dataType", numbered(tx.dataType(), Ptex::DataTypeName(tx.dataType()))},
      {"alphaChannel", {std::to_string(tx.alphaChannel())}},
      {"numChannels", {std::to_string(tx.numChannels())}},
      {"numFaces", {std::to_string(tx.numFaces())}},
      {"uBorderMode", numbered(tx.uBorderMode(), Ptex::BorderModeName(tx.uBorderMode()))},
      {"vBorderMode", numbered(tx.vBorderMode(), Ptex::BorderModeName(tx.vBorderMode()))},
      {"edgeFilterMode",
       numbered(tx.edgeFilterMode(), Ptex::EdgeFilterModeName(tx.edgeFilterMode()))},
      {"hasEdits", {std::to_string(int(tx.hasEdits()))}},
      {"hasMipMaps", {std::to_string(int(tx.hasMipMaps()))}},
      {"numMetaKeys", {std::to_string(tx.getMetaData()->numKeys())}},
  };
}

template <typename T>
std::vector<std::string> metaNumbers(PtexMetaData& meta, int index, const char* printfFormat) {
  // Both start out as "nothing", and the loop tests the pointer as well, so a null array yields
  // just the count field.
  const T* values = nullptr;
  int count = 0;
  meta.getValue(index, values, count);
  std::vector<std::string> fields{std::to_string(count)};
  for (int i = 0; values && i < count; ++i)
    fields.push_back(format(printfFormat, double(values[i])));
  return fields;
}

template <typename T>
std::vector<std::string> metaIntegers(PtexMetaData& meta, int index) {
  const T* values = nullptr;
  int count = 0;
  meta.getValue(index, values, count);
  std::vector<std::string> fields{std::to_string(count)};
  for (int i = 0; values && i < count; ++i) fields.push_back(std::to_string(int(values[i])));
  return fields;
}

// TYPE COUNT VALUES... of one entry.
std::vector<std::string> metaValue(PtexMetaData& meta, int index, Ptex::MetaDataType type) {
  // Stays empty for a type the switch does not handle, in which case the result is the type name
  // alone.
  std::vector<std::string> fields;
  switch (type) {
    case Ptex::mdt_string: {
      const char* value = nullptr;
      meta.getValue(index, value);
      // strlen and escaped both read through the pointer, so null is turned into an empty string
      // first.
      if (!value) value = "";
      // The count is the length before escaping: an "a", a tab and a "b" count as 3, although the
      // escaped text has four characters.
      fields = {std::to_string(std::strlen(value)), escaped(value)};
      break;
    }
    case Ptex::mdt_int8:
      fields = metaIntegers<int8_t>(meta, index);
      break;
    case Ptex::mdt_int16:
      fields = metaIntegers<int16_t>(meta, index);
      break;
    case Ptex::mdt_int32:
      fields = metaIntegers<int32_t>(meta, index);
      break;
    case Ptex::mdt_float:
      fields = metaNumbers<float>(meta, index, "%.9g");
      break;
    case Ptex::mdt_double:
      fields = metaNumbers<double>(meta, index, "%.17g");
      break;
  }
  fields.insert(fields.begin(), Ptex::MetaDataTypeName(type));
  return fields;
}

// Keys are stored in escaped form, because checkMeta looks them up with the field exactly as it
// stands in the dump. The map also makes the order of keys in the texture irrelevant to the
// comparison.
std::map<std::string, std::vector<std::string>> metaEntries(PtexTexture& tx) {
  std::map<std::string, std::vector<std::string>> entries;
  PtexMetaData* meta = tx.getMetaData();
  for (int i = 0; i < meta->numKeys(); ++i) {
    const char* key = nullptr;
    Ptex::MetaDataType type = Ptex::mdt_string;
    meta->getKey(i, key, type);
    entries[escaped(key ? key : "")] = metaValue(*meta, i, type);
  }
  return entries;
}

// ID ULOG2 VLOG2 ADJFACE0..3 ADJEDGE0..3 FLAGS TILED TILEULOG2 TILEVLOG2
std::vector<std::string> faceFields(PtexTexture& tx, int face) {
  const Ptex::FaceInfo& info = tx.getFaceInfo(face);
  std::vector<std::string> fields{std::to_string(face), std::to_string(info.res.ulog2),
                                  std::to_string(info.res.vlog2)};
  for (int e = 0; e < 4; ++e) fields.push_back(std::to_string(info.adjface(e)));
  for (int e = 0; e < 4; ++e) fields.push_back(std::to_string(int(info.adjedge(e))));
  fields.push_back(std::to_string(int(info.flags)));
  // The holder releases the face data when the function returns, so tileRes has to be copied out
  // before then.
  PtexPtr<PtexFaceData> data(tx.getData(face));
  // A face without data is written as not tiled, with 0 for both tile sizes, the same as an
  // untiled face.
  bool tiled = data && data->isTiled();
  Ptex::Res tileRes = tiled ? data->tileRes() : Ptex::Res(0, 0);
  fields.push_back(std::to_string(int(tiled)));
  fields.push_back(std::to_string(tileRes.ulog2));
  fields.push_back(std::to_string(tileRes.vlog2));
  return fields;
}

// ---------------------------------------------------------------------------
// Numbers

bool parseInt(const std::string& text, int& value) {
  // strtol sets end to the first character it did not use, so "12x" is refused because end stops
  // at the x. Empty text needs its own test, since end then points at the terminator as if all had
  // been read. The output is left unchanged on failure.
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') return false;
  value = int(v);
  return true;
}

// Unlike parseInt, this writes the output even when it returns false, so callers must check the
// result before using the value. strtod also accepts "nan" and "inf", which closeEnough then
// handles.
bool parseDouble(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0';
}

bool isIntegerType(Ptex::DataType dt) { return dt == Ptex::dt_uint8 || dt == Ptex::dt_uint16; }

// Texels: integer data exactly, half and float within 1e-6 (relative above 1).
// Sums of integer data: only the order of double additions may differ.
bool closeEnough(double expected, double got, double tolerance) {
  // A NaN compares false with everything, so it is settled first and matches only another NaN.
  if (std::isnan(expected) || std::isnan(got)) return std::isnan(expected) && std::isnan(got);
  // Without this, an infinite expected value would make the allowed difference infinite too and
  // let any finite result pass, while two equal infinities would subtract to NaN and fail.
  if (std::isinf(expected) || std::isinf(got)) return expected == got;
  // With a tolerance of 1e-6, an expected 0.5 allows 1e-6 and an expected 200 allows 2e-4. A
  // tolerance of 0 demands equality.
  return std::fabs(expected - got) <= tolerance * std::max(1.0, std::fabs(expected));
}

std::string floatList(const float* values, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += (i ? " " : "") + format("%.9g", values[i]);
  return text;
}

// ---------------------------------------------------------------------------
// One image (face at one resolution), read three ways

class Image {
 public:
  // Loads the image twice at once, as a raw copy and as a face data object, so that later reads
  // can compare the two routes. At the face's own resolution the calls without a resolution
  // argument are used, otherwise those with one, so both sets of overloads are exercised.
  Image(PtexTexture& tx, int face, Ptex::Res res)
      : tx_(tx),
        face_(face),
        res_(res),
        full_(res == tx.getFaceInfo(face).res),
        nchan_(tx.numChannels()),
        dt_(tx.dataType()),
        pixelSize_(Ptex::DataSize(dt_) * nchan_) {
    // Sized for rows that follow each other without padding; viaBuffer relies on the same layout,
    // which the stride of 0 below asks for.
    raw_.resize(size_t(res.size()) * size_t(pixelSize_));
    if (full_) {
      tx.getData(face, raw_.data(), 0);
      data_.reset(tx.getData(face));
    } else {
      tx.getData(face, raw_.data(), 0, res);
      data_.reset(tx.getData(face, res));
    }
  }

  // Lets the replayer tell whether the image it holds already serves the next record.
  bool is(int face, Ptex::Res res) const { return face == face_ && res == res_; }
  Ptex::Res res() const { return res_; }

  void viaGetPixel(int u, int v, float* out) {
    if (full_)
      tx_.getPixel(face_, u, v, out, 0, nchan_);
    else
      tx_.getPixel(face_, u, v, out, 0, nchan_, res_);
  }

  void viaBuffer(int u, int v, float* out) const {
    // The offset counts whole texels before this one, then scales to bytes. In an image 8 texels
    // wide with 6-byte pixels, u = 3 and v = 2 give (2 * 8 + 3) * 6 = 114.
    Ptex::ConvertToFloat(
        out, &raw_[(size_t(v) * size_t(res_.u()) + size_t(u)) * size_t(pixelSize_)], dt_, nchan_);
  }

  void viaFaceData(int u, int v, float* out) {
    // Holds one texel in the file's own data type before conversion. It starts at zero, so absent
    // face data reads as zeros instead of stray memory.
    std::vector<unsigned char> pixel(static_cast<size_t>(pixelSize_), 0);
    if (data_) data_->getPixel(u, v, pixel.data());
    Ptex::ConvertToFloat(out, pixel.data(), dt_, nchan_);
  }

  // Per-channel sums over every texel of the buffer, v-major, in double.
  std::vector<double> sums() const {
    // Totals are kept in double although texels are float, so that rounding does not build up over
    // a large image. The fixed row-by-row order makes the result repeatable.
    std::vector<double> total(static_cast<size_t>(nchan_), 0.0);
    std::vector<float> texel(static_cast<size_t>(nchan_));
    for (int v = 0; v < res_.v(); ++v) {
      for (int u = 0; u < res_.u(); ++u) {
        viaBuffer(u, v, texel.data());
        for (int c = 0; c < nchan_; ++c) total[size_t(c)] += double(texel[size_t(c)]);
      }
    }
    return total;
  }

 private:
  // Held by reference, so the texture must outlive the image.
  PtexTexture& tx_;
  int face_;
  Ptex::Res res_;
  bool full_;
  int nchan_;
  Ptex::DataType dt_;
  // Computed in the initialiser list from dt_ and nchan_, which therefore have to stay declared
  // above it.
  int pixelSize_;
  std::vector<unsigned char> raw_;
  PtexPtr<PtexFaceData> data_;
};

// ---------------------------------------------------------------------------
// The replay

class DumpReplayer {
 public:
  // Header facts and meta data are gathered once up front, while faces and images are read when a
  // record asks for them.
  DumpReplayer(PtexTexture& tx)
      : tx_(tx),
        nchan_(tx.numChannels()),
        dt_(tx.dataType()),
        facts_(fileFacts(tx)),
        meta_(metaEntries(tx)) {}

  void replay(const std::vector<DumpRecord>& records) {
    for (const DumpRecord& record : records) {
      // Reading the first field needs no check, because splitTabs returns at least one.
      const std::string& kind = record.fields[0];
      if (kind == "file")
        checkFact(record);
      else if (kind == "meta")
        checkMeta(record);
      else if (kind == "face")
        checkFace(record);
      else if (kind == "px")
        checkTexel(record);
      else if (kind == "sum")
        checkSum(record);
      else
        mismatches_.add(record, "unknown record");
    }
    // Has to come after the loop, since it compares the numbers of records met with what the
    // texture holds.
    checkAllSeen();
  }

  const Mismatches& mismatches() const { return mismatches_; }

 private:
  void compareText(const DumpRecord& record, size_t from, const std::vector<std::string>& ours) {
    // Comparing joined text covers the number of fields as well as their content, so a missing or
    // extra value shows up as a difference.
    std::string expected = joinTabs(record.fields, from);
    std::string got = joinTabs(ours);
    if (expected != got)
      mismatches_.add(record,
                      "got [" + (got.size() > 160 ? got.substr(0, 157) + "..." : got) + "]");
  }

  void checkFact(const DumpRecord& record) {
    if (record.fields.size() < 2) return mismatches_.add(record, "short record");
    auto fact = facts_.find(record.fields[1]);
    if (fact == facts_.end()) return mismatches_.add(record, "unknown header fact");
    compareText(record, 2, fact->second);
  }

  void checkMeta(const DumpRecord& record) {
    if (record.fields.size() < 3) return mismatches_.add(record, "short record");
    auto entry = meta_.find(record.fields[1]);
    if (entry == meta_.end()) return mismatches_.add(record, "key missing from our meta data");
    // Counted before the values are compared, so an entry with a wrong value is reported once and
    // not again as a missing record.
    ++metaSeen_;
    compareText(record, 2, entry->second);
  }

  void checkFace(const DumpRecord& record) {
    // The bounds test comes before faceFields, which passes the id straight to the texture.
    int face = -1;
    if (record.fields.size() < 2 || !parseInt(record.fields[1], face) || face < 0 ||
        face >= tx_.numFaces())
      return mismatches_.add(record,
                             "face id outside our " + std::to_string(tx_.numFaces()) + " faces");
    ++facesSeen_;
    // Starts at field 1 because faceFields puts the face id first.
    compareText(record, 1, faceFields(tx_, face));
  }

  // Reads FACE ULOG2 VLOG2 and makes that image current. False (after
  // reporting) when the record names an image our texture cannot have.
  bool selectImage(const DumpRecord& record, size_t minFields) {
    int face, ul, vl;
    // The caller's minimum covers the fields it will index later, so checkTexel and checkSum need
    // no further length checks. The length is tested first, which keeps the three parses within
    // the record.
    if (record.fields.size() < minFields || !parseInt(record.fields[1], face) ||
        !parseInt(record.fields[2], ul) || !parseInt(record.fields[3], vl)) {
      mismatches_.add(record, "malformed record");
      return false;
    }
    if (face < 0 || face >= tx_.numFaces()) {
      mismatches_.add(record, "face id outside our faces");
      return false;
    }
    Ptex::Res full = tx_.getFaceInfo(face).res;
    Ptex::Res res(static_cast<int8_t>(ul), static_cast<int8_t>(vl));
    // Only reductions of the stored resolution are accepted: for a face of 5 4, a record with 3 4
    // passes and one with 6 4 is reported.
    if (ul < 0 || vl < 0 || !(full >= res)) {
      mismatches_.add(record, "resolution outside our face's " + std::to_string(full.ulog2) + " " +
                                  std::to_string(full.vlog2));
      return false;
    }
    // One image is kept at a time. Consecutive records for the same face and resolution reuse it;
    // a change of either one loads it anew.
    if (!image_ || !image_->is(face, res)) image_.reset(new Image(tx_, face, res));
    return true;
  }

  double texelTolerance() const { return isIntegerType(dt_) ? 0.0 : 1e-6; }

  void checkTexel(const DumpRecord& record) {
    // Six fields come before the values: the record name, face, two resolution logs, u and v. With
    // 3 channels a record needs 9 fields, with values at 6 to 8.
    if (!selectImage(record, size_t(6 + nchan_))) return;
    int u, v;
    if (!parseInt(record.fields[4], u) || !parseInt(record.fields[5], v) || u < 0 || v < 0 ||
        u >= image_->res().u() || v >= image_->res().v())
      return mismatches_.add(record, "texel outside the image");
    std::vector<float> expected(static_cast<size_t>(nchan_));
    for (int c = 0; c < nchan_; ++c) {
      double value;
      if (!parseDouble(record.fields[size_t(6 + c)], value))
        return mismatches_.add(record, "malformed value");
      // The readers deliver floats, so the expected value is rounded to float too. Left in double,
      // a decimal such as 0.1 would not equal its float form under the zero tolerance for integer
      // data.
      expected[size_t(c)] = float(value);
    }
    // The null entry stands for viaBuffer, which is a const method and so does not fit this member
    // pointer type; the loop calls it directly instead.
    const struct {
      const char* name;
      void (Image::*read)(int, int, float*);
    } paths[] = {
        {"getPixel", &Image::viaGetPixel},
        {"getData into a buffer", nullptr},
        {"PtexFaceData::getPixel", &Image::viaFaceData},
    };
    std::vector<float> got(static_cast<size_t>(nchan_));
    for (const auto& path : paths) {
      if (path.read)
        (image_.get()->*path.read)(u, v, got.data());
      else
        image_->viaBuffer(u, v, got.data());
      for (int c = 0; c < nchan_; ++c) {
        if (!closeEnough(expected[size_t(c)], got[size_t(c)], texelTolerance())) {
          mismatches_.add(
              record, std::string("via ") + path.name + " got " + floatList(got.data(), nchan_));
          // Leaving at the first failing channel means one texel record adds at most one mismatch,
          // naming the first route that went wrong.
          return;
        }
      }
    }
  }

  void checkSum(const DumpRecord& record) {
    if (!selectImage(record, size_t(5 + nchan_))) return;
    int ntexels;
    // Checked before any summing, so differing totals are not blamed on texel values when the
    // image size is what differs. A resolution of 3 2 must record 8 * 4 = 32 texels.
    if (!parseInt(record.fields[4], ntexels) || ntexels != image_->res().size())
      return mismatches_.add(
          record, "texel count differs from our " + std::to_string(image_->res().size()));
    std::vector<double> sums = image_->sums();
    // Integer sums: exact texels, so only the order of additions can differ.
    double tolerance = isIntegerType(dt_) ? 1e-12 : 1e-6;
    for (int c = 0; c < nchan_; ++c) {
      double expected;
      if (!parseDouble(record.fields[size_t(5 + c)], expected))
        return mismatches_.add(record, "malformed value");
      if (!closeEnough(expected, sums[size_t(c)], tolerance)) {
        std::string got;
        // Lists the sums of all channels, not just the failing one, with 17 digits so that
        // differences in the last places stay visible.
        for (double s : sums) got += (got.empty() ? "" : " ") + format("%.17g", s);
        return mismatches_.add(record, "got sums " + got);
      }
    }
  }

  // Finds what the record checks cannot: faces or keys that the texture has but the dump does not
  // mention. These mismatches have no record to quote, so they use the overload that takes only
  // text.
  void checkAllSeen() {
    if (facesSeen_ != tx_.numFaces())
      mismatches_.add("dump has " + std::to_string(facesSeen_) + " face records, we have " +
                      std::to_string(tx_.numFaces()) + " faces");
    if (metaSeen_ != int(meta_.size()))
      mismatches_.add("dump has " + std::to_string(metaSeen_) + " meta records, we have " +
                      std::to_string(meta_.size()) + " keys");
  }

  PtexTexture& tx_;
  int nchan_;
  Ptex::DataType dt_;
  std::map<std::string, std::vector<std::string>> facts_;
  std::map<std::string, std::vector<std::string>> meta_;
  // Null until the first px or sum record selects an image. checkTexel and checkSum may use it
  // only after selectImage has returned true.
  std::unique_ptr<Image> image_;
  int facesSeen_ = 0;
  int metaSeen_ = 0;
  Mismatches mismatches_;
};

// ---------------------------------------------------------------------------

TEST(DumpReplayFolder, HoldsFixturesWithDumps) {
  // With no fixtures the suite below has no cases to run, so this separate test is what makes an
  // empty folder fail.
  EXPECT_FALSE(fixtureNames().empty())
      << "no *.dump.tsv in " << oracleDir()
      << " (the build unpacks the conformance set; QUILT_ORACLE_DIR overrides it)";
}

// The parameter is a fixture's base name, to which the test adds the suffixes of the texture and
// its dump.
class DumpReplay : public testing::TestWithParam<std::string> {};

TEST_P(DumpReplay, ReproducesEveryRecord) {
  fs::path dir = oracleDir();
  fs::path ptx = dir / (GetParam() + ".ptx");
  fs::path dump = dir / (GetParam() + ".dump.tsv");
  ASSERT_TRUE(fs::exists(dump)) << dump << " is gone";

  std::vector<DumpRecord> records = readDump(dump);
  // Stops here for a dump that is empty, holds only comments or could not be read.
  ASSERT_FALSE(records.empty()) << dump << " holds no records";

  Ptex::String error;
  // Declared before the replayer, so it is destroyed after it. That order matters because the
  // replayer keeps a reference to the texture and may still hold face data from it.
  PtexPtr<PtexTexture> tx(PtexTexture::open(ptx.string().c_str(), error, false));
  ASSERT_TRUE(tx) << "cannot open " << ptx << ": " << error;

  DumpReplayer replayer(*tx);
  replayer.replay(records);
  EXPECT_EQ(replayer.mismatches().count(), 0) << GetParam() << ": " << replayer.mismatches().count()
                                              << " of " << records.size() << " records differ:\n"
                                              << replayer.mismatches().text();
}

// GoogleTest accepts only letters, digits and underscores in these names, so "a-b.c" becomes
// "a_b_c". It also requires them to be unique, so fixture names must still differ after the
// replacement.
std::string fixtureTestName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    // The cast is needed because isalnum is undefined for negative values, which bytes above 0x7F
    // can be as plain char.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// The folder is listed while tests are being registered, so each fixture present at that moment
// becomes a separate test case.
INSTANTIATE_TEST_SUITE_P(Oracle, DumpReplay, testing::ValuesIn(fixtureNames()), fixtureTestName);
// Keeps GoogleTest from adding its own failure when the list is empty; HoldsFixturesWithDumps
// reports that case with a clearer message.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DumpReplay);

}  // namespace
