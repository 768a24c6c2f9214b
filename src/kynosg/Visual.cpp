/*
 * Builds the nodes that draw collision geometries, deforming meshes and terrain, and keeps them in
 * step with the simulation. Updates take two routes. Rigid geometry gets a callback that copies
 * its world matrix during an update traversal, run by a viewer or by updateVisuals(). Deforming
 * meshes and terrain are redrawn by step listeners, which overwrite the vertex arrays of an
 * existing drawable in place, so the triangle layout chosen at creation has to stay valid. Nodes
 * are held by the root they are added to, and the pointers returned for them are plain ones.
 */
#include "kynOSG/Visual.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <cmath>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/LineWidth>
#include <osg/MatrixTransform>
#include <osg/NodeVisitor>
#include <osg/Shape>
#include <osg/ShapeDrawable>

#include "OsgConvert.h"

namespace kynOSG {
namespace {

// Colours of the visuals: deforming meshes, what does not move (the ground, static bodies),
// terrain soil. Moving bodies take a hue of their own (colourOf).
const osg::Vec4 kDynamicColour(0.85f, 0.55f, 0.2f, 1.0f);
const osg::Vec4 kStaticColour(0.72f, 0.72f, 0.7f, 1.0f);
const osg::Vec4 kSoilColour(0.55f, 0.42f, 0.28f, 1.0f);

// A saturated colour of the hue in [0, 1).
osg::Vec4 hueColour(double hue) {
    // Only the fraction of the hue counts, so 1.3 gives the same colour as 0.3. For hue 0.08, h is
    // 0.48, chroma 0.5525, x 0.2652 and low 0.2975, which gives about (0.85, 0.56, 0.30), an
    // orange.
    const double h = 6 * (hue - std::floor(hue));
    const double saturation = 0.65, value = 0.85;
    const double chroma = value * saturation;
    const double x = chroma * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    const double low = value - chroma;
    double r = 0, g = 0, b = 0;
    // The remainder matters for a tiny negative hue: its fraction can round up to 1, making h
    // equal to 6, which must count as sector 0.
    switch (static_cast<int>(h) % 6) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
    }
    return osg::Vec4(float(r + low), float(g + low), float(b + low), 1.0f);
}

// Turns OpenSceneGraph's round shapes, which lie along z, onto the layer's y axis.
osg::Quat zOntoY() { return osg::Quat(-osg::PI_2, osg::Vec3d(1, 0, 0)); }

// Keeps a geometry's visual at the geometry's world placement.
class FollowGeometry : public osg::NodeCallback {
public:
    // Meant for a MatrixTransform only, since the callback casts its node to one without checking.
    explicit FollowGeometry(kynCollide::Geometry* geometry) : geometry_(geometry) {}
    void operator()(osg::Node* node, osg::NodeVisitor* nv) override {
        // Once the geometry is gone the visual stays at its last placement; nothing here removes
        // it from the scene.
        if (auto* geometry = geometry_.get())
            static_cast<osg::MatrixTransform*>(node)->setMatrix(toOsg(geometry->getFrame()->getMatrix()));
        // An update callback takes over the traversal of its node, so without this call the
        // callbacks of nodes below would not run.
        traverse(node, nv);
    }

private:
    // An observer, so that a visual left in the scene does not keep its geometry alive.
    kyn::observer_ptr<kynCollide::Geometry> geometry_;
};

// Flat-shaded triangles: three vertices and one normal per triangle, so that every face reads.
osg::ref_ptr<osg::Geometry> triangles(const std::vector<kyn::Vec3>& vertices, const std::vector<std::uint32_t>& indices,
                                      const osg::Vec4& colour) {
    // Vertices are not shared between triangles, because each corner needs its own face's normal:
    // a tetrahedron's 4 faces give 12 points and 12 normals.
    osg::ref_ptr<osg::Geometry> drawn = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    // Adding to t, rather than subtracting from the unsigned size, keeps an empty index list from
    // wrapping around. One or two indices left over at the end are ignored.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        // A triangle naming a vertex that does not exist is dropped whole, so the point count can
        // be below the index count.
        if (indices[t] >= vertices.size() || indices[t + 1] >= vertices.size() || indices[t + 2] >= vertices.size())
            continue;
        const osg::Vec3 a = toOsgf(vertices[indices[t]]), b = toOsgf(vertices[indices[t + 1]]), c = toOsgf(vertices[indices[t + 2]]);
        // The normal follows the winding: counter-clockwise corners face the viewer. A triangle
        // without area keeps a zero normal, as normalize() leaves a zero vector alone.
        osg::Vec3 n = (b - a) ^ (c - a);
        n.normalize();
        for (const osg::Vec3& p : {a, b, c}) {
            points->push_back(p);
            normals->push_back(n);
        }
    }
    drawn->setVertexArray(points);
    drawn->setNormalArray(normals, osg::Array::BIND_PER_VERTEX);
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(colour);
    drawn->setColorArray(colours, osg::Array::BIND_OVERALL);
    drawn->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(points->size())));
    // Display lists would freeze the first contents. With buffer objects, MeshUpdater can
    // overwrite the arrays and have them sent again through dirty().
    drawn->setUseDisplayList(false);
    drawn->setUseVertexBufferObjects(true);
    return drawn;
}

