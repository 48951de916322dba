// Replays every filter lookup recorded in the oracle's NAME.queries.tsv tables
// through the public Ptex API (cache, getFilter, eval) and compares each result
// with the reference's: within 1e-5 absolute (1e-5 relative above magnitude 1),
// NaN exactly where the reference wrote nothing, and nothing written past the
// requested channels.

#include <Ptexture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

fs::path oracleDir()
{
    // A variable set to an empty string counts as unset, so both cases fall back to the directory
    // compiled in.
    const char* dir = std::getenv("QUILT_ORACLE_DIR");
    return (dir && *dir) ? fs::path(dir) : fs::path(QUILT_ORACLE_DEFAULT_DIR);
}

const std::string kQueriesSuffix = ".queries.tsv";

// NAME of every NAME.queries.tsv, sorted; empty when the folder is missing.
std::vector<std::string> queryTables()
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code overload a folder that cannot be opened gives an empty loop instead of
    // an exception. That matters because this runs while the tests are being registered, outside
    // any test body.
    for (const auto& entry : fs::directory_iterator(oracleDir(), ec)) {
        std::string file = entry.path().filename().string();
        // Strictly longer, so a file called just ".queries.tsv" is passed over. Its name would be
        // empty, which the test below takes to mean that no table was found.
        if (file.size() > kQueriesSuffix.size() &&
            file.compare(file.size() - kQueriesSuffix.size(), kQueriesSuffix.size(), kQueriesSuffix) == 0)
            names.push_back(file.substr(0, file.size() - kQueriesSuffix.size()));
    }
    // Directory iteration has no fixed order; sorting keeps the order of the tests the same from
    // run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// One table row. The tab-separated columns are filter, lerp, sharpness, noedgeblend, faceid, the
// eight floats from u to blur, firstchan and nchan, followed by nchan expected results.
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

// strtof also accepts "nan" and "inf", which stream extraction does not reliably do. Text that is
// no number gives 0.
float parseFloat(const std::string& s) { return std::strtof(s.c_str(), nullptr); }

// Checks only the number of columns, not that each holds a number. Results are appended to
// q.expected, so q must be freshly made for each row.
bool parseQuery(const std::string& text, int line, Query& q)
{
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
    // In column order: f[5] is u and f[12] is blur.
    float* args[] = {&q.u, &q.v, &q.uw1, &q.vw1, &q.uw2, &q.vw2, &q.width, &q.blur};
    for (int i = 0; i < 8; i++) *args[i] = parseFloat(f[5 + i]);
    q.firstchan = std::atoi(f[13].c_str());
    q.nchan = std::atoi(f[14].c_str());
    size_t results = size_t(std::max(q.nchan, 0));
    // The count must match exactly: a row with nchan 3 has 18 fields, and one with nchan 0 has 15.
    if (f.size() != 15 + results) return false;
    for (size_t i = 0; i < results; i++) q.expected.push_back(parseFloat(f[15 + i]));
    return true;
}

// Difference measure of the comparison: absolute, relative above magnitude 1.
// NaN against NaN and equal infinities are 0; any other mismatch is infinite.
double difference(float got, float want)
{
    if (std::isnan(want) || std::isnan(got)) return std::isnan(want) && std::isnan(got) ? 0.0 : INFINITY;
    if (std::isinf(want) || std::isinf(got)) return got == want ? 0.0 : INFINITY;
    // Subtracting as doubles adds no float rounding of its own. For a wanted 200, a result of
    // 200.001 gives 0.001 / 200 = 5e-6 and passes; for a wanted 0.5, a result of 0.50002 is
    // divided by 1, gives 2e-5 and fails.
    double d = std::fabs(double(got) - double(want));
    return d / std::max(1.0, std::fabs(double(want)));
}

constexpr double kTolerance = 1e-5;

struct Totals {
    long rows = 0;
    long differing = 0;
    double worst = 0;
    std::string worstWhere;
};

// Made on first use and kept until the process ends, so each table's test adds to the same totals
// and TearDown can still read them.
Totals& totals()
{
    static Totals t;
    return t;
}

// Prints the totals over every table once all have run.
class TotalsReport : public ::testing::Environment {
public:
    void TearDown() override
    {
        const Totals& t = totals();
        if (t.rows == 0) return;
        std::printf("filter queries: %ld rows compared, %ld differing, worst difference %.3g%s%s\n", t.rows,
                    t.differing, t.worst, t.worstWhere.empty() ? "" : " at ", t.worstWhere.c_str());
    }
};

// The initialiser registers the report before main runs. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
[[maybe_unused]] const auto* const kTotalsReport = ::testing::AddGlobalTestEnvironment(new TotalsReport);

