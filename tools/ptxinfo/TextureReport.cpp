#include "TextureReport.h"

#include <PtexHalf.h>

#include <cstring>
#include <string>
#include <vector>

namespace ptxinfo {

namespace {

const char* yesNo(bool value) { return value ? "yes" : "no"; }

// Flag names in bit order, as FaceInfo defines them.
const struct {
    int bit;
    const char* name;
} kFaceFlags[] = {
    {Ptex::FaceInfo::flag_constant, "constant"},
    {Ptex::FaceInfo::flag_hasedits, "edits"},
    {Ptex::FaceInfo::flag_nbconstant, "nbconstant"},
    {Ptex::FaceInfo::flag_subface, "subface"},
};

std::string flagNames(int flags)
{
    std::string names;
    for (const auto& flag : kFaceFlags) {
        if (!(flags & flag.bit)) continue;
        if (!names.empty()) names += ',';
        names += flag.name;
    }
    return names.empty() ? "-" : names;
}

// C-style quoting; bytes from 0x80 up pass through so UTF-8 text stays readable.
std::string quoted(const char* text)
{
    std::string out = "\"";
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        switch (*c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (*c < 0x20 || *c == 0x7f) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", *c);
                    out += hex;
                } else {
                    out += char(*c);
                }
        }
    }
    return out + "\"";
}

void printValue(std::FILE* out, int8_t v) { std::fprintf(out, " %d", int(v)); }
void printValue(std::FILE* out, int16_t v) { std::fprintf(out, " %d", int(v)); }
void printValue(std::FILE* out, int32_t v) { std::fprintf(out, " %d", int(v)); }
void printValue(std::FILE* out, float v) { std::fprintf(out, " %.9g", double(v)); }
void printValue(std::FILE* out, double v) { std::fprintf(out, " %.17g", v); }

template <typename T>
void printArray(std::FILE* out, PtexMetaData& metaData, int index, const char* typeName)
{
    const T* values = nullptr;
    int count = 0;
    metaData.getValue(index, values, count);
    std::fprintf(out, " %s[%d]:", typeName, count);
    for (int i = 0; values && i < count; ++i) printValue(out, values[i]);
    std::fputc('\n', out);
}

void printString(std::FILE* out, PtexMetaData& metaData, int index)
{
    const char* value = nullptr;
    metaData.getValue(index, value);
    std::fprintf(out, " string: %s\n", quoted(value ? value : "").c_str());
}

// One raw channel value of the given type.
void printChannel(std::FILE* out, const unsigned char* value, Ptex::DataType type)
{
    switch (type) {
        case Ptex::dt_uint8: std::fprintf(out, " %u", unsigned(*value)); break;
        case Ptex::dt_uint16: {
            uint16_t v;
            std::memcpy(&v, value, sizeof v);
            std::fprintf(out, " %u", unsigned(v));
            break;
        }
        case Ptex::dt_half: {
            uint16_t bits;
            std::memcpy(&bits, value, sizeof bits);
            std::fprintf(out, " %.9g", double(PtexHalf::toFloat(bits)));
            break;
        }
        case Ptex::dt_float: {
            float v;
            std::memcpy(&v, value, sizeof v);
            std::fprintf(out, " %.9g", double(v));
            break;
        }
    }
}

}  // namespace

