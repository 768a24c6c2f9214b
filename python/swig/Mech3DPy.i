// What the Physics3D module offers beyond the generated classes: a system's initialisation hook,
// which runs the snap solver on a system without owner, and the inertia tensor builder as a
// module-level function.

%extend Quarn::Physics3D::System {
    void onInit() { $self->onInit(); }
}

%extend Quarn::Physics3D::Bodies::Inertia {
    static std::shared_ptr<Quarn::Math::Matrix3x3> symmetric_tensor(const std::shared_ptr<Quarn::Math::Vec3>& diag,
                                                                    double e01_10, double e02_20, double e12_21) {
        return Quarn::Physics3D::Bodies::Inertia::symmetric_tensor(diag, e01_10, e02_20, e12_21);
    }
}
