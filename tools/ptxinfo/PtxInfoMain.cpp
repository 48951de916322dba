// ptxinfo: prints the header, face infos, meta data and texels of a Ptex file.

#include "PtxInfoOptions.h"
#include "ReadErrors.h"
#include "TextureReport.h"

#include <Ptexture.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int fail(const std::string& message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "ptxinfo: %s\n", ptxinfo::oneLine(message).c_str());
    return 1;
}

// Runs one section, then turns any read error the library reported during it
// into the tool's failure. Returns 0 when the section read cleanly.
template <typename Section>
int checked(ptxinfo::ReadErrors& errors, Section section)
{
    section();
    return errors.any() ? fail(errors.first()) : 0;
}

int report(const ptxinfo::PtxInfoOptions& options)
{
    ptxinfo::ReadErrors errors;
    // A cache, rather than a bare open, so read errors after opening reach
    // `errors` instead of only standard error. One file, no memory limit.
    PtexPtr<PtexCache> cache(PtexCache::create(1, 0, false, nullptr, &errors));
    Ptex::String error;
    PtexPtr<PtexTexture> texture(cache->get(options.path.c_str(), error));
    if (!texture) return fail(error.empty() ? "cannot open " + options.path : std::string(error.c_str()));

    int numFaces = texture->numFaces();
    if (options.onlyFace >= numFaces)
        return fail("no face " + std::to_string(options.onlyFace) + " in " + options.path + " (it has " +
                    std::to_string(numFaces) + " faces)");
    int first = options.onlyFace >= 0 ? options.onlyFace : 0;
    int last = options.onlyFace >= 0 ? options.onlyFace + 1 : numFaces;

    if (int rc = checked(errors, [&] { ptxinfo::printHeader(stdout, *texture); })) return rc;
    if (options.metaData) {
        if (int rc = checked(errors, [&] { ptxinfo::printMetaData(stdout, *texture->getMetaData()); })) return rc;
    }
    if (options.faceInfo) {
        for (int f = first; f < last; ++f) ptxinfo::printFaceInfo(stdout, *texture, f);
    }
    if (options.texels) {
        for (int f = first; f < last; ++f) {
            std::vector<unsigned char> texels;
            if (int rc = checked(errors, [&] { texels = ptxinfo::readTexels(*texture, f); })) return rc;
            ptxinfo::printTexels(stdout, *texture, f, texels);
        }
    }
    if (std::fflush(stdout) != 0) return fail("cannot write the report");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    ptxinfo::PtxInfoOptions options;
    std::string problem = ptxinfo::parseOptions(argc, argv, options);
    if (!problem.empty()) {
        std::fprintf(stderr, "ptxinfo: %s (see ptxinfo --help)\n", problem.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(ptxinfo::usageText(), stdout);
        return 0;
    }
    return report(options);
}
