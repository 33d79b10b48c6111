#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tollivan {

// A recoverable failure: it owns its text and may keep the error it wraps.
// Wrapping reads "<words>: <cause text>", the way the log and the page show it.
class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}

  static Error wrap(std::string_view words, Error cause) {
    Error outer(std::string(words) + ": " + cause.text());
    outer.cause_ = std::make_shared<const Error>(std::move(cause));
    return outer;
  }

  const std::string& text() const { return text_; }
  // The wrapped error, or nullptr when this error is the first in its chain.
  const Error* cause() const { return cause_.get(); }
  // The innermost error of the chain.
  const Error& root() const { return cause_ ? cause_->root() : *this; }

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
};

// A value or an error. The compiler warns when a result is dropped unread.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(Error error) : std::expected<T, Error>(std::unexpect, std::move(error)) {}
};

// Success without a value, or an error.
using Status = Result<void>;

inline Error fail(std::string text) { return Error(std::move(text)); }
inline Status ok() { return {}; }

}  // namespace tollivan
