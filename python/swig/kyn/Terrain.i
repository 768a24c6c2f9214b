// Deformable terrain and the shovels that dig it.

namespace kynTerrain {

class Terrain : public kyn::Object {
public:
    Terrain(std::size_t nx, std::size_t ny, double elementSize, double maxDepth);
    kynCollide::Geometry* getGeometry() const;
    kynCollide::HeightField* getHeightField() const;
    std::size_t getNumElementsX() const;
    std::size_t getNumElementsY() const;
    double getElementSize() const;
    double getMaximumDepth() const;
    double getHeight(std::size_t i, std::size_t j) const;
    bool add(kynTerrain::Shovel* shovel);
    const std::vector<kyn::ref_ptr<kynTerrain::Shovel>>& getShovels() const;
};

class Shovel : public kyn::Object {
public:
    Shovel(kyn::RigidBody* body, const kyn::Line& topEdge, const kyn::Line& cuttingEdge,
           const kyn::Vec3& cuttingDirection, const kynTerrain::Shovel* settings = nullptr);
    kyn::RigidBody* getRigidBody() const;
    const kyn::Line& getTopEdge() const;
    const kyn::Line& getCuttingEdge() const;
    const kyn::Vec3& getCuttingDirection() const;
    void setCuttingResistance(double pressure);
    double getCuttingResistance() const;
    double getSoilVolume() const;
    double getCurrentResistance() const;
};

}  // namespace kynTerrain
