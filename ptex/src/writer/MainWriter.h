#ifndef PtexWriterMainWriter_h
#define PtexWriterMainWriter_h

// The writer that assembles a whole file: faces are encoded into a scratch
// file as they arrive, and close() builds the mip-map levels, the constant
// data and the neighbourhood flags, writes a new file beside the target, puts
// it on the disk and renames it over the target.

#include "writer/Deflater.h"
#include "writer/WriterBase.h"
#include "writer/TempFile.h"

#include <string>
#include <vector>

PTEX_NAMESPACE_BEGIN

// Checks the attributes every writer validates first; on failure sets `error`.
bool checkWriterFormat(MeshType mt, DataType dt, int nchannels, int alphachan, int nfaces,
                       String& error);

class MainWriter : public WriterBase {
public:
    // Returns null with `error` set when the writer cannot be set up.
    // `source`, when given, supplies border modes, meta data and every face
    // not written (edit mode); the writer takes over that reference.
    static MainWriter* create(const char* path, MeshType mt, DataType dt, int nchannels,
                              int alphachan, int nfaces, bool genmipmaps, PtexTexture* source,
                              String& error);

    bool writeFace(int faceid, const FaceInfo& info, const void* data, int stride = 0) override;
    bool writeConstantFace(int faceid, const FaceInfo& info, const void* data) override;
    bool close(String& error) override;

private:
    struct FaceBlock {
        FilePos pos = 0;
        Format::FaceDataHeader fdh = {0};
    };
    struct Level {
        std::vector<FaceBlock> blocks;  // level 0 by face id, others by reduction id
    };

    MainWriter(const char* path, MeshType mt, DataType dt, int nchannels, int alphachan,
               int nfaces, bool genmipmaps, PtexTexture* source);
    ~MainWriter() override;

    bool hasAlpha() const { return _header.hasAlpha(); }
    uint8_t* constPixel(int faceid) { return &_constdata[size_t(faceid) * size_t(_pixelSize)]; }

    bool checkFace(int faceid, const FaceInfo& info, const void* data);
    void storeFaceInfo(int faceid, const FaceInfo& info, uint8_t flags);
    void addMeta(const char* key, MetaDataType type, const void* value, int size) override;
    bool writeFaceChecked(int faceid, const FaceInfo& info, const void* data, int stride);
    bool writeConstantFaceChecked(int faceid, const FaceInfo& info, const void* data);

    bool encodeToTemp(const void* data, int stride, Res res, FaceBlock& block);
    bool storeReduction(int faceid, const void* data, int stride, Res res);
    void computeConstant(int faceid, const void* data, int stride, Res res);

    void copySourceFaces();
    bool buildReductions();
    bool writeFile();
    bool writeBlocks(FILE* fp, const Level& level, uint64_t& levelSize, uint32_t& headerSize);
    bool writeMetaSections(FILE* fp);
    bool put(FILE* fp, const void* data, size_t size);
    bool finish();

    bool _genmipmaps;
    int _pixelSize;
    int _nfaces;
    PtexTexture* _source;

    bool _errorHasPathSuffix = true;
    bool _hasNewData = false;

    TempFile _temp;
    Deflater _deflater;
    std::vector<FaceInfo> _faceinfo;
    std::vector<uint8_t> _constdata;
    std::vector<bool> _written;
    std::vector<FilePos> _reductionPos;  // stored 2x2 reduction of each face, in the scratch file
    std::vector<Level> _levels;
    std::vector<uint32_t> _faceids;  // reduction order
};

PTEX_NAMESPACE_END

#endif
