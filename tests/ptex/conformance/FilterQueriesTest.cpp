// Replays every filter lookup recorded in the oracle's NAME.queries.tsv tables
// through the public Ptex API (cache, getFilter, eval) and compares each result
// with the reference's: within 1e-5 absolute (1e-5 relative above magnitude 1),
// NaN exactly where the reference wrote nothing, and nothing written past the
// requested channels.

#include <Ptexture.h>

#include "ConformanceData.h"
#include "SpyTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path oracleDir() { return quilt::conformance::dataDir(); }

const std::string kQueriesSuffix = ".queries.tsv";

// NAME of every NAME.queries.tsv, sorted; empty when the folder is missing.
std::vector<std::string> queryTables() {
  return quilt::conformance::namesWithSuffix(kQueriesSuffix);
}

struct Query {
  int line = 0;
  int filter = 0;
  bool lerp = false;
  float sharpness = 0;
  bool noedgeblend = false;
  int faceid = 0;
  float u = 0, v = 0, uw1 = 0, vw1 = 0, uw2 = 0, vw2 = 0, width = 0, blur = 0;
  int firstchan = 0, nchan = 0;
  std::vector<float> expected;
  std::string text;
};

float parseFloat(const std::string& s) { return std::strtof(s.c_str(), nullptr); }

bool parseQuery(const std::string& text, int line, Query& q) {
  std::vector<std::string> f;
  std::stringstream in(text);
  for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
  if (f.size() < 15) return false;
  q.line = line;
  q.text = text;
  q.filter = std::atoi(f[0].c_str());
  q.lerp = std::atoi(f[1].c_str()) != 0;
  q.sharpness = parseFloat(f[2]);
  q.noedgeblend = std::atoi(f[3].c_str()) != 0;
  q.faceid = std::atoi(f[4].c_str());
  float* args[] = {&q.u, &q.v, &q.uw1, &q.vw1, &q.uw2, &q.vw2, &q.width, &q.blur};
  for (int i = 0; i < 8; i++) *args[i] = parseFloat(f[5 + i]);
  q.firstchan = std::atoi(f[13].c_str());
  q.nchan = std::atoi(f[14].c_str());
  size_t results = size_t(std::max(q.nchan, 0));
  if (f.size() != 15 + results) return false;
  for (size_t i = 0; i < results; i++) q.expected.push_back(parseFloat(f[15 + i]));
  return true;
}

// Difference measure of the comparison: absolute, relative above magnitude 1.
// NaN against NaN and equal infinities are 0; any other mismatch is infinite.
double difference(float got, float want) {
  if (std::isnan(want) || std::isnan(got))
    return std::isnan(want) && std::isnan(got) ? 0.0 : INFINITY;
  if (std::isinf(want) || std::isinf(got)) return got == want ? 0.0 : INFINITY;
  double d = std::fabs(double(got) - double(want));
  return d / std::max(1.0, std::fabs(double(want)));
}

constexpr double kTolerance = 1e-5;

struct TableResult {
  long rows = 0;
  long differing = 0;
  double worst = 0;
  int worstLine = 0;
};

