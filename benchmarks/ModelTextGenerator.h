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

}  // namespace Quarn::Benchmarks
