// Assemblies, step and keyboard listeners (which Python classes may derive from), and the
// simulation.

%feature("director") kynSDK::EventListener;
%feature("director") kynSDK::StepEventListener;
%feature("director") kynSDK::GuiEventListener;

// A listener written in Python lives while a simulation holds it (taken on and off through its
// notifications, also when the simulation goes; see swig/kyn/HeldListeners.i).
%kyn_held_while_notified(kynSDK::EventListener, addNotification, removeNotification)

namespace kynSDK {

class Assembly : public kyn::Object {
public:
    Assembly();
    kyn::Frame* getFrame() const;
    kynSDK::Assembly* getParent() const;
    bool add(kyn::RigidBody* body);
    bool add(kynCollide::Geometry* geometry);
    bool add(kyn::ObserverFrame* frame);
    bool add(kyn::Constraint* constraint);
    bool add(kyn::MergedBody* merged);
    bool add(kynSDK::Assembly* assembly);
    bool remove(kyn::RigidBody* body);
    bool remove(kynCollide::Geometry* geometry);
    bool remove(kyn::ObserverFrame* frame);
    bool remove(kyn::Constraint* constraint);
    bool remove(kyn::MergedBody* merged);
    bool remove(kynSDK::Assembly* assembly);
    const std::vector<kyn::ref_ptr<kynSDK::Assembly>>& getAssemblies() const;
    const std::vector<kyn::ref_ptr<kyn::RigidBody>>& getRigidBodies() const;
    const std::vector<kyn::ref_ptr<kynCollide::Geometry>>& getGeometries() const;
    const std::vector<kyn::ref_ptr<kyn::ObserverFrame>>& getObserverFrames() const;
    const std::vector<kyn::ref_ptr<kyn::Constraint>>& getConstraints() const;
    const std::vector<kyn::ref_ptr<kyn::MergedBody>>& getMergedBodies() const;
    kynSDK::Assembly* getAssembly(const kyn::Name& name, bool recursive = true) const;
    kyn::RigidBody* getRigidBody(const kyn::Name& name, bool recursive = true) const;
    kyn::ObserverFrame* getObserverFrame(const kyn::Name& name, bool recursive = true) const;
    kynCollide::Geometry* getGeometry(const kyn::Name& name, bool recursive = true) const;
    kyn::Constraint* getConstraint(const kyn::Name& name, bool recursive = true) const;
};

class EventListener : public kyn::Object {
public:
    EventListener();
    kynSDK::Simulation* getSimulation() const;
    virtual void addNotification();
    virtual void removeNotification();
};

class StepEventListener : public kynSDK::EventListener {
public:
    enum ActivationMask { PRE_COLLIDE = 1, PRE_STEP = 2, POST_STEP = 4, LAST_STEP = 8, DEFAULT = 6 };
    explicit StepEventListener(int mask = DEFAULT);
    void setMask(int mask);
    int getMask() const;
    virtual void preCollide(const kyn::TimeStamp& time);
    virtual void pre(const kyn::TimeStamp& time);
    virtual void post(const kyn::TimeStamp& time);
    virtual void last(const kyn::TimeStamp& time);
};

// Key events of a viewer that shows the simulation (see Simulation.dispatchKeyboard).
class GuiEventListener : public kynSDK::EventListener {
public:
    enum ActivationMask { KEYBOARD = 8 };
    explicit GuiEventListener(int mask = KEYBOARD);
    void setMask(int mask);
    int getMask() const;
    // True consumes the event: no listener after this one sees it.
    virtual bool keyboard(int key, unsigned int modkeyMask, float x, float y, bool keyDown);
};

class TimeGovernor : public kyn::Referenced {
public:
    TimeGovernor();
    void setTimeStep(double h);
    double getTimeStep() const;
};

class DynamicsSystem : public kyn::Referenced {
public:
    DynamicsSystem();
    kynSDK::TimeGovernor* getTimeGovernor() const;
};

class Simulation : public kyn::Referenced {
public:
    Simulation();
    bool add(kynSDK::Assembly* assembly);
    bool remove(kynSDK::Assembly* assembly);
    bool add(kyn::RigidBody* body);
    bool remove(kyn::RigidBody* body);
    bool add(kynCollide::Geometry* geometry);
    bool remove(kynCollide::Geometry* geometry);
    bool add(kyn::Constraint* constraint);
    bool remove(kyn::Constraint* constraint);
    bool add(kynTerrain::Terrain* terrain);
    bool remove(kynTerrain::Terrain* terrain);
    bool add(kynSDK::EventListener* listener, int priority = 0);
    bool remove(kynSDK::EventListener* listener);
    const std::vector<kyn::ref_ptr<kynSDK::Assembly>>& getAssemblies() const;
    const std::vector<kyn::ref_ptr<kyn::RigidBody>>& getRigidBodies() const;
    const std::vector<kyn::ref_ptr<kynCollide::Geometry>>& getGeometries() const;
    const std::vector<kyn::ref_ptr<kynTerrain::Terrain>>& getTerrains() const;
    const std::vector<kyn::ref_ptr<kyn::Constraint>>& getConstraints() const;
    kyn::Constraint* getConstraint(const kyn::Name& name) const;
    kynSDK::MaterialManager* getMaterialManager() const;
    kynCollide::Space* getSpace() const;
    kynSDK::DynamicsSystem* getDynamicsSystem() const;
    void setTimeStep(double h);
    double getTimeStep() const;
    void setUniformGravity(const kyn::Vec3& g);
    const kyn::Vec3& getUniformGravity() const;
    kyn::TimeStamp getTimeStamp() const;
    void setTimeStamp(kyn::TimeStamp t);
    void setSolverIterations(int n);
    int getSolverIterations() const;
    void stepForward();
    // Hands a key event to the keyboard listeners, higher priority first, until one consumes it;
    // whether one did.
    bool dispatchKeyboard(int key, unsigned int modkeyMask, float x, float y, bool keyDown);
};

}  // namespace kynSDK
