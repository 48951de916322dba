#ifndef PtexWriterWriterBase_h
#define PtexWriterWriterBase_h

// What the main and the incremental writer keep alike: the file's path and
// headers, the first error met, whether close ran and how it ended, and the
// meta data collected for close; with the calls that only touch those.

#include "format/PtexFormat.h"
#include "writer/MetaDataStore.h"
#include "writer/MetaWriter.h"

#include <string>

PTEX_NAMESPACE_BEGIN

class WriterBase : public MetaWriter {
public:
    // Closes the writer if that has not happened (an error goes to standard
    // error, there being no caller to take it) and deletes it.
    void release() override;
    void setBorderModes(BorderMode uBorderMode, BorderMode vBorderMode) override;
    void setEdgeFilterMode(EdgeFilterMode edgeFilterMode) override;

protected:
    explicit WriterBase(const char* path);
    ~WriterBase() override {}

    // Keeps the first error; later ones are dropped.
    void setError(const std::string& message);
    // The first error, and the file it concerns.
    std::string errorWithPath() const { return _error + "\nPtex file: " + _path; }

    std::string _path;
    Format::Header _header;
    Format::ExtHeader _extheader;
    bool _ok = true;
    std::string _error;
    bool _closed = false;
    bool _closeResult = true;
    MetaDataStore _meta;
};

PTEX_NAMESPACE_END

#endif
