#include "writer/IncrementalWriter.h"

#include "PtexUtils.h"
#include "writer/AppendBytes.h"
#include "writer/FaceBlockEncoder.h"
#include "writer/OutputFiles.h"

#include <string.h>

#include <new>
#include <vector>

PTEX_NAMESPACE_BEGIN

IncrementalWriter* IncrementalWriter::create(const char* path, FILE* fp, MeshType mt, DataType dt,
                                             int nchannels, int alphachan, int nfaces,
                                             String& error)
{
    IncrementalWriter* writer = new IncrementalWriter(path, fp, nfaces);
    if (!writer->_deflater.ready())
        writer->setError(CompressionError);
    else
        writer->readHeaders(mt, dt, nchannels, alphachan, nfaces);
    if (!writer->_ok) {
        error = writer->errorWithPath();
        delete writer;
        return nullptr;
    }
    return writer;
}

IncrementalWriter::IncrementalWriter(const char* path, FILE* fp, int nfaces)
    : WriterBase(path, nfaces), _fp(fp)
{
    // Unbuffered: a write that fails fails at once, and nothing held back can
    // reach the file after it has been cut back.
    setvbuf(_fp, nullptr, _IONBF, 0);
}

IncrementalWriter::~IncrementalWriter()
{
    if (_fp) fclose(_fp);
}

bool IncrementalWriter::readHeaders(MeshType mt, DataType dt, int nchannels, int alphachan,
                                    int nfaces)
{
    if (fread(&_header, sizeof(_header), 1, _fp) != 1 || _header.magic != Format::Magic) {
        setError("Not a ptex file: " + _path);
        return false;
    }
    if (_header.meshtype != uint32_t(mt) || _header.datatype != uint32_t(dt) ||
        _header.nchannels != nchannels || _header.alphachan != alphachan ||
        _header.nfaces != uint32_t(nfaces)) {
        setError("PtexWriter::edit error: header doesn't match existing file, "
                 "conversions not currently supported");
        return false;
    }
    _pixelSize = _header.pixelSize();
    _extheaderBytes = PtexUtils::min(size_t(_header.extheadersize), sizeof(_extheader));
    if (fread(&_extheader, _extheaderBytes, 1, _fp) != 1) {
        setError("Error reading extended header: " + _path);
        return false;
    }
    _storedExtheader = _extheader;
    return true;
}

// Meta data is collected like the main writer does and written at close.
void IncrementalWriter::addMeta(const char* key, MetaDataType type, const void* value, int size)
{
    if (!_ok) return;
    std::string error = _meta.add(key, type, value, size);
    if (!error.empty()) setError(error);
}

bool IncrementalWriter::startEdits()
{
    if (_editsStarted) return true;
    _editsStarted = true;
    if (seekFile(_fp, 0, SEEK_END) != 0 || (_lengthBefore = tellFile(_fp)) < 0) {
        setError(WriteError);
        return false;
    }
    // A file without meta data lacks the 8-byte barrier readers assume, so
    // they look for edits 8 bytes past its end. Before the first edit, supply
    // the barrier and start the edits where readers look for them.
    Format::SectionPositions pos = Format::computeSectionPositions(_header, _extheader);
    uint64_t end = uint64_t(_lengthBefore);
    uint64_t computedEnd = pos.lmddata + _extheader.lmddatasize;
    if (_extheader.editdatapos != 0 && _extheader.editdatapos == end && computedEnd > end &&
        computedEnd - end <= Format::BarrierSize) {
        const uint8_t zeros[Format::BarrierSize] = {};
        if (fwrite(zeros, size_t(computedEnd - end), 1, _fp) != 1) {
            setError(WriteError);
            return false;
        }
        _extheader.editdatapos = computedEnd;
    }
    return true;
}

bool IncrementalWriter::appendEdit(uint8_t type, const std::vector<uint8_t>& payload)
{
    if (!startEdits()) return false;
    uint32_t size = uint32_t(payload.size());
    if (fwrite(&type, 1, 1, _fp) != 1 || fwrite(&size, sizeof(size), 1, _fp) != 1 ||
        fwrite(payload.data(), payload.size(), 1, _fp) != 1) {
        setError(WriteError);
        return false;
    }
    return true;
}

