// Hand-written members of Quarn::Physics::Signals::Vec3Value, included inside the generated class.
    // A new value of the three-dimensional kind `Kind` sharing `vector` (not a copy; an empty
    // pointer stays empty): what each kind's create does. Nothing else is set.
    template <typename Kind>
    static std::shared_ptr<Kind> makeKind(std::shared_ptr<Quarn::Math::Vec3> vector) {
        auto made = std::make_shared<Kind>();
        static_cast<Vec3Value&>(*made).value_ = std::move(vector);
        return made;
    }
