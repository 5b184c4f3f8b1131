/*
 * Turns YAML text into a flat vector of nodes by pulling events from libfyaml, then hands out
 * small views of them. Parse keeps a stack of open collections and attaches a finished value to
 * the collection on top. Nodes refer to their children by index, so an alias is just another child
 * entry with the index of the anchored node. A YamlNode is a tree pointer and an index, so it must
 * not be used after its tree is destroyed or parsed again.
 */
#include "core/arcade/yaml_reader.h"

#include "common/string_util.h"

#include <libfyaml.h>

#include <algorithm>

#include <string>
#include <unordered_map>

namespace {

// One open mapping or sequence during the parse. The last two fields matter for mappings, where
// the children arrive as key, value, key, value.
struct Frame
{
  u32 node;
  bool expecting_key;
  std::string pending_key;
};

// The view borrows the token's text, so callers copy it into a string before the event is freed. A
// null token, such as a missing anchor, reads as empty.
std::string_view TokenText(fy_token* token)
{
  if (!token)
    return {};
  size_t length = 0;
  const char* text = fy_token_get_text(token, &length);
  return text ? std::string_view(text, length) : std::string_view();
}

size_t OffsetOfPosition(std::string_view text, u32 line, u32 column)
{
  size_t offset = 0;
  for (u32 current = 1; current < line && offset < text.size(); offset++)
  {
    if (text[offset] == '\n')
      current++;
  }
  return std::min(text.size(), offset + (column > 0 ? column - 1 : 0));
}

// Releases both objects on every return from Parse. The parser was given the diag in its
// configuration, so it goes first.
struct ParserHandle
{
  fy_diag* diag = nullptr;
  fy_parser* parser = nullptr;
  ~ParserHandle()
  {
    if (parser)
      fy_parser_destroy(parser);
    if (diag)
      fy_diag_destroy(diag);
  }
};

// Lives for one turn of the event loop, so the event is freed before the next is pulled and also
// on an early return. Marks and token text taken from it end with it.
struct EventHandle
{
  fy_parser* parser;
  fy_event* event;
  ~EventHandle()
  {
    if (event)
      fy_parser_event_free(parser, event);
  }
};

} // namespace

bool YamlNode::IsScalar() const
{
  return m_tree && m_tree->m_nodes[m_index].kind == Kind::Scalar;
}

bool YamlNode::IsMapping() const
{
  return m_tree && m_tree->m_nodes[m_index].kind == Kind::Mapping;
}

bool YamlNode::IsSequence() const
{
  return m_tree && m_tree->m_nodes[m_index].kind == Kind::Sequence;
}

std::string_view YamlNode::GetScalar() const
{
  return IsScalar() ? std::string_view(m_tree->m_nodes[m_index].text) : std::string_view();
}

size_t YamlNode::GetNumChildren() const
{
  return m_tree ? m_tree->m_nodes[m_index].children.size() : 0;
}

// Does no checks: the node must be valid and the index below GetNumChildren().
YamlNode YamlNode::GetChild(size_t index) const
{
  return YamlNode(m_tree, m_tree->m_nodes[m_index].children[index].node);
}

std::string_view YamlNode::GetChildKey(size_t index) const
{
  return m_tree->m_nodes[m_index].children[index].key;
}

YamlNode YamlNode::Find(std::string_view key) const
{
  if (!IsMapping())
    return {};
  for (const auto& child : m_tree->m_nodes[m_index].children)
  {
    if (child.key == key)
      return YamlNode(m_tree, child.node);
  }
  return {};
}

YamlTree::YamlTree() = default;
YamlTree::~YamlTree() = default;

// The root is invalid before the first Parse and after one refused for bad UTF-8. Other failures
// can leave a partial tree behind, so go by Parse's result before using it.
YamlNode YamlTree::GetRoot() const
{
  return m_nodes.empty() ? YamlNode() : YamlNode(this, 0);
}

