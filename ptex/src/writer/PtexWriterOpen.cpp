// Entry points of PtexWriter: a new file, an edit of an existing one, and
// rolling up the edits stored in a file.

#include "writer/MainWriter.h"

#include <errno.h>
#include <sys/stat.h>

PTEX_NAMESPACE_BEGIN

PtexWriter* PtexWriter::open(const char* path, Ptex::MeshType mt, Ptex::DataType dt,
                             int nchannels, int alphachan, int nfaces, Ptex::String& error,
                             bool genmipmaps)
{
    if (!checkWriterFormat(mt, dt, nchannels, alphachan, nfaces, error)) return nullptr;
    if (!path) {
        error = "PtexWriter error: no file path";
        return nullptr;
    }
    return MainWriter::create(path, mt, dt, nchannels, alphachan, nfaces, genmipmaps, nullptr,
                              error);
}

PtexWriter* PtexWriter::edit(const char* path, bool /*incremental*/, Ptex::MeshType mt,
                             Ptex::DataType dt, int nchannels, int alphachan, int nfaces,
                             Ptex::String& error, bool genmipmaps)
{
    if (!checkWriterFormat(mt, dt, nchannels, alphachan, nfaces, error)) return nullptr;
    if (!path) {
        error = "PtexWriter error: no file path";
        return nullptr;
    }
    struct stat st;
    if (stat(path, &st) != 0 && errno == ENOENT)
        return MainWriter::create(path, mt, dt, nchannels, alphachan, nfaces, genmipmaps, nullptr,
                                  error);
    error = std::string("PtexWriter::edit error: editing an existing file is not supported: ") + path;
    return nullptr;
}

bool PtexWriter::applyEdits(const char* path, Ptex::String& error)
{
    error = std::string("PtexWriter::applyEdits error: rolling up edits is not supported: ") +
            (path ? path : "");
    return false;
}

PTEX_NAMESPACE_END