osg::ref_ptr<osg::Drawable> shapeDrawable(osg::Shape* shape, const osg::Vec4& colour, double detailRatio) {
    osg::ref_ptr<osg::TessellationHints> hints = new osg::TessellationHints;
    // The ratio scales how finely round shapes are divided. Clamping bounds the cost: a ratio of
    // 50 is drawn as 10, and zero or a negative one as 0.05.
    hints->setDetailRatio(static_cast<float>(std::clamp(detailRatio, 0.05, 10.0)));
    osg::ref_ptr<osg::ShapeDrawable> drawable = new osg::ShapeDrawable(shape, hints);
    drawable->setColor(colour);
    return drawable;
}

// The drawable of one shape in the shape's own coordinates; null for a kind that is not drawn.
osg::ref_ptr<osg::Drawable> drawableOf(const kynCollide::Shape& shape, const osg::Vec4& colour, double detailRatio) {
    switch (shape.getKind()) {
    case kynCollide::ShapeKind::Box: {
        const kyn::Vec3 h = static_cast<const kynCollide::Box&>(shape).getHalfExtents();
        // osg::Box takes full lengths, so half extents of (0.5, 1, 2) are passed as 1, 2 and 4.
        return shapeDrawable(new osg::Box(osg::Vec3(), float(2 * h.x()), float(2 * h.y()), float(2 * h.z())), colour,
                             detailRatio);
    }
    case kynCollide::ShapeKind::Sphere:
        return shapeDrawable(new osg::Sphere(osg::Vec3(), float(static_cast<const kynCollide::Sphere&>(shape).getRadius())),
                             colour, detailRatio);
    case kynCollide::ShapeKind::Cylinder:
    case kynCollide::ShapeKind::Capsule: {
        const auto& axial = static_cast<const kynCollide::AxialShape&>(shape);
        osg::ref_ptr<osg::Shape> round;
        if (shape.getKind() == kynCollide::ShapeKind::Cylinder) {
            auto* cylinder = new osg::Cylinder(osg::Vec3(), float(axial.getRadius()), float(axial.getHeight()));
            // The rotation belongs to the shape itself, so the node above it can carry the part's
            // local transform unchanged.
            cylinder->setRotation(zOntoY());
            round = cylinder;
        } else {
            auto* capsule = new osg::Capsule(osg::Vec3(), float(axial.getRadius()), float(axial.getHeight()));
            capsule->setRotation(zOntoY());
            round = capsule;
        }
        return shapeDrawable(round.get(), colour, detailRatio);
    }
    case kynCollide::ShapeKind::Trimesh:
    case kynCollide::ShapeKind::Convex: {
        // Both kinds are read through their common Mesh base. The detail ratio has no effect on
        // them, as their triangles are given.
        const auto& mesh = static_cast<const kynCollide::Mesh&>(shape);
        return triangles(mesh.getVertices(), mesh.getIndices(), colour);
    }
    case kynCollide::ShapeKind::HeightField:
        return nullptr;  // drawn by heightFieldDrawable, which can be redrawn
    case kynCollide::ShapeKind::Container:
        return nullptr;  // its parts are drawn one by one
    }
    return nullptr;
}