// Replays one table; reports (at most 10) differing rows as test failures.
// With throughInterface, the filters see the texture only through the public
// PtexTexture interface (a forwarding wrapper), so any shortcut the library
// takes for its own textures is checked against the same answers.
TableResult replayTable(const std::string& name, bool throughInterface) {
  TableResult r;
  const fs::path table = oracleDir() / (name + kQueriesSuffix);
  const fs::path texturePath = oracleDir() / (name + ".ptx");
  std::ifstream in(table);
  if (!in) {
    ADD_FAILURE() << "cannot read " << table;
    return r;
  }
  // Released in this order: the texture reference, then the cache.
  PtexPtr<PtexCache> cache(PtexCache::create(100, 104857600));
  Ptex::String error;
  PtexPtr<PtexTexture> tx(cache->get(texturePath.string().c_str(), error));
  if (!tx) {
    ADD_FAILURE() << "cannot open " << texturePath << ": " << error;
    return r;
  }

  quilt::test::SpyTexture wrapper;
  wrapper.real = tx.get();
  wrapper.references = 1;
  PtexTexture* filtered = throughInterface ? static_cast<PtexTexture*>(&wrapper) : tx.get();

  int lineNo = 0, reported = 0;
  for (std::string text; std::getline(in, text);) {
    lineNo++;
    if (text.empty() || text[0] == '#') continue;
    Query q;
    if (!parseQuery(text, lineNo, q)) {
      ADD_FAILURE() << table.filename().string() << ":" << lineNo << ": malformed row";
      continue;
    }
    PtexFilter::Options opts(PtexFilter::FilterType(q.filter), q.lerp, q.sharpness, q.noedgeblend);
    PtexFilter* filter = PtexFilter::getFilter(filtered, opts);
    if (!filter) {
      ADD_FAILURE() << table.filename().string() << ":" << lineNo << ": no filter";
      continue;
    }
    // One spare slot past the requested channels must stay untouched too.
    std::vector<float> result(size_t(std::max(q.nchan, 0)) + 1,
                              std::numeric_limits<float>::quiet_NaN());
    filter->eval(result.data(), q.firstchan, q.nchan, q.faceid, q.u, q.v, q.uw1, q.vw1, q.uw2,
                 q.vw2, q.width, q.blur);
    filter->release();

    r.rows++;
    double rowWorst = 0;
    for (size_t i = 0; i < q.expected.size(); i++)
      rowWorst = std::max(rowWorst, difference(result[i], q.expected[i]));
    if (!std::isnan(result.back())) rowWorst = INFINITY;
    if (rowWorst > r.worst) {
      r.worst = rowWorst;
      r.worstLine = lineNo;
    }
    if (rowWorst <= kTolerance) continue;
    r.differing++;
    if (reported++ < 10) {
      std::ostringstream got;
      for (float x : result) got << '\t' << x;
      ADD_FAILURE() << table.filename().string() << ":" << lineNo << "\n  row:" << q.text
                    << "\n  got:" << got.str();
    }
  }
  return r;
}

void replayEveryTable(bool throughInterface) {
  const std::vector<std::string> tables = queryTables();
  ASSERT_FALSE(tables.empty())
      << "no *" << kQueriesSuffix << " in " << oracleDir()
      << " (the build unpacks the conformance set; QUILT_ORACLE_DIR overrides it)";

  long rows = 0, differing = 0;
  double worst = 0;
  std::string worstWhere;
  for (const std::string& name : tables) {
    TableResult r = replayTable(name, throughInterface);
    std::printf("%s: %ld rows, %ld differing, worst difference %.3g\n", name.c_str(), r.rows,
                r.differing, r.worst);
    EXPECT_GT(r.rows, 0) << name << " holds no queries";
    rows += r.rows;
    differing += r.differing;
    if (r.worst > worst) {
      worst = r.worst;
      worstWhere = name + kQueriesSuffix + ":" + std::to_string(r.worstLine);
    }
  }
  std::printf(
      "filter queries%s: %zu tables, %ld rows compared, %ld differing, worst difference %.3g%s%s\n",
      throughInterface ? " (through the interface)" : "", tables.size(), rows, differing, worst,
      worstWhere.empty() ? "" : " at ", worstWhere.c_str());
  ::testing::Test::RecordProperty("rows", int(rows));
  ::testing::Test::RecordProperty("differing", int(differing));
  EXPECT_EQ(differing, 0) << differing << " of " << rows << " rows differ";
}

TEST(FilterQueries, EveryOracleLookupMatchesTheReference) { replayEveryTable(false); }

TEST(FilterQueries, EveryLookupMatchesThroughThePublicInterface) { replayEveryTable(true); }

}  // namespace