void printHeader(std::FILE* out, PtexTexture& texture)
{
    std::fprintf(out, "file            %s\n", texture.path());
    std::fprintf(out, "meshType        %s\n", Ptex::MeshTypeName(texture.meshType()));
    std::fprintf(out, "dataType        %s\n", Ptex::DataTypeName(texture.dataType()));
    std::fprintf(out, "numChannels     %d\n", texture.numChannels());
    if (texture.alphaChannel() < 0)
        std::fprintf(out, "alphaChannel    none\n");
    else
        std::fprintf(out, "alphaChannel    %d\n", texture.alphaChannel());
    std::fprintf(out, "numFaces        %d\n", texture.numFaces());
    std::fprintf(out, "uBorderMode     %s\n", Ptex::BorderModeName(texture.uBorderMode()));
    std::fprintf(out, "vBorderMode     %s\n", Ptex::BorderModeName(texture.vBorderMode()));
    std::fprintf(out, "edgeFilterMode  %s\n", Ptex::EdgeFilterModeName(texture.edgeFilterMode()));
    std::fprintf(out, "hasMipMaps      %s\n", yesNo(texture.hasMipMaps()));
    std::fprintf(out, "hasEdits        %s\n", yesNo(texture.hasEdits()));
    std::fprintf(out, "metaKeys        %d\n", texture.getMetaData()->numKeys());
}

void printFaceInfo(std::FILE* out, PtexTexture& texture, int faceId)
{
    const Ptex::FaceInfo& info = texture.getFaceInfo(faceId);
    // Triangles have three edges; the fourth entry carries nothing.
    int edges = texture.meshType() == Ptex::mt_triangle ? 3 : 4;
    std::fprintf(out, "face %d  %dx%d  adjfaces", faceId, info.res.u(), info.res.v());
    for (int e = 0; e < edges; ++e) std::fprintf(out, " %d", info.adjface(e));
    std::fprintf(out, "  adjedges");
    for (int e = 0; e < edges; ++e) std::fprintf(out, " %d", int(info.adjedge(e)));
    std::fprintf(out, "  flags %s\n", flagNames(info.flags).c_str());
}

void printMetaData(std::FILE* out, PtexMetaData& metaData)
{
    int keys = metaData.numKeys();
    std::fprintf(out, "metadata: %d %s\n", keys, keys == 1 ? "key" : "keys");
    for (int i = 0; i < keys; ++i) {
        const char* key = "";
        Ptex::MetaDataType type = Ptex::mdt_string;
        metaData.getKey(i, key, type);
        std::fprintf(out, "  %s", quoted(key).c_str());
        switch (type) {
            case Ptex::mdt_string: printString(out, metaData, i); break;
            case Ptex::mdt_int8: printArray<int8_t>(out, metaData, i, "int8"); break;
            case Ptex::mdt_int16: printArray<int16_t>(out, metaData, i, "int16"); break;
            case Ptex::mdt_int32: printArray<int32_t>(out, metaData, i, "int32"); break;
            case Ptex::mdt_float: printArray<float>(out, metaData, i, "float"); break;
            case Ptex::mdt_double: printArray<double>(out, metaData, i, "double"); break;
            default: std::fprintf(out, " %s\n", Ptex::MetaDataTypeName(type)); break;
        }
    }
}

std::vector<unsigned char> readTexels(PtexTexture& texture, int faceId)
{
    Ptex::Res res = texture.getFaceInfo(faceId).res;
    size_t pixelSize = size_t(Ptex::DataSize(texture.dataType())) * size_t(texture.numChannels());
    std::vector<unsigned char> texels(size_t(res.size()) * pixelSize);
    texture.getData(faceId, texels.data(), 0);
    return texels;
}

void printTexels(std::FILE* out, PtexTexture& texture, int faceId, const std::vector<unsigned char>& texels)
{
    Ptex::Res res = texture.getFaceInfo(faceId).res;
    Ptex::DataType type = texture.dataType();
    int channelSize = Ptex::DataSize(type);
    int pixelSize = channelSize * texture.numChannels();

    std::fprintf(out, "face %d  %dx%d\n", faceId, res.u(), res.v());
    const unsigned char* texel = texels.data();
    for (int v = 0; v < res.v(); ++v) {
        for (int u = 0; u < res.u(); ++u) {
            std::fprintf(out, "  %d %d:", u, v);
            for (int c = 0; c < texture.numChannels(); ++c) printChannel(out, texel + c * channelSize, type);
            std::fputc('\n', out);
            texel += pixelSize;
        }
    }
}

}  // namespace ptxinfo
