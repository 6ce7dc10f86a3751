/*
 * Decodes string lists and supplies the member lookup and error text that the argument readers
 * share.
 */
#include "core/command_args.h"

namespace velmora {

Result<std::vector<std::string>> ArgDecoder<std::vector<std::string>>::decode(const json::Json& value) {
  if (!value.is_array()) return error_from_message(json::invalid_type(json::describe(value), "a sequence"));
  std::vector<std::string> items;
  items.reserve(value.size());
  // The first item that is not a string fails the whole list; an empty array gives an empty list.
  for (const auto& item : value) {
    auto text = json::read_string(item);
    if (!text) return text.error();
    items.push_back(std::move(*text));
  }
  return items;
}

// A member holding JSON null still gives a pointer, which lets arg_with pass it to the decoder.
const json::Json* CommandArgs::member(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(std::string(key));
  return it == args_.end() ? nullptr : &*it;
}

Error CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return error_from_message("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " +
                            std::string(reason));
}

}  // namespace velmora
