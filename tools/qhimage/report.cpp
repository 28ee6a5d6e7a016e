/*
 * Builds a tree of values and prints it as indented text or JSON. Scalars sit in text_ or number_,
 * while lists and maps share fields_, with list items under empty keys. Both writers recurse
 * through fields_ in the order of insertion, and kind_ decides how each node is printed.
 */
#include "report.h"

#include <cstdio>

#include "image/error.h"

namespace qhimage {

Report Report::text(std::string s) {
  Report r;
  r.kind_ = Kind::Text;
  r.text_ = std::move(s);
  return r;
}

Report Report::number(int64_t v) {
  Report r;
  r.kind_ = Kind::Number;
  r.number_ = v;
  return r;
}

Report Report::hex(uint64_t v) {
  Report r = number(static_cast<int64_t>(v));
  r.kind_ = Kind::Hex;
  return r;
}

Report Report::flag(bool v) {
  Report r = number(v);
  r.kind_ = Kind::Flag;
  return r;
}

Report Report::list() {
  Report r;
  r.kind_ = Kind::List;
  return r;
}

// A default Report is already an empty map.
Report Report::map() { return Report{}; }

// Keys are not checked for duplicates. Returning the node itself lets calls be chained.
Report& Report::add(std::string key, Report value) {
  fields_.emplace_back(std::move(key), std::move(value));
  return *this;
}

Report& Report::push(Report value) { return add("", std::move(value)); }

std::string Report::scalar_text() const {
  switch (kind_) {
    case Kind::Text: return text_;
    case Kind::Hex: return image::hex(static_cast<uint64_t>(number_));
    case Kind::Flag: return number_ ? "yes" : "no";
    default: return std::to_string(number_);
  }
}

// YAML-like: lists of plain values on one line, maps in lists start on the
// "- " line.
void Report::write_text(std::string& out, int indent) const {
  const std::string pad(static_cast<size_t>(indent), ' ');
  for (const auto& [key, value] : fields_) {
    // The map is written two columns deeper, then its first indent + 2 characters are cut because
    // the pad and "- " already fill them. At indent 2 that drops four spaces. An empty map must
    // not get here: it writes nothing, and substr past the end throws.
    if (kind_ == Kind::List && value.kind_ == Kind::Map && !value.fields_.empty()) {
      out += pad + "- ";
      std::string item;
      value.write_text(item, indent + 2);
      out += item.substr(static_cast<size_t>(indent) + 2);
      continue;
    }
    // The first item decides for the whole list, so a list should hold either plain values or
    // nested ones, not a mix.
    const bool on_one_line = !value.nested() || value.fields_.empty() ||
                             (value.kind_ == Kind::List && !value.fields_.front().second.nested());
    out += pad + (kind_ == Kind::List ? "- " : key + (on_one_line ? ": " : ":"));
    if (!value.nested()) {
      out += value.scalar_text() + "\n";
    } else if (value.fields_.empty()) {
      out += "(none)\n";
    } else if (value.kind_ == Kind::List && !value.fields_.front().second.nested()) {
      std::string line;
      for (const auto& item : value.fields_) line += (line.empty() ? "" : ", ") + item.second.scalar_text();
      out += "[" + line + "]\n";
    } else {
      out += "\n";
      value.write_text(out, indent + 2);
    }
  }
}

// Only fields_ are written, so a plain value at the root gives an empty string; as_scalar serves
// that case.
std::string Report::as_text() const {
  std::string out;
  write_text(out, 0);
  return out;
}

namespace {

void json_string(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

}  // namespace

void Report::write_json(std::string& out) const {
  switch (kind_) {
    case Kind::Text: json_string(out, text_); return;
    case Kind::Flag: out += number_ ? "true" : "false"; return;
    case Kind::Number:
    case Kind::Hex: out += std::to_string(number_); return;
    case Kind::List:
    case Kind::Map: break;
  }
  out += kind_ == Kind::List ? '[' : '{';
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i) out += ',';
    if (kind_ == Kind::Map) {
      json_string(out, fields_[i].first);
      out += ':';
    }
    fields_[i].second.write_json(out);
  }
  out += kind_ == Kind::List ? ']' : '}';
}

std::string Report::as_json() const {
  std::string out;
  write_json(out);
  return out + "\n";
}

}  // namespace qhimage
