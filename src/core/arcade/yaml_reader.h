// A read-only YAML tree of mappings, sequences and scalars in document order. Scalars keep
// their text as written; duplicated mapping keys stay as separate children; aliases show the
// anchored node again. The parser behind it stays inside yaml_reader.cpp.
#pragma once

#include "common/types.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class YamlTree;

class YamlNode
{
public:
  enum class Kind : u8
  {
    Scalar,
    Mapping,
    Sequence,
  };

  YamlNode() = default;

  bool IsValid() const { return m_tree != nullptr; }
  bool IsScalar() const;
  bool IsMapping() const;
  bool IsSequence() const;

  // Empty for anything but a scalar.
  std::string_view GetScalar() const;

  size_t GetNumChildren() const;
  YamlNode GetChild(size_t index) const;
  // Key of a mapping child; empty for sequence children and keys that are not scalars.
  std::string_view GetChildKey(size_t index) const;
  // The first child of a mapping with this exact key.
  YamlNode Find(std::string_view key) const;

private:
  friend class YamlTree;
  YamlNode(const YamlTree* tree, u32 index) : m_tree(tree), m_index(index) {}

  const YamlTree* m_tree = nullptr;
  u32 m_index = 0;
};

class YamlTree
{
public:
  // Nodes an alias may make the tree show, counted with every repetition.
  static constexpr u64 NODE_BUDGET = 4 * 1024 * 1024;

  struct ParseError
  {
    u32 line = 0; // from 1
    u32 column = 0; // from 1
    size_t offset = 0;
    std::string message;
  };

  YamlTree();
  ~YamlTree();
  YamlTree(const YamlTree&) = delete;
  YamlTree& operator=(const YamlTree&) = delete;

  // Parses the first document of the text. An empty document gives an empty scalar root.
  bool Parse(std::string_view text, ParseError* error);

  YamlNode GetRoot() const;

private:
  friend class YamlNode;
  struct Child
  {
    std::string key;
    u32 node;
  };
  struct Node
  {
    YamlNode::Kind kind = YamlNode::Kind::Scalar;
    bool open = false;
    u64 shown_nodes = 1;
    std::string text;
    std::vector<Child> children;
  };

  std::vector<Node> m_nodes;
};
