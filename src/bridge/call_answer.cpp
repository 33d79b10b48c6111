/*
 * Turns the text of one call into the text of its answer. The parser feeds its events to a builder
 * that counts nesting and forwards them to nlohmann's DOM builder, which fills a local request.
 * Text that is too deep or malformed is answered here; only a fully parsed request reaches the
 * operation table.
 */
#include "bridge/call_answer.h"

namespace tollivan::bridge {

namespace {

// Builds the value as nlohmann's own parser does, but gives up at the first level beyond
// the limit, so that a deep text costs neither memory nor stack.
class DepthLimitedBuilder {
 public:
  explicit DepthLimitedBuilder(Json& result) : dom_(result, /*allow_exceptions=*/false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return dom_.number_float(value, text);
  }
  bool string(Json::string_t& value) { return dom_.string(value); }
  bool binary(Json::binary_t& value) { return dom_.binary(value); }
  // deeper() runs first, so a refused level is never opened in the DOM builder.
  bool start_object(std::size_t size) { return deeper() && dom_.start_object(size); }
  bool key(Json::string_t& value) { return dom_.key(value); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t size) { return deeper() && dom_.start_array(size); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  bool tooDeep() const { return tooDeep_; }

 private:
  bool deeper() {
    // With a limit of 64, the 64th open bracket passes and the 65th ends the parse. Siblings do
    // not add up, since each closing bracket gives its level back.
    if (++depth_ <= kMaxCallDepth) return true;
    tooDeep_ = true;
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  int depth_ = 0;
  bool tooDeep_ = false;
};

Json failure(const char* text) {
  return Json{{"id", nullptr}, {"ok", false}, {"error", text}};
}

}  // namespace

std::string answerCallText(const OperationTable& operations, std::string_view text) {
  Json request;
  DepthLimitedBuilder builder(request);
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder,
                                      nlohmann::detail::input_format_t::json, /*strict=*/true);
  // Tested before `parsed`: too deep a text also makes sax_parse return false, and would be
  // reported as not JSON.
  if (builder.tooDeep()) return encodeJson(failure("a call must not nest that deep"));
  if (!parsed) return encodeJson(failure("a call must be JSON"));
  return encodeJson(operations.call(request));
}

}  // namespace tollivan::bridge
