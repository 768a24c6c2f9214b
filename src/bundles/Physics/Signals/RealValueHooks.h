// Hand-written members of Quarn::Physics::Signals::RealValue, included inside the generated class.
    // A new value of the one-dimensional kind `Kind` holding `number`: what each kind's create
    // does. The object and its count are one allocation; nothing else is set.
    template <typename Kind>
    static std::shared_ptr<Kind> makeKind(double number) {
        auto made = std::make_shared<Kind>();
        static_cast<RealValue&>(*made).value_ = number;
        return made;
    }
