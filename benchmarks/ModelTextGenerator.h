#pragma once

// Model text made up for measuring: large documents for the front end and models of a chosen
// size for whole loads. The same arguments always give the same text.

#include <cstddef>
#include <string>

namespace Quarn::Benchmarks {

// A document of at least `bytes` bytes built from numbered copies of a block that uses every
// construct of the language: comments, imports, operators, models with bases, annotations,
// members with values and nested blocks, methods, strings, arrays and expression chains.
std::string largeDocument(size_t bytes);

// An XML document of at least `bytes` bytes that spells the blocks of `largeDocument` as
// elements, attributes and text: the same content for an XML parser.
std::string xmlDocument(size_t bytes);

// A document whose last model, Assembly, has `members` members: plain values, values that depend
// on earlier members, instances of a small nested model (Part, with a const singleton it reads)
// and overrides of their members. The model evaluates without errors.
std::string modelWithMembers(size_t members);

// A small model that computes with the Math bundle's values (vectors, quaternions, transforms).
std::string smallMathModel();

// A chain of `links` boxes (1 m along x, 1 kg) on as many hinges about z, the first hinged to a
// base the system holds in place (MuJoCo's world), each next one hinged to the end of the one
// before; no link is placed by the model, so the snap solver places them all when the system,
// the document's last model, initialises.
std::string hingedBoxChain(size_t links);

// The same chain in MuJoCo's MJCF: nested bodies, each with a hinge at its start and a box. Past
// 64 links the chain goes on in a new run of nested bodies, joined to the run before by a connect
// constraint (MuJoCo's parser refuses deeper nesting).
std::string hingedBoxChainMjcf(size_t links);

}  // namespace Quarn::Benchmarks
