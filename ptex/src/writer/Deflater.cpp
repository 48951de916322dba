#include "writer/Deflater.h"

#include <string.h>

PTEX_NAMESPACE_BEGIN

Deflater::Deflater(int level)
{
    memset(&_stream, 0, sizeof(_stream));
    _ready = deflateInit(&_stream, level) == Z_OK;
}

Deflater::~Deflater()
{
    if (_ready) deflateEnd(&_stream);
}

bool Deflater::add(const void* data, size_t size, bool finish, std::vector<uint8_t>& out)
{
    if (!_ready) return false;
    const size_t chunk = 16384;
    _stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    // zlib counts input in uInt; feed oversized buffers in slices.
    size_t remaining = size;
    for (;;) {
        uInt slice = uInt(remaining > 0x40000000 ? 0x40000000 : remaining);
        _stream.avail_in = slice;
        remaining -= slice;
        int flush = (finish && remaining == 0) ? Z_FINISH : Z_NO_FLUSH;
        int status;
        do {
            size_t start = out.size();
            out.resize(start + chunk);
            _stream.next_out = out.data() + start;
            _stream.avail_out = uInt(chunk);
            status = deflate(&_stream, flush);
            out.resize(start + chunk - _stream.avail_out);
            if (status == Z_STREAM_ERROR) {
                deflateReset(&_stream);
                return false;
            }
        } while (_stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        if (remaining == 0) break;
    }
    if (finish) deflateReset(&_stream);
    return true;
}

PTEX_NAMESPACE_END
