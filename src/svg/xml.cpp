#include "svg/xml.hpp"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "lib/error.hpp"

namespace tolvik::svg {

namespace {

// Expat joins namespace URI and local name with this separator.
constexpr char kNsSep = '\x01';
constexpr std::size_t kBlock = std::size_t{1} << 16;
// Attribute defaults may add this much, or as much as the document holds.
constexpr std::size_t kMaxDefaultedBytes = std::size_t{8} << 20;

struct Builder {
  XML_Parser parser = nullptr;
  XmlDocument doc;
  // Attribute ranges (first, count) per element until the attribute store is final.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> attr_ranges;
  std::vector<std::uint32_t> open;
  // The last child seen of each open element, to link the next one.
  std::vector<std::uint32_t> last_child;
  // Where the start tag of each open element ends, for empty-element tags.
  std::vector<std::size_t> start_tag_end;
  char* block = nullptr;
  std::size_t block_left = 0;
  std::string error;
  std::uint32_t style_open = kNoElement;
  // Bytes of attribute values the document type declaration defaulted, and
  // how many it may add.
  std::size_t defaulted = 0;
  std::size_t defaulted_limit = 0;

  std::string_view store(std::string_view s) {
    if (s.empty()) return {};
    if (s.size() > kBlock / 4) {
      auto& big = doc.text_blocks.emplace_back(new char[s.size()]);
      std::memcpy(big.get(), s.data(), s.size());
      return {big.get(), s.size()};
    }
    if (s.size() > block_left) {
      block = doc.text_blocks.emplace_back(new char[kBlock]).get();
      block_left = kBlock;
    }
    std::memcpy(block, s.data(), s.size());
    std::string_view v(block, s.size());
    block += s.size();
    block_left -= s.size();
    return v;
  }