// The grid of a height field as triangles with per-vertex normals; fillHeightField places them.
void fillHeightField(osg::Geometry& drawn, const kynCollide::HeightField& field, bool byHeight, const kyn::RangeReal& range) {
    // The arrays must already exist with exactly these types, as heightFieldDrawable() makes them;
    // the casts below are unchecked.
    const std::size_t nx = field.getNumPointsX(), ny = field.getNumPointsY();
    const double size = field.getElementSize();
    auto* points = static_cast<osg::Vec3Array*>(drawn.getVertexArray());
    auto* normals = static_cast<osg::Vec3Array*>(drawn.getNormalArray());
    auto* colours = static_cast<osg::Vec4Array*>(drawn.getColorArray());
    // Point (i, j) lies at j * nx + i in all three arrays, the same numbering the triangle indices
    // use. Changing one means changing the other.
    points->resize(nx * ny);
    normals->resize(nx * ny);
    colours->resize(nx * ny);
    // Indices past the far edge are clamped to the last point, so the neighbours i + 1 and j + 1
    // can be asked for at the border. With an empty grid the loops never call this.
    const auto height = [&](std::size_t i, std::size_t j) { return field.getHeight(std::min(i, nx - 1), std::min(j, ny - 1)); };
    for (std::size_t j = 0; j < ny; ++j)
        for (std::size_t i = 0; i < nx; ++i) {
            // The grid is centred on its own origin: with 5 points 0.5 apart, x runs from -1 at i
            // = 0 to 1 at i = 4.
            const double z = height(i, j);
            (*points)[j * nx + i] = osg::Vec3(float((double(i) - double(nx - 1) / 2) * size),
                                              float((double(j) - double(ny - 1) / 2) * size), float(z));
            // For an interior point the neighbours lie two cells apart, so the unscaled normal is
            // (-dx, -dy, 2 * size). With a size of 0.5 and heights rising 0.5 per cell along x, dx
            // is 1 and the normal leans 45 degrees back from the slope.
            const double dx = height(i + 1, j) - height(i > 0 ? i - 1 : 0, j);
            const double dy = height(i, j + 1) - height(i, j > 0 ? j - 1 : 0);
            osg::Vec3 n(float(-dx), float(-dy), float(2 * size));
            n.normalize();
            (*normals)[j * nx + i] = n;
            osg::Vec4 colour = kSoilColour;
            // An empty or reversed range would divide by zero or flip the scale, so it keeps the
            // soil colour. Over 0 to 1, a height of 0.25 gives (0.25, 0.3, 0.75); low ground is
            // blue, high ground red.
            if (byHeight && range.upper() > range.lower()) {
                const float s = float(std::clamp((z - range.lower()) / (range.upper() - range.lower()), 0.0, 1.0));
                colour = osg::Vec4(s, 0.3f, 1 - s, 1);
            }
            (*colours)[j * nx + i] = colour;
        }
    // Without these marks the buffers on the graphics card would keep the old surface, and without
    // dirtyBound() culling would use the old extent.
    points->dirty();
    normals->dirty();
    colours->dirty();
    drawn.dirtyBound();
}

