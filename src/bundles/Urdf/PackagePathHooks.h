// Hand-written members of Quarn::Urdf::PackagePath, included inside the generated class.
    // Rewrites the package URLs of the mesh paths below the Physics3D system that holds this
    // member; a holder of another kind (or none) is logged as an error and nothing changes.
    void onInit() override;