  std::string_view local_of(const char* name, bool& has_ns) {
    std::string_view n(name);
    const auto sep = n.rfind(kNsSep);
    has_ns = sep != std::string_view::npos;
    return store(has_ns ? n.substr(sep + 1) : n);
  }
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts) {
  auto* b = static_cast<Builder*>(data);
  const auto index = static_cast<std::uint32_t>(b->doc.elements.size());
  XmlElement& e = b->doc.elements.emplace_back();
  bool has_ns = false;
  e.local = b->local_of(name, has_ns);
  const auto first = static_cast<std::uint32_t>(b->doc.attrs.size());
  const std::ptrdiff_t specified = XML_GetSpecifiedAttributeCount(b->parser);
  bool too_many_defaults = false;
  for (const XML_Char** a = atts; *a; a += 2) {
    if (a - atts >= specified) {
      b->defaulted += std::strlen(a[1]);
      too_many_defaults = too_many_defaults || b->defaulted > b->defaulted_limit;
      if (too_many_defaults) continue;  // not stored: the document is refused
    }
    XmlAttr attr;
    attr.local = b->local_of(a[0], attr.has_ns);
    attr.value = b->store(a[1]);
    b->doc.attrs.push_back(attr);
  }
  b->attr_ranges.emplace_back(first, static_cast<std::uint32_t>(b->doc.attrs.size()) - first);
  const auto at = XML_GetCurrentByteIndex(b->parser);
  e.begin = static_cast<std::size_t>(at);
  if (!b->open.empty()) {
    e.parent = b->open.back();
    std::uint32_t& last = b->last_child.back();
    if (last == kNoElement)
      b->doc.elements[b->open.back()].first_child = index;
    else
      b->doc.elements[last].next_sibling = index;
    last = index;
  }
  b->open.push_back(index);
  b->last_child.push_back(kNoElement);
  b->start_tag_end.push_back(static_cast<std::size_t>(at + XML_GetCurrentByteCount(b->parser)));
  // A default copied into every element multiplies the document as an
  // entity would; past the bound the document is refused.
  if (too_many_defaults && b->error.empty()) {
    b->error = "attribute defaults of the document type declaration add more than " +
               std::to_string(b->defaulted_limit) + " bytes at line " +
               std::to_string(XML_GetCurrentLineNumber(b->parser)) + ", column " +
               std::to_string(XML_GetCurrentColumnNumber(b->parser));
    XML_StopParser(b->parser, XML_FALSE);
  }
}

void XMLCALL on_end(void* data, const XML_Char*) {
  auto* b = static_cast<Builder*>(data);
  XmlElement& e = b->doc.elements[b->open.back()];
  // Expat reports no bytes for the end event of an empty-element tag.
  const int count = XML_GetCurrentByteCount(b->parser);
  e.end = count > 0 ? static_cast<std::size_t>(XML_GetCurrentByteIndex(b->parser) + count) : b->start_tag_end.back();
  b->open.pop_back();
  b->last_child.pop_back();
  b->start_tag_end.pop_back();
}

// A document type declaration is read (drawing programs write one) but its
// external DTD is never fetched: no external entity handler is installed, so
// external entities are never loaded. Internal entities whose text holds no
// reference are expanded (Illustrator declares its namespace URIs that way),
// within expat's default bound on the amplification of the input (past 8 MiB
// of expansion, at most 100 times the bytes read); an entity that
// refers to others, or a parameter entity, is refused, so no entity chain can
// multiply the document.
void XMLCALL on_entity(void* data, const XML_Char* name, int is_param, const XML_Char* value, int length,
                       const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  if (!value) return;
  if (!is_param && std::memchr(value, '&', static_cast<std::size_t>(length)) == nullptr) return;
  auto* b = static_cast<Builder*>(data);
  b->error = std::string("entity declarations are not allowed (") + (is_param ? "%" : "") + name +
             " would be expanded" + (is_param ? "" : " into other entities") + ") at line " +
             std::to_string(XML_GetCurrentLineNumber(b->parser)) + ", column " +
             std::to_string(XML_GetCurrentColumnNumber(b->parser));
  XML_StopParser(b->parser, XML_FALSE);
}

// Text of <style> elements, for the style sheet.
void XMLCALL on_text(void* data, const XML_Char* s, int len) {
  auto* b = static_cast<Builder*>(data);
  if (b->open.empty() || b->doc.elements[b->open.back()].local != "style") return;
  if (b->style_open != b->open.back()) {
    b->doc.style_sheets.emplace_back();
    b->style_open = b->open.back();
  }
  b->doc.style_sheets.back().append(s, static_cast<std::size_t>(len));
}

}  // namespace

const XmlAttr* find_attr(const XmlElement& e, std::string_view name) {
  for (const XmlAttr& a : e.attrs)
    if (a.local == name) return &a;
  return nullptr;
}

const XmlAttr* find_plain_attr(const XmlElement& e, std::string_view name) {
  for (const XmlAttr& a : e.attrs)
    if (!a.has_ns && a.local == name) return &a;
  return nullptr;
}

XmlDocument parse_xml(std::string_view text, const std::function<bool()>& cancelled) {
  Builder b;
  b.defaulted_limit = std::max(kMaxDefaultedBytes, text.size());
  b.parser = XML_ParserCreateNS("UTF-8", kNsSep);
  if (!b.parser) throw lib::TolvikError(lib::ErrorKind::SvgParseError, "out of memory");
  XML_SetUserData(b.parser, &b);
  XML_SetElementHandler(b.parser, on_start, on_end);
  XML_SetEntityDeclHandler(b.parser, on_entity);
  XML_SetCharacterDataHandler(b.parser, on_text);
  XML_SetParamEntityParsing(b.parser, XML_PARAM_ENTITY_PARSING_NEVER);

  // Moderate pieces keep expat's own copy of unparsed input small.
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  bool ok = true;
  std::size_t pos = 0, chunk = kChunk;
  XML_Index reached = -1;
  do {
    if (cancelled && cancelled()) {
      XML_ParserFree(b.parser);
      throw lib::TolvikError(lib::ErrorKind::Cancelled);
    }
    const std::size_t n = std::min(chunk, text.size() - pos);
    const bool last = pos + n == text.size();
    if (XML_Parse(b.parser, text.data() + pos, static_cast<int>(std::min<std::size_t>(n, INT_MAX)),
                  last ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR) {
      ok = false;
      break;
    }
    pos += n;
    // Inside one token longer than a piece (a path's data of many MB) expat
    // scans it again from its start on every call: doubling pieces keep
    // those scans to about twice the token instead of its square.
    const XML_Index at = XML_GetCurrentByteIndex(b.parser);
    chunk = at <= reached ? std::min<std::size_t>(chunk * 2, std::size_t{1} << 30) : kChunk;
    reached = at;
  } while (pos < text.size());
  if (!ok) {
    if (b.error.empty() && XML_GetErrorCode(b.parser) == XML_ERROR_NO_MEMORY) {
      // Not the document's fault: the readers report it as memory run out.
      XML_ParserFree(b.parser);
      throw std::bad_alloc();
    }
    if (b.error.empty()) {
      b.error = XML_ErrorString(XML_GetErrorCode(b.parser));
      b.error += " at line " + std::to_string(XML_GetCurrentLineNumber(b.parser)) + ", column " +
                 std::to_string(XML_GetCurrentColumnNumber(b.parser));
      // A file name (or other plain text) where the document's text goes.
      const std::size_t lead = text.find_first_not_of(" \t\r\n\xef\xbb\xbf");
      if (lead == std::string_view::npos || text[lead] != '<')
        b.error += " (the text does not begin with '<': pass the document's text, not its file name)";
    }
    XML_ParserFree(b.parser);
    throw lib::TolvikError(lib::ErrorKind::SvgParseError, b.error);
  }
  XML_ParserFree(b.parser);
  if (b.doc.elements.empty()) throw lib::TolvikError(lib::ErrorKind::SvgParseError, "no root element");
  b.doc.elements.shrink_to_fit();
  b.doc.attrs.shrink_to_fit();
  for (std::size_t i = 0; i < b.doc.elements.size(); ++i) {
    const auto [first, count] = b.attr_ranges[i];
    b.doc.elements[i].attrs = std::span<const XmlAttr>(b.doc.attrs.data() + first, count);
  }
  return std::move(b.doc);
}

}  // namespace tolvik::svg