// Separates what stays from what changes: the triangle indices are built once here, while
// fillHeightField() can rewrite points, normals and colours at any later time. A redraw therefore
// needs a field with the same number of points each way.
osg::ref_ptr<osg::Geometry> heightFieldDrawable(const kynCollide::HeightField& field) {
    osg::ref_ptr<osg::Geometry> drawn = new osg::Geometry;
    drawn->setVertexArray(new osg::Vec3Array);
    drawn->setNormalArray(new osg::Vec3Array, osg::Array::BIND_PER_VERTEX);
    drawn->setColorArray(new osg::Vec4Array, osg::Array::BIND_PER_VERTEX);
    drawn->setUseDisplayList(false);
    drawn->setUseVertexBufferObjects(true);
    const std::size_t nx = field.getNumPointsX(), ny = field.getNumPointsY();
    // Fewer than two points in either direction enclose no cell, so the drawable gets no
    // triangles.
    if (nx >= 2 && ny >= 2) {
        osg::ref_ptr<osg::DrawElementsUInt> cells = new osg::DrawElementsUInt(GL_TRIANGLES);
        for (std::size_t j = 0; j + 1 < ny; ++j)
            for (std::size_t i = 0; i + 1 < nx; ++i) {
                const auto at = [&](std::size_t a, std::size_t b) { return GLuint(b * nx + a); };
                // Two triangles per cell share the diagonal from (i, j) to (i + 1, j + 1), both
                // counter-clockwise seen from above. In a grid 3 points wide, the first cell gives
                // 0, 1, 4 and 0, 4, 3.
                for (GLuint index : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
                    cells->push_back(index);
            }
        drawn->addPrimitiveSet(cells);
    }
    fillHeightField(*drawn, field, false, {});
    return drawn;
}

osg::ref_ptr<osg::Node> axes() {
    osg::ref_ptr<osg::Geometry> lines = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    const osg::Vec3 directions[] = {{0.2f, 0, 0}, {0, 0.2f, 0}, {0, 0, 0.2f}};
    const osg::Vec4 tints[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (int k = 0; k < 3; ++k) {
        points->push_back(osg::Vec3());
        points->push_back(directions[k]);
        colours->push_back(tints[k]);
        colours->push_back(tints[k]);
    }
    lines->setVertexArray(points);
    lines->setColorArray(colours, osg::Array::BIND_PER_VERTEX);
    lines->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, 6));
    // The lines have no normals, so lighting would spoil their plain red, green and blue for x, y
    // and z.
    lines->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(lines);
    return geode;
}

// The nodes of a deforming mesh's visual.
class MeshUpdater : public kynSDK::StepEventListener {
public:
    MeshUpdater(kynUtil::TrimeshDeformer* deformer, osg::Group* root)
        : kynSDK::StepEventListener(POST_STEP), deformer_(deformer), transform_(new osg::MatrixTransform) {
        kynCollide::Trimesh* mesh = deformer->getTrimesh();
        // The first drawing fixes the number of vertices in the primitive set. Without a mesh it
        // starts empty.
        drawn_ = triangles(mesh ? mesh->getVertices() : std::vector<kyn::Vec3>{},
                           mesh ? mesh->getIndices() : std::vector<std::uint32_t>{}, kDynamicColour);
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        geode->addDrawable(drawn_);
        transform_->addChild(geode);
        transform_->setName("deformable mesh");
        root->addChild(transform_);
        update();
    }
    void post(const kyn::TimeStamp&) override { update(); }
    void update() {
        kynUtil::TrimeshDeformer* deformer = deformer_.get();
        if (!deformer || !deformer->getTrimesh())
            return;
        // Row vectors are transformed from left to right: first the mesh's placement in its
        // geometry, then the geometry's placement in the world.
        if (kynCollide::Geometry* geometry = deformer->getGeometry())
            transform_->setMatrix(toOsg(deformer->getTrimesh()->getLocalTransform() * geometry->getFrame()->getMatrix()));
        // Everything is rebuilt because moving the vertices changes the face normals as well. The
        // new arrays are copied into the old ones, so the node in the scene stays the same object;
        // the mesh must keep its triangle count, as the primitive set is not renewed.
        osg::ref_ptr<osg::Geometry> fresh =
            triangles(deformer->getDeformedVertices(), deformer->getTrimesh()->getIndices(), kDynamicColour);
        auto* points = static_cast<osg::Vec3Array*>(drawn_->getVertexArray());
        auto* normals = static_cast<osg::Vec3Array*>(drawn_->getNormalArray());
        *points = *static_cast<osg::Vec3Array*>(fresh->getVertexArray());
        *normals = *static_cast<osg::Vec3Array*>(fresh->getNormalArray());
        points->dirty();
        normals->dirty();
        drawn_->dirtyBound();
    }

private:
    // Only observed: after the deformer is gone, update() returns early and the last shape stays
    // in the scene.
    kyn::observer_ptr<kynUtil::TrimeshDeformer> deformer_;
    osg::ref_ptr<osg::MatrixTransform> transform_;
    osg::ref_ptr<osg::Geometry> drawn_;
};

}  // namespace

