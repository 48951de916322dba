#include "writer/WriterBase.h"

#include <stdio.h>
#include <string.h>

PTEX_NAMESPACE_BEGIN

WriterBase::WriterBase(const char* path) : _path(path)
{
    memset(&_header, 0, sizeof(_header));
    memset(&_extheader, 0, sizeof(_extheader));
}

void WriterBase::release()
{
    if (!_closed) {
        String error;
        if (!close(error)) fprintf(stderr, "%s\n", error.c_str());
    }
    delete this;
}

void WriterBase::setError(const std::string& message)
{
    if (!_ok) return;  // the first error is the one reported
    _error = message;
    _ok = false;
}

void WriterBase::setBorderModes(BorderMode uBorderMode, BorderMode vBorderMode)
{
    _extheader.ubordermode = uint16_t(uBorderMode);
    _extheader.vbordermode = uint16_t(vBorderMode);
}

void WriterBase::setEdgeFilterMode(EdgeFilterMode edgeFilterMode)
{
    _extheader.edgefiltermode = uint16_t(edgeFilterMode);
}

PTEX_NAMESPACE_END