bool YamlTree::Parse(std::string_view text, ParseError* error)
{
  m_nodes.clear();

  // YAML text is UTF-8; the parser spins forever on some ill-formed sequences, so refuse them first.
  if (const size_t bad = StringUtil::FindInvalidUTF8(text); bad != std::string_view::npos)
  {
    if (error)
    {
      const std::string_view before = text.substr(0, bad);
      const size_t line_start = before.rfind('\n');
      const size_t column = (line_start == std::string_view::npos) ? bad : (bad - line_start - 1);
      *error = ParseError{static_cast<u32>(std::count(before.begin(), before.end(), '\n') + 1),
                          static_cast<u32>(column + 1), bad, "invalid UTF-8"};
    }
    return false;
  }

  // The root is node 0 so that GetRoot() finds it; its content arrives with the first event. Room
  // for about one node per 16 bytes of text saves growing the list step by step (a hint only, capped
  // so that a huge text asks for no more than a large database needs).
  constexpr size_t MAX_RESERVED_NODES = 1u << 20;
  m_nodes.reserve(std::min(text.size() / 16 + 1, MAX_RESERVED_NODES));
  m_nodes.emplace_back();

  ParserHandle handle;
  fy_diag_cfg diag_cfg;
  fy_diag_cfg_default(&diag_cfg);
  diag_cfg.fp = nullptr;
  handle.diag = fy_diag_create(&diag_cfg);
  if (handle.diag)
    fy_diag_set_collect_errors(handle.diag, true);
  fy_parse_cfg cfg = {};
  cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_COLLECT_DIAG);
  cfg.diag = handle.diag;
  handle.parser = fy_parser_create(&cfg);
  if (!handle.diag || !handle.parser || fy_parser_set_string(handle.parser, text.data(), text.size()) != 0)
  {
    if (error)
      *error = ParseError{1, 1, 0, "cannot create the YAML parser"};
    return false;
  }

  // The parser's marks count from 0 and the reported position from 1. The result is always false,
  // so that callers can return it directly.
  auto fail_at = [&](const fy_mark* mark, std::string message) {
    if (error)
    {
      error->line = mark ? static_cast<u32>(mark->line + 1) : 1;
      error->column = mark ? static_cast<u32>(mark->column + 1) : 1;
      error->offset = mark ? mark->input_pos : 0;
      error->message = std::move(message);
    }
    return false;
  };

  std::unordered_map<std::string, u32> anchors;
  std::vector<Frame> stack;
  bool have_root = false;
  u64 shown_nodes = 0;

  // The very first node fills the ready-made node 0; later ones are appended. It returns an index
  // because appending can move the vector and break references. An anchor name used again replaces
  // the earlier entry, so later aliases get the newest node.
  auto new_node = [&](YamlNode::Kind kind, fy_token* anchor) -> u32 {
    u32 index = 0;
    if (have_root || !stack.empty())
    {
      index = static_cast<u32>(m_nodes.size());
      m_nodes.emplace_back();
    }
    have_root = true;
    m_nodes[index].kind = kind;
    shown_nodes++;
    if (anchor)
      anchors[std::string(TokenText(anchor))] = index;
    return index;
  };

  // Attaches a finished value to the innermost open collection; with none open, the value is the
  // root. In a mapping, calls alternate: for "a: [1]" the scalar "a" becomes pending_key, and the
  // finished sequence is then stored as the child under "a". Key nodes stay in m_nodes but are
  // nobody's child, and a key that is a collection becomes an empty string.
  auto deliver = [&](u32 value) {
    if (stack.empty())
      return;
    Frame& frame = stack.back();
    Node& parent = m_nodes[frame.node];
    if (parent.kind == YamlNode::Kind::Mapping && frame.expecting_key)
    {
      frame.pending_key = (m_nodes[value].kind == YamlNode::Kind::Scalar) ? m_nodes[value].text : std::string();
      frame.expecting_key = false;
      return;
    }
    parent.children.push_back(Child{std::move(frame.pending_key), value});
    frame.pending_key.clear();
    frame.expecting_key = true;
  };

  for (;;)
  {
    EventHandle event{handle.parser, fy_parser_parse(handle.parser)};
    // A null event means either the end of the stream or an error; the check after the loop tells
    // them apart.
    if (!event.event)
      break;
    const fy_mark* mark = fy_event_start_mark(event.event);
    switch (event.event->type)
    {
      case FYET_DOCUMENT_START:
        break;
      case FYET_DOCUMENT_END:
        // Only the first document counts.
        return true;
      case FYET_SCALAR:
      {
        const u32 index = new_node(YamlNode::Kind::Scalar, event.event->scalar.anchor);
        m_nodes[index].text = TokenText(event.event->scalar.value);
        deliver(index);
        break;
      }
      case FYET_MAPPING_START:
      case FYET_SEQUENCE_START:
      {
        const bool mapping = event.event->type == FYET_MAPPING_START;
        const u32 index = new_node(mapping ? YamlNode::Kind::Mapping : YamlNode::Kind::Sequence,
                                   mapping ? event.event->mapping_start.anchor : event.event->sequence_start.anchor);
        // Stays set until the end event, so that an alias to an enclosing collection can be
        // refused. Accepting one would make a cycle that a recursive reader never leaves.
        m_nodes[index].open = true;
        stack.push_back(Frame{index, true, {}});
        break;
      }
      case FYET_MAPPING_END:
      case FYET_SEQUENCE_END:
      {
        if (stack.empty())
          return fail_at(mark, "unbalanced collection end");
        const u32 index = stack.back().node;
        stack.pop_back();
        Node& node = m_nodes[index];
        node.open = false;
        // The size of this subtree with aliases expanded, leaving out mapping keys. A sequence of
        // 10 scalars gives 11, and a sequence of 10 aliases to it gives 1 + 10 * 11 = 111. The
        // children are complete by now, so their counts are final.
        node.shown_nodes = 1;
        for (const Child& child : node.children)
          node.shown_nodes += m_nodes[child.node].shown_nodes;
        deliver(index);
        break;
      }
      case FYET_ALIAS:
      {
        const auto it = anchors.find(std::string(TokenText(event.event->alias.anchor)));
        if (it == anchors.end())
          return fail_at(mark, "alias names an unknown anchor");
        if (m_nodes[it->second].open)
          return fail_at(mark, "alias refers to a node that contains it");
        // An alias costs the whole subtree it repeats, though it adds no node. Without this limit,
        // a few nested levels of aliases in a short text could make a walk over the tree enormous.
        shown_nodes += m_nodes[it->second].shown_nodes;
        if (shown_nodes > NODE_BUDGET)
          return fail_at(mark, "alias expansion exceeds the node budget");
        deliver(it->second);
        break;
      }
      default:
        break;
    }
  }

  if (fy_parser_get_stream_error(handle.parser))
  {
    void* iter = nullptr;
    if (fy_diag_error* diag_error = fy_diag_errors_iterate(handle.diag, &iter))
    {
      // Collected diagnostics count lines and columns from 1.
      const u32 line = static_cast<u32>(std::max(diag_error->line, 1));
      const u32 column = static_cast<u32>(std::max(diag_error->column, 1));
      if (error)
      {
        // The token's own byte position is preferred; without a token, it is worked out from line
        // and column. The result is capped at the text size because an error can lie at the very
        // end.
        const size_t offset =
          diag_error->fyt ? fy_token_start_mark(diag_error->fyt)->input_pos : OffsetOfPosition(text, line, column);
        *error = ParseError{line, column, std::min(offset, text.size()), diag_error->msg ? diag_error->msg : ""};
      }
      return false;
    }
    if (error)
      *error = ParseError{1, 1, 0, "invalid YAML"};
    return false;
  }
  // Reached when the stream ends without a document, as with empty text: node 0 is still the empty
  // scalar made at the start.
  return true;
}
