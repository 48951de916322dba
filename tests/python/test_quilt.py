"""The Python module `quilt` against the conformance set's answers."""

import math

import numpy as np
import pytest

import quilt


def records(path, kind):
    """The tab-separated records of one kind in a dump or query table."""
    with open(path, encoding="utf-8") as table:
        for line in table:
            fields = line.rstrip("\n").split("\t")
            if not line.startswith("#") and (kind is None or fields[0] == kind):
                yield fields


def header_of(dump):
    return {fields[1]: fields[2:] for fields in records(dump, "file")}


@pytest.mark.parametrize("name", ["grid_u8_rgb", "tri_ico_u16_rgb", "cube_half_tanvec", "edits_u8_rgb"])
def test_header_and_face_info_match_the_dump(conformance, name):
    header = header_of(conformance / f"{name}.dump.tsv")
    with quilt.open(str(conformance / f"{name}.ptx")) as texture:
        assert texture.mesh_type == header["meshType"][1]
        assert texture.data_type == header["dataType"][1]
        assert texture.num_channels == int(header["numChannels"][0])
        assert texture.alpha_channel == int(header["alphaChannel"][0])
        assert texture.num_faces == int(header["numFaces"][0])
        assert texture.border_modes == (header["uBorderMode"][1], header["vBorderMode"][1])
        assert texture.edge_filter_mode == header["edgeFilterMode"][1]
        assert texture.has_mipmaps == (header["hasMipMaps"][0] == "1")
        assert texture.has_edits == (header["hasEdits"][0] == "1")
        edges = 3 if texture.mesh_type == "triangle" else 4
        for fields in records(conformance / f"{name}.dump.tsv", "face"):
            face = int(fields[1])
            info = texture.face_info(face)
            assert info["res"] == (int(fields[2]), int(fields[3]))
            assert info["adjfaces"] == [int(f) for f in fields[4:4 + edges]]
            assert info["adjedges"] == [int(e) for e in fields[8:8 + edges]]
            assert info["flags"] == int(fields[12])


@pytest.mark.parametrize("name", ["grid_u8_rgb", "grid_u16_rgba_periodic", "tri_grid_half_2ch",
                                  "tiled_float_rgba"])
def test_texels_at_every_resolution_match_the_dump(conformance, name):
    one = {"uint8": 255.0, "uint16": 65535.0, "float16": 1.0, "float32": 1.0}
    with quilt.open(str(conformance / f"{name}.ptx")) as texture:
        scale = one[texture.data_type]
        cache = {}
        checked = 0
        for fields in records(conformance / f"{name}.dump.tsv", "px"):
            face, ulog, vlog, u, v = (int(f) for f in fields[1:6])
            key = (face, ulog, vlog)
            if key not in cache:
                full = texture.face_info(face)["res"] == (ulog, vlog)
                cache[key] = texture.texels(face) if full else texture.texels(face, res=(ulog, vlog))
                assert cache[key].dtype == texture.dtype
                assert cache[key].shape == (1 << vlog, 1 << ulog, texture.num_channels)
            expected = [float(value) for value in fields[6:]]
            got = cache[key][v, u].astype(np.float64) / scale
            assert got == pytest.approx(expected, abs=1e-5, nan_ok=True), (face, ulog, vlog, u, v)
            checked += 1
        assert checked > 100


@pytest.mark.parametrize("name", ["shader_cube_u8_rgba", "tri_octa_float_rgba", "cup_float_subfaces"])
def test_filters_give_the_reference_answers(conformance, name):
    with quilt.open(str(conformance / f"{name}.ptx")) as texture:
        checked = 0
        for fields in records(conformance / f"{name}.queries.tsv", None):
            kind, lerp, sharpness, noedgeblend, face = int(fields[0]), int(fields[1]), float(fields[2]), \
                int(fields[3]), int(fields[4])
            s, t, uw1, vw1, uw2, vw2, width, blur = (float(f) for f in fields[5:13])
            first, count = int(fields[13]), int(fields[14])
            expected = [float(value) for value in fields[15:15 + max(count, 0)]]
            # Rows the module answers as it does: a real face, real channels, edge blending on.
            if noedgeblend or not 0 <= face < texture.num_faces or count <= 0 or \
                    first + count > texture.num_channels or any(math.isnan(e) for e in expected):
                continue
            got = texture.filter(face, s, t, kind, width=width, blur=blur, lerp=bool(lerp), sharpness=sharpness,
                                 first_channel=first, channels=count, footprint=(uw1, vw1, uw2, vw2))
            tolerance = [1e-5 * max(1.0, abs(e)) for e in expected]
            assert all(abs(g - e) <= tol for g, e, tol in zip(got, expected, tolerance)), (fields, list(got))
            checked += 1
            if checked == 300:
                break
        assert checked >= 100


def test_meta_data_of_every_type(conformance):
    with quilt.open(str(conformance / "meta_all_u8.ptx")) as texture:
        meta = texture.meta_data()
    assert meta["name"] == "metadata fixture, seed 1"
    assert meta["empty"] == ""
    assert meta["utf8 text"] == 'päx ☺, commas, "quotes"'
    assert meta["int8"].dtype == np.int8 and list(meta["int8"]) == [-128, -1, 0, 1, 1, 127]
    assert meta["int16"].dtype == np.int16 and list(meta["int16"]) == [-32768, -2, 0, 7, 311, 32767]
    assert list(meta["int32"]) == [-2147483648, -123456789, 0, 42, 99991, 2147483647]
    assert meta["float"].dtype == np.float32 and meta["float"][0] == np.float32(0.1)
    assert meta["double"].dtype == np.float64 and meta["double"][0] == 3.1415926535897931
    assert len(meta["large double"]) == 300 and len(meta["large int8"]) == 2000
    assert len(meta["large string"]) == 1500