bool IncrementalWriter::storeFace(int faceid, const FaceInfo& stored, const void* data, int stride)
{
    Res res = stored.res;
    std::vector<uint8_t> block;
    Format::FaceDataHeader fdh;
    if (!encodeFaceBlock(data, stride, res, blockFormat(), _deflater, block, fdh)) {
        setError(CompressionError);
        return false;
    }

    // The face's average, from premultiplied texels, as the constant value.
    std::vector<uint8_t> texels;
    copyPremultiplied(data, stride, res, texels);
    std::vector<uint8_t> pixel(static_cast<size_t>(_pixelSize));
    averagePixel(texels.data(), res.u() * _pixelSize, res, pixel.data());
    return appendFaceEdit(faceid, stored, fdh, pixel.data(), block);
}

bool IncrementalWriter::storeConstantFace(int faceid, const FaceInfo& stored, const void* data)
{
    Format::FaceDataHeader fdh;
    fdh.data = 0;
    return appendFaceEdit(faceid, stored, fdh, static_cast<const uint8_t*>(data), {});
}

bool IncrementalWriter::appendFaceEdit(int faceid, const FaceInfo& stored, Format::FaceDataHeader fdh,
                                       const uint8_t* pixel, const std::vector<uint8_t>& block)
{
    Format::EditFaceDataHeader header;
    header.faceid = uint32_t(faceid);
    header.faceinfo = stored;
    header.fdh = fdh;
    std::vector<uint8_t> payload;
    appendBytes(payload, header);
    payload.insert(payload.end(), pixel, pixel + _pixelSize);
    payload.insert(payload.end(), block.begin(), block.end());
    return appendEdit(Format::et_editfacedata, payload);
}

bool IncrementalWriter::finish()
{
    if (!_meta.empty()) {
        std::vector<const MetaEntry*> entries;
        for (const MetaEntry& e : _meta.entries()) entries.push_back(&e);
        std::vector<uint8_t> records = MetaDataStore::records(entries);
        std::vector<uint8_t> zip;
        uint32_t zipSize;
        if (!zipBlock(_deflater, records.data(), records.size(), zip, zipSize)) return false;
        Format::EditMetaDataHeader header{zipSize, uint32_t(records.size())};
        std::vector<uint8_t> payload;
        appendBytes(payload, header);
        payload.insert(payload.end(), zip.begin(), zip.end());
        if (!appendEdit(Format::et_editmetadata, payload)) return false;
    }
    // Files from before edit positions were recorded are scanned to their end.
    if (_extheader.editdatapos == 0) return true;
    if (seekFile(_fp, 0, SEEK_END) != 0) {
        setError(WriteError);
        return false;
    }
    _extheader.editdatasize = uint64_t(tellFile(_fp)) - _extheader.editdatapos;
    _extheaderWritten = true;
    if (seekFile(_fp, Format::HeaderSize, SEEK_SET) != 0 ||
        fwrite(&_extheader, _extheaderBytes, 1, _fp) != 1) {
        setError(WriteError);
        return false;
    }
    return true;
}

void IncrementalWriter::restoreFile()
{
    if (_extheaderWritten && seekFile(_fp, Format::HeaderSize, SEEK_SET) == 0)
        fwrite(&_storedExtheader, _extheaderBytes, 1, _fp);
    if (_lengthBefore >= 0) truncateFile(_fp, _lengthBefore);
}

bool IncrementalWriter::close(String& error)
{
    if (!_closed) {
        _closed = true;
        if (_ok) finish();
        // The next edit must not find this one's partial records and count them.
        if (!_ok) restoreFile();
        if (fclose(_fp) != 0) setError(WriteError);
        _fp = nullptr;
        _closeResult = _ok;
    }
    if (!_closeResult) {
        error = errorWithPath();
        return false;
    }
    return true;
}

PTEX_NAMESPACE_END