class FilterQueries : public ::testing::TestWithParam<std::string> {};

TEST_P(FilterQueries, EveryRowMatchesTheReference)
{
    const std::string& name = GetParam();
    if (name.empty()) GTEST_SKIP() << "no *" << kQueriesSuffix << " in " << oracleDir() << " (set QUILT_ORACLE_DIR)";

    fs::path table = oracleDir() / (name + kQueriesSuffix);
    fs::path texturePath = oracleDir() / (name + ".ptx");
    std::ifstream in(table);
    ASSERT_TRUE(in) << "cannot read " << table;

    // Released in this order: the texture reference, then the cache.
    PtexPtr<PtexCache> cache(PtexCache::create(100, 104857600));
    Ptex::String error;
    PtexPtr<PtexTexture> tx(cache->get(texturePath.string().c_str(), error));
    ASSERT_TRUE(tx) << error;

    long rows = 0, differing = 0, reported = 0;
    double worst = 0;
    std::string worstRow;
    int lineNo = 0;
    for (std::string text; std::getline(in, text);) {
        // Counted before comments and blank lines are skipped, so that reported numbers match the
        // lines of the file.
        lineNo++;
        if (text.empty() || text[0] == '#') continue;
        Query q;
        // A malformed row ends this test at once, before the totals are updated, so none of this
        // table's rows appear in the final report.
        ASSERT_TRUE(parseQuery(text, lineNo, q)) << table << ":" << lineNo << ": malformed row";

        PtexFilter::Options opts(PtexFilter::FilterType(q.filter), q.lerp, q.sharpness, q.noedgeblend);
        PtexFilter* filter = PtexFilter::getFilter(tx, opts);
        ASSERT_NE(filter, nullptr) << table << ":" << lineNo;
        // One spare slot past the requested channels must stay untouched too.
        std::vector<float> result(size_t(std::max(q.nchan, 0)) + 1, std::numeric_limits<float>::quiet_NaN());
        // The buffer was filled with NaN, so a channel that eval leaves alone compares equal to a
        // NaN in the table, while a written number there counts as an infinite difference.
        filter->eval(result.data(), q.firstchan, q.nchan, q.faceid, q.u, q.v, q.uw1, q.vw1, q.uw2, q.vw2,
                     q.width, q.blur);
        filter->release();

        rows++;
        double rowWorst = 0;
        for (size_t i = 0; i < q.expected.size(); i++) rowWorst = std::max(rowWorst, difference(result[i], q.expected[i]));
        // An infinite difference makes the row fail even when every requested channel agrees.
        if (!std::isnan(result.back())) rowWorst = INFINITY;
        if (rowWorst > worst) {
            worst = rowWorst;
            worstRow = name + ":" + std::to_string(lineNo);
        }
        if (rowWorst <= kTolerance) continue;
        differing++;
        // The first ten differing rows are shown in full; later ones are only counted, which keeps
        // the output readable when a whole table is off.
        if (reported++ < 10) {
            std::ostringstream got;
            // This includes the spare slot, so the last value printed should be nan.
            for (float r : result) got << '\t' << r;
            ADD_FAILURE() << table.filename().string() << ":" << lineNo << "\n  row:" << q.text << "\n  got:" << got.str();
        }
    }
    Totals& t = totals();
    t.rows += rows;
    t.differing += differing;
    if (worst > t.worst) {
        t.worst = worst;
        t.worstWhere = worstRow;
    }
    RecordProperty("rows", int(rows));
    RecordProperty("differing", int(differing));
    std::printf("%s: %ld rows, %ld differing, worst difference %.3g\n", name.c_str(), rows, differing, worst);
    // Without this, a table holding only comments would pass with nothing compared.
    EXPECT_GT(rows, 0) << table << " holds no queries";
    EXPECT_EQ(differing, 0) << name << ": " << differing << " of " << rows << " rows differ";
}

std::vector<std::string> tablesOrPlaceholder()
{
    std::vector<std::string> names = queryTables();
    if (names.empty()) names.push_back("");  // one test that reports the missing folder as skipped
    return names;
}

INSTANTIATE_TEST_SUITE_P(Oracle, FilterQueries, ::testing::ValuesIn(tablesOrPlaceholder()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string id = info.param.empty() ? "OracleFolderMissing" : info.param;
                             // GoogleTest allows only letters, digits and underscores here and
                             // needs unique names, so two tables must not differ in punctuation
                             // alone: "a-b" and "a.b" would both become "a_b".
                             for (char& c : id)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return id;
                         });

} // namespace