def test_write_and_read_back(scratch):
    rng = np.random.default_rng(7)
    faces = [rng.random((4, 8, 4), dtype=np.float32), rng.random((2, 2, 4), dtype=np.float32)]
    path = str(scratch / "written.ptx")
    quilt.write(path, faces, adjfaces=[[-1, 1, -1, -1], [-1, -1, -1, 0]], adjedges=[[0, 3, 0, 0], [0, 0, 0, 1]],
                alpha_channel=3, border_modes=("periodic", "black"),
                meta={"author": "pytest", "ids": np.array([3, 4], dtype=np.int16), "scale": 2.5, "count": 7})
    with quilt.open(path) as texture:
        assert (texture.data_type, texture.num_channels, texture.alpha_channel) == ("float32", 4, 3)
        assert texture.border_modes == ("periodic", "black")
        assert texture.face_info(0)["res"] == (3, 2) and texture.face_info(0)["adjfaces"] == [-1, 1, -1, -1]
        assert texture.face_info(1)["adjedges"] == [0, 0, 0, 1]
        for face, texels in enumerate(faces):
            assert np.array_equal(texture.texels(face), texels)
        meta = texture.meta_data()
        assert meta["author"] == "pytest" and list(meta["ids"]) == [3, 4] and meta["ids"].dtype == np.int16
        assert meta["scale"][0] == 2.5 and meta["count"][0] == 7

    grey = [np.full((2, 2), 200, dtype=np.uint8)]
    quilt.write(str(scratch / "grey.ptx"), grey, mesh_type="triangle", mipmaps=False)
    with quilt.open(str(scratch / "grey.ptx")) as texture:
        assert texture.mesh_type == "triangle"
        assert texture.texels(0).shape == (2, 2, 1) and int(texture.texels(0)[1, 1, 0]) == 200
        assert texture.filter(0, 0.25, 0.25, "point")[0] == pytest.approx(200 / 255)


@pytest.mark.parametrize("faces, keywords, error", [
    ([np.zeros((3, 4, 3), np.uint8)], {}, "power of two"),
    ([np.zeros((4, 4, 3), np.int32)], {}, "uint8, uint16, float16 or float32"),
    ([np.zeros((4, 4, 3), np.uint8), np.zeros((4, 4, 2), np.uint8)], {}, "shape"),
    ([np.zeros((4, 4, 3), np.uint8), np.zeros((4, 4, 3), np.uint16)], {}, "dtype"),
    ([np.zeros((4, 4, 3), np.uint8)], {"mesh_type": "hexagon"}, "mesh_type"),
    ([np.zeros((4, 4, 3), np.uint8)], {"border_modes": ("clamp", "mirror")}, "border mode"),
    ([], {}, "no faces"),
])
def test_write_refuses_what_ptex_cannot_hold(scratch, faces, keywords, error):
    with pytest.raises(ValueError, match=error):
        quilt.write(str(scratch / "bad.ptx"), faces, **keywords)


def test_reading_errors_raise(conformance, scratch):
    with pytest.raises(OSError, match="No such file"):
        quilt.open(str(scratch / "missing.ptx"))
    (scratch / "text.ptx").write_bytes(b"not a texture")
    with pytest.raises(OSError, match="Not a ptex file"):
        quilt.open(str(scratch / "text.ptx"))
    texture = quilt.open(str(conformance / "grid_u8_rgb.ptx"))
    with pytest.raises(IndexError):
        texture.texels(20)
    with pytest.raises(ValueError, match="no resolution"):
        texture.texels(4, res=(2, 0))
    with pytest.raises(ValueError, match="unknown filter"):
        texture.filter(4, 0.5, 0.5, "sinc")
    texture.close()
    with pytest.raises(ValueError, match="closed"):
        texture.num_faces


def cut_inside_level_zero(data):
    """The file cut 100 bytes before the end of its full-resolution level: it
    opens, but its last faces do not read."""
    def field(offset, size):
        return int.from_bytes(data[offset:offset + size], "little")
    level_info = 64 + field(28, 4) + field(32, 4) + field(36, 4)
    level_data = level_info + field(40, 4)
    return data[:level_data + field(level_info, 8) - 100]


def test_damage_met_while_reading_raises(conformance, scratch):
    data = (conformance / "grid_u8_rgb.ptx").read_bytes()
    (scratch / "cut.ptx").write_bytes(cut_inside_level_zero(data))
    with quilt.open(str(scratch / "cut.ptx")) as texture:
        with pytest.raises(OSError, match="read failed"):
            for face in range(texture.num_faces):
                texture.texels(face)


def test_face_tile_encoding_as_layout_and_shader_use_it():
    assert quilt.face_tile_corners(7) == [pytest.approx(uv) for uv in
                                          [(7.05, 0.05), (7.95, 0.05), (7.95, 0.95), (7.05, 0.95)]]
    assert quilt.face_tile_corners(2, corners=3) == [pytest.approx(uv) for uv in
                                                     [(2.05, 0.05), (2.95, 0.05), (2.05, 0.95)]]
    face, s, t = quilt.decode_face_tile(3.5, 0.5)
    assert (face, s, t) == (3, pytest.approx(0.5), pytest.approx(0.5))
    for u, v in quilt.face_tile_corners(7):
        face, s, t = quilt.decode_face_tile(u, v)
        assert face == 7 and 0.0 < s < 1.0 and 0.0 < t < 1.0
    assert quilt.decode_face_tile(4.0, 1.5)[1:] == (pytest.approx(-0.05), pytest.approx(1.6))
    with pytest.raises(ValueError):
        quilt.face_tile_corners(1, corners=5)
