/*
 * Builds collision shapes from raw points or Wavefront OBJ text and writes triangle meshes back as
 * OBJ. File input goes through readObj, which turns text into vertices and zero-based index
 * triples, and then through the createTrimesh overload that takes lists, so both routes share the
 * same checks. The transform is applied to the vertices themselves before a shape is made, not
 * stored as the shape's local transform. Bad input yields null or false rather than an exception,
 * without saying which check failed.
 */
#include "kyn/Util.h"

#include <LinearMath/btConvexHullComputer.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

#include "FileRead.h"
#include "MassMath.h"

namespace kynUtil {

using kyn::Vec3;

namespace {

// 268,435,456 bytes (256 MiB), which still fits the unsigned int the shift is computed in.
constexpr std::uintmax_t maxMeshFileSize = 256u << 20;

// Row-vector order: the matrix acts first, so the translation is not rotated or scaled by it.
Vec3 place(const Vec3& v, const kyn::Matrix3x3& transform, const Vec3& translation) { return v * transform + translation; }

bool finite(const Vec3& v) { return v.isFinite(); }

bool parseDouble(std::string_view text, double& out)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    // from_chars stops at the first character it cannot use, so "1.5x" is caught by comparing ptr
    // with end. It also accepts "inf" and "nan", hence the isfinite test.
    return ec == std::errc() && ptr == end && std::isfinite(out);
}

// A face reference: the vertex index before any "/", 1-based or negative (relative).
bool parseReference(std::string_view token, std::size_t vertexCount, std::uint32_t& index)
{
    std::string_view head = token.substr(0, token.find('/'));
    long long value = 0;
    const char* end = head.data() + head.size();
    auto [ptr, ec] = std::from_chars(head.data(), end, value);
    if (ec != std::errc() || ptr != end || value == 0)
        return false;
    // With 8 vertices, "3/1/2" gives 2 and "-1" gives 7, the latest vertex; "9" and "-9" fall
    // outside and are refused below.
    long long zeroBased = value > 0 ? value - 1 : static_cast<long long>(vertexCount) + value;
    if (zeroBased < 0 || zeroBased >= static_cast<long long>(vertexCount))
        return false;
    index = static_cast<std::uint32_t>(zeroBased);
    return true;
}

// The tokens are views into the caller's text and must not outlive it. Counting '\r' as a blank
// lets files with CRLF line ends parse.
std::vector<std::string_view> split(std::string_view line)
{
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

bool readObj(const std::string& text, std::vector<Vec3>& vertices, std::vector<std::uint32_t>& indices)
{
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t next = text.find('\n', pos);
        std::string_view line(text.data() + pos, (next == std::string::npos ? text.size() : next) - pos);
        // One past the size marks the end, since pos equal to the size is still a valid, empty
        // last line after a final newline.
        pos = next == std::string::npos ? text.size() + 1 : next + 1;
        line = line.substr(0, line.find('#'));
        auto tokens = split(line);
        if (tokens.empty())
            continue;
        // Records other than "v" and "f" are skipped, as are values after the third coordinate.
        if (tokens[0] == "v") {
            Vec3 v;
            if (tokens.size() < 4)
                return false;
            for (int i = 0; i < 3; ++i)
                if (!parseDouble(tokens[i + 1], v[i]))
                    return false;
            vertices.push_back(v);
        } else if (tokens[0] == "f") {
            if (tokens.size() < 4)
                return false;
            std::vector<std::uint32_t> refs;
            for (std::size_t i = 1; i < tokens.size(); ++i) {
                std::uint32_t index;
                // The count is of the vertices read so far, so a face can refer only to vertices
                // above it, and negative references count back from this point.
                if (!parseReference(tokens[i], vertices.size(), index))
                    return false;
                refs.push_back(index);
            }
            // Splits a polygon into a fan around its first corner: references 4, 5, 6, 7 become
            // (4, 5, 6) and (4, 6, 7).
            for (std::size_t i = 1; i + 1 < refs.size(); ++i)
                indices.insert(indices.end(), {refs[0], refs[i], refs[i + 1]});
        }
    }
    return !indices.empty();
}

}  // namespace

