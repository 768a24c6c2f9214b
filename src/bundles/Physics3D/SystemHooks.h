// Hand-written members of Quarn::Physics3D::System, included inside the generated class.
    // A system without owner (the root of an evaluated tree) runs the snap solver on itself; a
    // system held by another object does nothing. Classes derived from the system inherit this.
    void onInit() override;