std::array<float, 4> colourOf(const kynCollide::Geometry& geometry) {
    const kyn::RigidBody* body = geometry.getRigidBody();
    // A geometry without a body counts as static, like one whose body does not move.
    osg::Vec4 colour = kStaticColour;
    if (body && body->getMotionControl() != kyn::RigidBody::STATIC) {
        const kyn::Material* material = geometry.getMaterial();
        // The prefixes keep a material and a body of the same name apart. Bodies with neither a
        // named material nor a name of their own share one key, and so one colour.
        const std::string key = material && !material->getName().str().empty() ? "material " + material->getName().str()
                                                                                 : "body " + body->getName().str();
        // Each material or body takes the next hue the first time it is drawn, and keeps it for
        // as long as the process runs (a reload shows it in the same colour): steps of the golden
        // ratio around the circle keep the first few far apart, where hashes of the names could
        // fall close together.
        static std::mutex lock;
        static std::map<std::string, std::size_t> hues;
        std::size_t index = 0;
        {
            const std::lock_guard<std::mutex> held(lock);
            // A new key gets the number of keys seen before it; for a known key emplace() changes
            // nothing and returns the stored number.
            index = hues.emplace(key, hues.size()).first->second;
        }
        // The first keys get hues 0.08, 0.698 and 1.316, the last wrapping to 0.316 in
        // hueColour(): orange, blue, green.
        colour = hueColour(0.08 + double(index) * 0.6180339887498949);
    }
    return {colour.r(), colour.g(), colour.b(), colour.a()};
}

osg::MatrixTransform* createVisual(kynCollide::Geometry* geometry, osg::Group* root, double detailRatio, bool createAxes,
                                   bool evenIfDisabled) {
    if (!geometry || !root || (!geometry->getEnable() && !evenIfDisabled))
        return nullptr;
    const std::array<float, 4> rgba = colourOf(*geometry);
    const osg::Vec4 colour(rgba[0], rgba[1], rgba[2], rgba[3]);
    osg::ref_ptr<osg::MatrixTransform> visual = new osg::MatrixTransform;
    visual->setName(geometry->getName().str());
    // Placed at once as well as by the callback, so the visual stands right even before the first
    // update traversal.
    visual->setMatrix(toOsg(geometry->getFrame()->getMatrix()));
    visual->setUpdateCallback(new FollowGeometry(geometry));
    for (const auto& shape : geometry->getShapes()) {
        // A container stands for its children, so the loop below sees a flat list of parts either
        // way.
        std::vector<const kynCollide::Shape*> parts{shape.get()};
        if (shape->getKind() == kynCollide::ShapeKind::Container) {
            parts.clear();
            for (const auto& child : static_cast<const kynCollide::Container&>(*shape).getShapes())
                parts.push_back(child.get());
        }
        for (const kynCollide::Shape* part : parts) {
            osg::ref_ptr<osg::Drawable> drawable =
                part->getKind() == kynCollide::ShapeKind::HeightField
                    ? osg::ref_ptr<osg::Drawable>(heightFieldDrawable(static_cast<const kynCollide::HeightField&>(*part)))
                    : drawableOf(*part, colour, detailRatio);
            if (!drawable)
                continue;
            osg::ref_ptr<osg::Geode> geode = new osg::Geode;
            geode->addDrawable(drawable);
            // The part's fixed place within the geometry has its own node, since the callback
            // overwrites the matrix of the outer one.
            osg::ref_ptr<osg::MatrixTransform> placed = new osg::MatrixTransform(toOsg(part->getLocalTransform()));
            placed->addChild(geode);
            visual->addChild(placed);
        }
    }
    if (createAxes)
        visual->addChild(axes());
    // The root's reference keeps the visual alive once the local one is gone; the returned pointer
    // is good only while some parent holds the node.
    root->addChild(visual);
    return visual.get();
}