kyn::ref_ptr<kynCollide::Convex> ConvexReaderWriter::createConvex(const kyn::VectorPOD<Vec3>& points,
                                                                  const kyn::Matrix3x3& transform, const Vec3& translation)
{
    // Fewer than four points cannot enclose a volume.
    if (points.size() < 4)
        return nullptr;
    std::vector<Vec3> placed;
    std::vector<double> coordinates;
    for (const Vec3& p : points) {
        Vec3 q = place(p, transform, translation);
        if (!finite(q))
            return nullptr;
        placed.push_back(q);
        coordinates.insert(coordinates.end(), {q.x(), q.y(), q.z()});
    }
    btConvexHullComputer hull;
    // The stride is in bytes, for tightly packed triples. The two zeros turn off shrinking, so the
    // hull keeps its full size.
    hull.compute(coordinates.data(), 3 * sizeof(double), int(placed.size()), 0, 0);
    std::vector<Vec3> vertices;
    for (int i = 0; i < hull.vertices.size(); ++i)
        vertices.emplace_back(hull.vertices[i].x(), hull.vertices[i].y(), hull.vertices[i].z());
    std::vector<std::uint32_t> indices;
    for (int f = 0; f < hull.faces.size(); ++f) {
        // A face is stored as the index of one of its edges. Following the ring until it returns
        // to that edge gives the corners, fanned from the first: 0, 1, 2, 3 become (0, 1, 2) and
        // (0, 2, 3).
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        int a = first->getSourceVertex();
        const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
        int b = edge->getSourceVertex();
        for (edge = edge->getNextEdgeOfFace(); edge != first; edge = edge->getNextEdgeOfFace()) {
            int c = edge->getSourceVertex();
            indices.insert(indices.end(), {std::uint32_t(a), std::uint32_t(b), std::uint32_t(c)});
            b = c;
        }
    }
    // Refuses flat or collinear points; the negated comparison also refuses a NaN volume.
    if (!(kyn::detail::polyhedronProperties(vertices, indices).volume > 0))
        return nullptr;
    return new kynCollide::Convex(std::move(placed), std::move(vertices), std::move(indices));
}

// The unnamed options argument has no effect.
kyn::ref_ptr<kynCollide::Trimesh> TrimeshReaderWriter::createTrimesh(const kyn::VectorPOD<Vec3>& vertices,
                                                                     const kyn::VectorPOD<std::uint32_t>& indices,
                                                                     std::uint32_t, const kyn::Matrix3x3& transform,
                                                                     const Vec3& translation)
{
    if (vertices.empty() || indices.empty() || indices.size() % 3 != 0)
        return nullptr;
    // The Trimesh constructor checks nothing, so an index past the vertices has to be stopped
    // here.
    for (std::uint32_t i : indices)
        if (i >= vertices.size())
            return nullptr;
    std::vector<Vec3> placed;
    placed.reserve(vertices.size());
    for (const Vec3& v : vertices) {
        placed.push_back(place(v, transform, translation));
        // Tested after placing, because finite input can still overflow in the transform.
        if (!finite(placed.back()))
            return nullptr;
    }
    return new kynCollide::Trimesh(std::move(placed), indices);
}

kyn::ref_ptr<kynCollide::Trimesh> TrimeshReaderWriter::createTrimesh(const std::string& path, std::uint32_t options,
                                                                     const kyn::Matrix3x3& transform, const Vec3& translation)
{
    std::string text;
    if (kyn::readRegularFile(path, maxMeshFileSize, text) != kyn::FileRead::Ok)
        return nullptr;
    std::vector<Vec3> vertices;
    std::vector<std::uint32_t> indices;
    if (!readObj(text, vertices, indices))
        return nullptr;
    return createTrimesh(vertices, indices, options, transform, translation);
}

bool TrimeshReaderWriter::exportTrimesh(const kynCollide::Trimesh* mesh, const std::string& path)
{
    if (!mesh)
        return false;
    std::string out;
    char buffer[32];
    auto number = [&](double v) {
        // The shortest form that reads back as the same double takes at most 24 characters, so the
        // buffer suffices.
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
        out.append(buffer, end);
    };
    // Vertices are written as the mesh holds them; its local transform is not applied.
    for (const Vec3& v : mesh->getVertices()) {
        out += "v";
        for (int i = 0; i < 3; ++i) {
            out += ' ';
            number(v[i]);
        }
        out += '\n';
    }
    const auto& indices = mesh->getIndices();
    // OBJ counts from 1, so the triple 0, 1, 2 is written as "f 1 2 3", which parseReference turns
    // back.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
        out += "f " + std::to_string(indices[t] + 1) + " " + std::to_string(indices[t + 1] + 1) + " " +
               std::to_string(indices[t + 2] + 1) + "\n";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << out;
    // Closing flushes the buffered text, so a write that fails only then still shows in the
    // result.
    file.close();
    return static_cast<bool>(file);
}

}  // namespace kynUtil
