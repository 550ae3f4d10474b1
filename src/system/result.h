#pragma once
// Results as values: an operation returns what it made or why it failed.
#include <string>
#include <utility>
#include <variant>

namespace pixmora {

template <class E>
struct Unexpected {
  E error;
};

// A value of type T, or an error of type E.
template <class T, class E>
class [[nodiscard]] Outcome {
 public:
  Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Outcome(Unexpected<E> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

template <class E>
Unexpected<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

// The system's failures reach the page as one plain text.
template <class T>
using Result = Outcome<T, std::string>;

inline Unexpected<std::string> fail(const char* text) { return {std::string(text)}; }

// An operation that makes nothing but can fail with a text.
using Status = Result<std::monostate>;
inline Status succeeded() { return std::monostate{}; }

}  // namespace pixmora
