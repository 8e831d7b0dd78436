// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace platform {

// A failure that a person can act on: what went wrong, in one sentence.
struct error {
  std::string message;
};

// The value of an operation that can fail, or the error that says why.
template <class T>
class [[nodiscard]] result {
 public:
  result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
  result(error failure) : m_state(std::in_place_index<1>, std::move(failure)) {}

  bool has_value() const { return m_state.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }

  const error& failure() const { return std::get<1>(m_state); }

 private:
  std::variant<T, error> m_state;
};

// Success with nothing to carry, or the error that says why not.
template <>
class [[nodiscard]] result<void> {
 public:
  result() = default;
  result(error failure) : m_failure(std::move(failure)), m_failed(true) {}

  bool has_value() const { return !m_failed; }
  explicit operator bool() const { return has_value(); }
  const error& failure() const { return m_failure; }

 private:
  error m_failure;
  bool m_failed = false;
};

}  // namespace platform
