#include "ModelTextGenerator.h"

#include <algorithm>

#include <fmt/format.h>

namespace Quarn::Benchmarks {

namespace {

// One block of the large document; {0} is the copy's number.
constexpr const char* kBlock = R"(# Copy {0}: a wheel with its hub, and an assembly that uses both.
import "meshes/wheel{0}.obj" as Meshes.Wheel{0}:
    .scale: 0.001

operator * (v: Math.Vec3, s: Real) -> Math.Vec3

Hub{0} is Physics3D.Bodies.RigidBody:
    .color: "grey"
    .doc: """The hub of copy {0};
    it carries the axle."""
    radius is Real: 0.05
    mass: 1.5e0
    static fn area(r: Real) -> Real
    fn onInit()

Wheel{0}:
    .unit: "m"
    hub is Hub{0}
    radius is Real: 0.3 + {0} / 1000
    width is Real: 12e-2
    volume is Real: 3.14159 * radius * radius * width - (hub.radius * 2) / (1 + 1)
    tags is String[]: ["rubber", "copy {0}", `odd name`]
    offsets is Real[]: [1, 2, 3,
        4, 5, 6]
    first is Real: offsets[0] + Math.Vec3.fromXYZ(1, 2, 3).x
    inner:
        depth is Real: -radius
        flag is Bool: true

const Settings{0}:
    gravity is Real: 9.81

)";

// The same wheel and hub as kBlock written as XML, for comparing the front end with an XML
// parser on text of the same size; {0} is the copy's number.
constexpr const char* kXmlBlock = R"(<!-- Copy {0}: a wheel with its hub, and an assembly that uses both. -->
<import path="meshes/wheel{0}.obj" as="Meshes.Wheel{0}">
    <scale>0.001</scale>
</import>
<operator symbol="*" result="Math.Vec3"><param name="v" type="Math.Vec3"/><param name="s" type="Real"/></operator>
<model name="Hub{0}" base="Physics3D.Bodies.RigidBody">
    <color>grey</color>
    <doc>The hub of copy {0};
    it carries the axle.</doc>
    <member name="radius" type="Real">0.05</member>
    <member name="mass">1.5e0</member>
    <method name="area" static="true" result="Real"><param name="r" type="Real"/></method>
    <method name="onInit"/>
</model>
<model name="Wheel{0}">
    <unit>m</unit>
    <member name="hub" type="Hub{0}"/>
    <member name="radius" type="Real">0.3 + {0} / 1000</member>
    <member name="width" type="Real">12e-2</member>
    <member name="volume" type="Real">3.14159 * radius * radius * width - (hub.radius * 2) / (1 + 1)</member>
    <member name="tags" type="String[]"><item>rubber</item><item>copy {0}</item><item>odd name</item></member>
    <member name="offsets" type="Real[]"><item>1</item><item>2</item><item>3</item>
        <item>4</item><item>5</item><item>6</item></member>
    <member name="first" type="Real">offsets[0] + Math.Vec3.fromXYZ(1, 2, 3).x</member>
    <member name="inner">
        <member name="depth" type="Real">-radius</member>
        <member name="flag" type="Bool">true</member>
    </member>
</model>
<model name="Settings{0}" const="true">
    <member name="gravity" type="Real">9.81</member>
</model>

)";

// The nested model of modelWithMembers and the const singleton it reads.
constexpr const char* kMembersPrelude = R"(const Environment:
    gravity is Real: 9.81

Part:
    size is Real: 1
    mass is Real: size * 2
    weight is Real: mass * Environment.gravity

Assembly:
)";

}  // namespace

std::string largeDocument(size_t bytes) {
    std::string text;
    for (size_t copy = 0; text.size() < bytes; ++copy) {
        text += fmt::format(kBlock, copy);
    }
    return text;
}

std::string xmlDocument(size_t bytes) {
    std::string text = "<?xml version=\"1.0\"?>\n<models>\n";
    for (size_t copy = 0; text.size() < bytes; ++copy) {
        text += fmt::format(kXmlBlock, copy);
    }
    text += "</models>\n";
    return text;
}

