// Visuals of the physics layer's objects below a scene root, and the listeners that redraw what
// changes during steps (add them to the simulation).

%kyn_counted(kynOSG::TerrainVoxelRenderer)

// A visual needs somewhere to go.
%typemap(check) osg::Group* root {
    if ($1 == nullptr) {
        SWIG_exception_fail(SWIG_ValueError, "a visual needs a scene root (an osg Group), got None");
    }
}

namespace kynOSG {

// The transform showing the geometry (None for a disabled geometry without evenIfDisabled).
osg::MatrixTransform* createVisual(kynCollide::Geometry* geometry, osg::Group* root, double detailRatio = 1.0,
                                   bool createAxes = false, bool evenIfDisabled = false);
// A group with the visual of each of the body's geometries.
osg::Group* createVisual(kyn::RigidBody* body, osg::Group* root, double detailRatio = 1.0, bool createAxes = false,
                         bool evenIfDisabled = false);
// A post-step listener redrawing the deformer's mesh (None for a null deformer).
kyn::ref_ptr<kynSDK::StepEventListener> createVisualUpdater(kynUtil::TrimeshDeformer* deformer, osg::Group* root);

class TerrainVoxelRenderer : public kynSDK::StepEventListener {
public:
    TerrainVoxelRenderer(kynTerrain::Terrain* terrain, osg::Group* root);
    bool getRenderHeights() const;
    void setRenderSoilParticlesMesh(bool enable);
    bool getRenderSoilParticlesMesh() const;
    void update();
};

}  // namespace kynOSG

%extend kynOSG::TerrainVoxelRenderer {
    // Colours the surface by height over [low, high] (blue low, red high), or one soil colour.
    void setRenderHeights(bool enable, double low, double high) {
        $self->setRenderHeights(enable, kyn::RangeReal(low, high));
    }
}

%inline %{
namespace kynOSG {
// Moves every visual below the group to its geometry's current placement (what a frame does).
void updateVisuals(osg::Group* group) {
    kynOSG::updateVisuals(static_cast<osg::Node*>(group));
}
}  // namespace kynOSG
%}
