#pragma once

// Visuals of the physics layer's objects in an OpenSceneGraph scene. Only forward declarations
// of OpenSceneGraph here: a unit that builds or inspects nodes includes the osg headers it needs.

#include <array>

#include "kyn/kyn.h"

namespace osg {
class Group;
class MatrixTransform;
class Node;
}  // namespace osg

namespace kynOSG {

// A node that shows one geometry: a transform that takes the geometry's world placement at
// every update traversal (updateVisuals, or a viewer's frame), with one child per shape at the
// shape's local transform, coloured by colourOf. Boxes, spheres, cylinders and capsules (turned from OpenSceneGraph's
// z axis onto the layer's y axis), triangle meshes, convex hulls and height fields are drawn; a
// geometry without shapes gets an empty transform. `detailRatio` scales the tessellation of
// round shapes (1 is the default, clamped to [0.05, 10]); `createAxes` adds the geometry's
// axes (x red, y green, z blue, 0.2 m long); a geometry that is switched off (getEnable false)
// gets a visual only with `evenIfDisabled`. The transform is added below `root` and returned
// (null, and nothing added, for a null geometry or root, or a disabled geometry left out).
osg::MatrixTransform* createVisual(kynCollide::Geometry* geometry, osg::Group* root, double detailRatio = 1.0,
                                   bool createAxes = false, bool evenIfDisabled = false);
// The colour (red, green, blue, alpha in [0, 1]) a geometry is drawn in: one neutral grey for
// what does not move (a geometry without body, such as a floor, or on a static body); for a
// moving body the hue of its geometry's material where one is named, else of the body's name.
// Each material or body name gets its hue when first drawn, in turn, and keeps it while the
// process runs: a model shows in the same colours on every run and after a reload, and bodies
// of different materials, or different bodies, stand apart.
std::array<float, 4> colourOf(const kynCollide::Geometry& geometry);

// A group below `root` holding the visual of each of the body's geometries (as above).
osg::Group* createVisual(kyn::RigidBody* body, osg::Group* root, double detailRatio = 1.0, bool createAxes = false,
                         bool evenIfDisabled = false);

// Runs an update traversal over the node: each visual takes its geometry's current placement.
// A viewer's frame does the same; a program without a window (a test) calls this.
void updateVisuals(osg::Node* node);

// A step listener (post-step) that redraws a deforming triangle mesh: the deformer's current
// vertices in its geometry's frame. The mesh's node is added below `root` when the updater is
// made; the caller adds the updater to the simulation. Null for a null deformer or root.
kyn::ref_ptr<kynSDK::StepEventListener> createVisualUpdater(kynUtil::TrimeshDeformer* deformer, osg::Group* root);

// Draws a terrain's height field below `root` and redraws its heights after each step (a
// post-step listener: add it to the simulation). With render heights on, the surface is coloured
// by height over the given range (blue low, red high); otherwise one soil colour. The soil
// particle mesh switch is kept for hosts that read it; the layer has no soil particles.
class TerrainVoxelRenderer : public kynSDK::StepEventListener {
public:
    TerrainVoxelRenderer(kynTerrain::Terrain* terrain, osg::Group* root);
    ~TerrainVoxelRenderer() override;
    void setRenderHeights(bool enable, const kyn::RangeReal& range);
    bool getRenderHeights() const { return renderHeights_; }
    const kyn::RangeReal& getHeightRange() const { return range_; }
    void setRenderSoilParticlesMesh(bool enable) { soilParticles_ = enable; }
    bool getRenderSoilParticlesMesh() const { return soilParticles_; }
    // The transform that holds the terrain's surface; null for an empty terrain or a null root.
    osg::MatrixTransform* getNode() const;
    // Redraws the heights now (what each step does).
    void update();
    void post(const kyn::TimeStamp&) override { update(); }

private:
    struct Nodes;
    kyn::observer_ptr<kynTerrain::Terrain> terrain_;
    Nodes* nodes_;
    bool renderHeights_ = false;
    kyn::RangeReal range_;
    bool soilParticles_ = false;
};

}  // namespace kynOSG