// The members cycle through four kinds, so every size has the same mix:
//   m0 is Real: 1                    a plain value
//   m1 is Real: m0 * 2 + 1           a value that depends on the member before it
//   m2 is Part                       an instance of the nested model
//   m2.size: m1 / 4                  an override of the instance's member
std::string modelWithMembers(size_t members) {
    std::string text = kMembersPrelude;
    for (size_t i = 0; i < members; ++i) {
        switch (i % 4) {
            case 0:
                text += fmt::format("    m{} is Real: {}\n", i, i);
                break;
            case 1:
                text += fmt::format("    m{} is Real: m{} * 2 + 1\n", i, i - 1);
                break;
            case 2:
                text += fmt::format("    m{} is Part\n", i);
                break;
            default:
                text += fmt::format("    m{}.size: m{} / 4\n", i - 1, i - 2);
                break;
        }
    }
    return text;
}

std::string smallMathModel() {
    return R"(Frame:
    p is Math.Vec3
    p.x: 1
    q is Math.Quat: Math.Quat.angleAxis(0.5, Math.Vec3.Z_AXIS())
    t is Math.AffineTransform: Math.AffineTransform.from(p, q)

M:
    v is Math.Vec3: Math.Vec3.fromXYZ(3, 4, 0)
    len is Real: v.length()
    n is Math.Vec3: v.normal()
    d is Real: v * v
    s is Math.Vec3: 2 * v + v / 2
    frame is Frame
    moved is Math.Vec3: frame.t.transformVec3Point(v)
    mean is Real: Math.Functions.mean([1, 2, 3, len])
)";
}

std::string hingedBoxChain(size_t links) {
    std::string text =
        "Link is Physics3D.Bodies.RigidBody:\n"
        "    inertia.mass: 1\n"
        "    shape is Physics3D.Charges.Box:\n"
        "        size: Math.Vec3.fromXYZ(1, 0.1, 0.1)\n"
        "    start is Physics3D.Charges.MateConnector:\n"
        "        position: Math.Vec3.fromXYZ(-0.5, 0, 0)\n"
        "    end is Physics3D.Charges.MateConnector:\n"
        "        position: Math.Vec3.fromXYZ(0.5, 0, 0)\n"
        "\n"
        "Chain is Physics3D.System:\n"
        "    base is Physics3D.Bodies.RigidBody:\n"
        "        kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 0)\n"
        "        mount is Physics3D.Charges.MateConnector\n"
        "    kinematically_controlled: [base]\n";
    for (size_t i = 0; i < links; ++i) {
        text += fmt::format("    link{} is Link\n", i);
    }
    for (size_t i = 0; i < links; ++i) {
        if (i == 0) {
            text += "    hinge0 is Physics3D.Interactions.Hinge:\n        charges: [base.mount, link0.start]\n";
        } else {
            text += fmt::format(
                "    hinge{} is Physics3D.Interactions.Hinge:\n        charges: [link{}.end, link{}.start]\n", i, i - 1,
                i);
        }
    }
    return text;
}

std::string hingedBoxChainMjcf(size_t links) {
    // MuJoCo's XML parser refuses elements nested deeper than about a hundred levels, so a longer
    // chain is written as runs of at most kRun nested bodies; the first body of each later run
    // stands in the world body at the end of the run before, hinged there and held to that end by
    // a connect constraint.
    constexpr size_t kRun = 64;
    std::string text = "<mujoco model=\"chain\">\n  <worldbody>\n";
    std::string equality;
    for (size_t start = 0; start < links; start += kRun) {
        const size_t end = std::min(links, start + kRun);
        for (size_t i = start; i < end; ++i) {
            const std::string position = i > start ? "1" : fmt::format("{}.5", i);
            text += fmt::format(
                "<body name=\"link{0}\" pos=\"{1} 0 0\">"
                "<joint name=\"hinge{0}\" type=\"hinge\" pos=\"-0.5 0 0\" axis=\"0 0 1\"/>"
                "<geom type=\"box\" size=\"0.5 0.05 0.05\" mass=\"1\"/>\n",
                i, position);
        }
        for (size_t i = start; i < end; ++i) {
            text += "</body>";
        }
        text += "\n";
        if (start > 0) {
            equality += fmt::format("    <connect body1=\"link{}\" body2=\"link{}\" anchor=\"-0.5 0 0\"/>\n", start,
                                    start - 1);
        }
    }
    text += "  </worldbody>\n";
    if (!equality.empty()) {
        text += "  <equality>\n" + equality + "  </equality>\n";
    }
    return text + "</mujoco>\n";
}

}  // namespace Quarn::Benchmarks