osg::Group* createVisual(kyn::RigidBody* body, osg::Group* root, double detailRatio, bool createAxes, bool evenIfDisabled) {
    if (!body || !root)
        return nullptr;
    // A plain group without a transform: each geometry's visual already carries its world
    // placement, and a matrix here would apply the body's motion twice. Geometries that are
    // skipped leave the group smaller, possibly empty.
    osg::ref_ptr<osg::Group> group = new osg::Group;
    group->setName(body->getName().str());
    for (const auto& geometry : body->getGeometries())
        createVisual(geometry.get(), group.get(), detailRatio, createAxes, evenIfDisabled);
    root->addChild(group);
    return group.get();
}

void updateVisuals(osg::Node* node) {
    if (!node)
        return;
    // What a viewer's update traversal does: run each node's update callback, which goes on to
    // the node's children, else visit the children.
    class Update : public osg::NodeVisitor {
    public:
        Update() : osg::NodeVisitor(UPDATE_VISITOR, TRAVERSE_ALL_CHILDREN) {}
        // The other apply() overloads fall back to this one, so it covers groups, transforms and
        // geodes alike. Running the callback and then traversing as well would visit the children
        // twice.
        void apply(osg::Node& node) override {
            if (osg::Callback* callback = node.getUpdateCallback())
                callback->run(&node, this);
            else
                traverse(node);
        }
    } update;
    node->accept(update);
}

// The mesh is drawn under the root as soon as this returns, but it follows the deformer only while
// the listener receives post-step events.
kyn::ref_ptr<kynSDK::StepEventListener> createVisualUpdater(kynUtil::TrimeshDeformer* deformer, osg::Group* root) {
    if (!deformer || !root)
        return nullptr;
    return new MeshUpdater(deformer, root);
}

struct TerrainVoxelRenderer::Nodes {
    osg::ref_ptr<osg::MatrixTransform> transform;
    osg::ref_ptr<osg::Geometry> surface;
};

TerrainVoxelRenderer::TerrainVoxelRenderer(kynTerrain::Terrain* terrain, osg::Group* root)
    : kynSDK::StepEventListener(POST_STEP), terrain_(terrain), nodes_(new Nodes) {
    setName("TerrainVoxelRenderer");
    // Without a terrain, a root or a height field the nodes stay null; getNode() then returns null
    // and update() does nothing.
    if (!terrain || !root || !terrain->getHeightField())
        return;
    nodes_->transform = new osg::MatrixTransform;
    nodes_->transform->setName(terrain->getName().str());
    nodes_->surface = heightFieldDrawable(*terrain->getHeightField());
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(nodes_->surface);
    nodes_->transform->addChild(geode);
    root->addChild(nodes_->transform);
    update();
}

// Frees only the holder of the two references. Nodes that were added to the root stay in the
// scene, held by it.
TerrainVoxelRenderer::~TerrainVoxelRenderer() { delete nodes_; }

void TerrainVoxelRenderer::setRenderHeights(bool enable, const kyn::RangeReal& range) {
    renderHeights_ = enable;
    range_ = range;
    // Redrawn straight away, so the new colouring shows without waiting for a step.
    update();
}

osg::MatrixTransform* TerrainVoxelRenderer::getNode() const { return nodes_->transform.get(); }

void TerrainVoxelRenderer::update() {
    kynTerrain::Terrain* terrain = terrain_.get();
    if (!terrain || !nodes_->surface || !terrain->getHeightField())
        return;
    const kynCollide::HeightField& field = *terrain->getHeightField();
    // The matrix is set anew each time along with the heights, so a terrain that has been moved is
    // followed too.
    nodes_->transform->setMatrix(toOsg(field.getLocalTransform() * terrain->getGeometry()->getFrame()->getMatrix()));
    fillHeightField(*nodes_->surface, field, renderHeights_, range_);
}

}  // namespace kynOSG
